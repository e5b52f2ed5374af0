// The state of the link to the controller as the heartbeat and the receive
// handlers keep it: polls and answers, the map and configuration flags, and
// the clock's text.
#pragma once

#include <cstdint>

extern std::int16_t connected;
extern std::int16_t got_poll_response;
extern std::int32_t missed_polls;
extern std::int16_t ok_poll;
extern std::int16_t got_mcu_xmap;
extern std::int16_t refresh_mcu_xmap;
extern std::int16_t xmap_req_count;
extern std::int16_t allow_mcu_links;
extern std::int16_t got_sysinfo;
// 1 once the controller has reported its active masks in this run: until
// then the masks are unknown and no switch of a module or bus is sent.
extern std::int16_t got_mcu_masks;
extern char time_string[30];

// The link as every screen shows it (LINK DOWN while false). Nothing is
// sent into a link that is down: takes, salvo fires and sends from any
// place ask this first and say why they did not go.
inline bool link_up() { return connected == 1; }
extern char prt_str[30];
