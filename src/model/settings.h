// The start-up settings: the line, the options of the command line and what
// the exit state recalls of them. One object for the run (model/frame.h).
#pragma once

#include <cstdint>

constexpr int kDialStringSize = 20;

namespace model {

struct Settings {
    std::int16_t port = 2;
    std::int16_t baudrate = 19200;  // a 16-bit pattern: 38400 is held as -27136
    std::int16_t data_bits = 8;
    std::int16_t stopbit = 1;
    char parity = 'N';
    std::int16_t run_wakeup = 1;
    std::int16_t exit_save = 1;
    std::int16_t fetch_system_info = 0;
    std::int16_t run_server = 0;
    std::int16_t tally_active = 0;
    unsigned char dial_string[kDialStringSize + 1] = {};  // NUL after the 20 characters
};

}  // namespace model
