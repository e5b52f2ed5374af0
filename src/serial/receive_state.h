// What the receive pump holds of the frame it takes in: its control byte,
// its two address bytes, the running check sum and the data bytes so far,
// and the ring the port driver fills from the line. The serial link's own:
// handlers get the frame they handle (serial/receive_pump.h).
#pragma once

#include <cstdint>

#include "serial/wire.h"

constexpr int kReceiveBufferSize = 20000;
constexpr int kPortInputBufferSize = 4000;
struct ReceiveState {
    std::uint8_t ctl_char = 0xFF;
    std::uint8_t address_1 = 0xFF;
    std::uint8_t address_2 = 0xFF;
    std::uint8_t check_sum = 0;
    std::uint8_t rx_buf = 0;
    std::int16_t temp_buffer_count = 0;
    std::uint8_t temp_recv_buffer[kReceiveBufferSize] = {};
    std::uint8_t port_input_buffer[kPortInputBufferSize] = {};
};
namespace detail {
extern constinit ReceiveState receive_state;
}  // namespace detail
// The pump's one state for the run; a reset assigns it afresh.
inline ReceiveState& receive_state() { return detail::receive_state; }
