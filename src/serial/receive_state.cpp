#include "serial/receive_state.h"

#include "model/system_tables.h"

std::uint8_t ctl_char;
std::uint8_t address_1;
std::uint8_t address_2;
std::uint8_t check_sum;
std::uint8_t rx_buf;
std::int16_t temp_buffer_count;
std::uint8_t temp_recv_buffer[kReceiveBufferSize];
std::uint8_t port_input_buffer[kPortInputBufferSize];

namespace {

void reset_receive_state() {
    ctl_char = 0xFF;
    address_1 = 0xFF;
    address_2 = 0xFF;
    check_sum = 0;
    rx_buf = 0;
    temp_buffer_count = 0;
    zero_table(temp_recv_buffer);
    zero_table(port_input_buffer);
}

const bool registered = (add_state_reset(reset_receive_state), true);

}  // namespace
