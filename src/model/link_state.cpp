/*
 * Holds link flags and texts as globals, with one function that returns them to their starting
 * values.
 */
#include "model/link_state.h"

#include "model/system_tables.h"

std::int16_t connected;
std::int16_t got_poll_response;
std::int32_t missed_polls;
std::int16_t ok_poll;
std::int16_t got_mcu_xmap;
std::int16_t refresh_mcu_xmap;
std::int16_t xmap_req_count;
std::int16_t allow_mcu_links;
std::int16_t got_sysinfo;
std::int16_t got_mcu_masks;
char time_string[30];
char prt_str[30];

namespace {

void reset_link_state() {
    connected = 0;
    got_poll_response = 0;
    missed_polls = 0;
    ok_poll = 1;
    got_mcu_xmap = 0;
    refresh_mcu_xmap = 0;
    xmap_req_count = 0;
    allow_mcu_links = 1;
    got_sysinfo = 0;
    got_mcu_masks = 0;
    zero_table(time_string);
    zero_table(prt_str);
}

// Initialising this constant hands the reset to add_state_reset before main. Two flags start at 1,
// so zeroed storage alone isn't their starting state.
const bool registered = (add_state_reset(reset_link_state), true);

}  // namespace
