/*
 * Defines the start-up settings as globals, with one function that puts them back to their
 * defaults.
 */
#include "model/settings.h"

#include "model/system_tables.h"

std::int16_t port;
std::int16_t baudrate;
std::int16_t data_bits;
std::int16_t stopbit;
char parity;
std::int16_t run_wakeup;
std::int16_t exit_save;
std::int16_t fetch_system_info;
std::int16_t run_server;
std::int16_t tally_active;
unsigned char dial_string[kDialStringSize + 1];

namespace {

void reset_settings() {
    port = 2;
    baudrate = 19200;
    data_bits = 8;
    stopbit = 1;
    parity = 'N';
    run_wakeup = 1;
    exit_save = 1;
    fetch_system_info = 0;
    run_server = 0;
    tally_active = 0;
    zero_table(dial_string);
}

// Initialising this constant registers reset_settings and runs it at once; the comma expression
// only supplies a value.
const bool registered = (add_state_reset(reset_settings), true);

}  // namespace
