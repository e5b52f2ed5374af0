// The state of the link to the controller as the heartbeat and the receive
// handlers keep it: polls and answers, the map and configuration flags, the
// clock's text, and what the line has done (its counters).
#pragma once

#include <cstdint>

#include "model/link_counters.h"

namespace model {

struct Link {
    std::int16_t connected = 0;
    std::int16_t got_poll_response = 0;
    std::int32_t missed_polls = 0;
    std::int16_t ok_poll = 1;
    std::int16_t got_mcu_xmap = 0;
    std::int16_t refresh_mcu_xmap = 0;
    std::int16_t xmap_req_count = 0;
    std::int16_t allow_mcu_links = 1;
    std::int16_t got_sysinfo = 0;
    // 1 once the controller has reported its active masks in this run: until
    // then the masks are unknown and no switch of a module or bus is sent.
    std::int16_t got_mcu_masks = 0;
    char time_string[30] = {};
    char prt_str[30] = {};
    LinkCounters counters;

    // The judge's own memory (model/link.h): seconds without a sign of the
    // controller, whether polling was held at the last second, and the
    // signs counted until then.
    int silent_seconds = 0;
    bool polling_was_held = false;
    std::uint64_t signs_counted = 0;
};

}  // namespace model
