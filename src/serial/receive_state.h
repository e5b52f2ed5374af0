// What the receive pump holds of the frame it takes in: its control byte,
// its two address bytes, the running check sum and the data bytes so far,
// and the ring the port driver fills from the line. The serial link's own:
// handlers get the frame they handle (serial/receive_pump.h).
#pragma once

#include <cstdint>

#include "serial/wire.h"

constexpr int kReceiveBufferSize = 20000;
constexpr int kPortInputBufferSize = 4000;
extern std::uint8_t ctl_char;
extern std::uint8_t address_1;
extern std::uint8_t address_2;
extern std::uint8_t check_sum;
extern std::uint8_t rx_buf;
extern std::int16_t temp_buffer_count;
extern std::uint8_t temp_recv_buffer[kReceiveBufferSize];
extern std::uint8_t port_input_buffer[kPortInputBufferSize];

