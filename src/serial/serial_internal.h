// What the serial layer's own parts share: the driver's ring as the device
// reader fills it, and the line errors as the receive pump drains them.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes the port's ring can still take, and bytes it holds.
std::size_t port_ring_room(std::int16_t port);
std::size_t port_ring_count(std::int16_t port);
// The device was lost (and will be reopened): what arrives next does not
// continue what arrived before. Reported where it happened, as a line
// error, so the receive pump drops a frame cut in two by the loss instead
// of joining its halves. Not counted as a line error.
void port_stream_cut(std::int16_t port);
// A line error now due, as check_port_hw reports it (negative), or 0;
// unlike check_port_hw it never reads the device.
std::int16_t port_due_error(std::int16_t port);
