// The start-up settings: the line, the options of the command line and what
// the exit state recalls of them.
#pragma once

#include <cstdint>

extern std::int16_t port;
extern std::int16_t baudrate;  // a 16-bit pattern: 38400 is held as -27136
extern std::int16_t data_bits;
extern std::int16_t stopbit;
extern char parity;
extern std::int16_t run_wakeup;
extern std::int16_t exit_save;
extern std::int16_t fetch_system_info;
extern std::int16_t run_server;
extern std::int16_t tally_active;
constexpr int kDialStringSize = 20;
extern unsigned char dial_string[kDialStringSize + 1];  // NUL after the 20 characters
