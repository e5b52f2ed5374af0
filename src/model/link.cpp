#include "model/link.h"

#include <cstring>

#include "model/events.h"
#include "model/frame.h"

namespace model {

namespace {

// The poll answer flag is cleared only when a poll is sent, and none is
// sent while the first map is awaited or polling is paused: a controller
// that answered once and then fell silent would show connected for good.
// So an answer counts for three heartbeat seconds at most, unless the
// controller is heard again: a poll answer, or a sound frame (a
// configuration stream), as the pump counts them.
constexpr int kSilentSecondsAllowed = 3;

Link& writable() { return detail::writable_link(); }

std::uint64_t signs_so_far() { return link_counters().polls_answered + frames_accepted_total(); }

bool controller_heard() {
    const std::uint64_t signs = signs_so_far();
    const bool heard = signs != writable().signs_counted;
    writable().signs_counted = signs;
    return heard;
}

}  // namespace

std::optional<bool> judge_link(bool device_lost) {
    Link& l = writable();
    const std::int16_t was_connected = l.connected;
    const bool held = l.ok_poll != 1;
    if (held || l.polling_was_held) {
        l.silent_seconds = 0;
        controller_heard();
        l.missed_polls = 0;
    } else {
        l.silent_seconds = controller_heard() ? 0 : l.silent_seconds + 1;
    }
    l.polling_was_held = held;
    if (device_lost) {
        l.got_poll_response = 0;
        l.connected = 0;
        l.missed_polls = 0;
    } else if (held) {
        if (l.got_poll_response) l.connected = 1;
    } else if (l.got_poll_response && l.silent_seconds >= kSilentSecondsAllowed) {
        // Nothing heard for too long: down at once, and an old answer
        // never brings it up again.
        l.got_poll_response = 0;
        l.connected = 0;
        l.missed_polls = 0;
    } else if (l.got_poll_response) {
        l.connected = 1;
        l.missed_polls = 0;
    } else if (++l.missed_polls > 1) {
        // Two seconds in a row without an answer mark the link down.
        l.connected = 0;
        l.missed_polls = 0;
    }
    if (l.connected == was_connected) return std::nullopt;
    return l.connected == 1;
}

void restart_link_judge() {
    writable().silent_seconds = 0;
    writable().polling_was_held = false;
    writable().signs_counted = signs_so_far();
}

void poll_answered() {
    writable().got_poll_response = 1;
    ++detail::writable_counters().polls_answered;
}

Request request_due() {
    Link& l = writable();
    if (l.ok_poll != 1) return Request::nothing;
    if (l.got_mcu_xmap != 1) {
        l.allow_mcu_links = 1;
        return Request::map;
    }
    if (l.refresh_mcu_xmap == 1) {
        l.allow_mcu_links = 0;
        l.refresh_mcu_xmap = 0;
        return Request::map;
    }
    l.got_poll_response = 0;
    if (++l.xmap_req_count >= 5) {
        l.refresh_mcu_xmap = 1;
        l.xmap_req_count = 0;
    }
    return Request::poll;
}

void take_link_maps() { writable().allow_mcu_links = 1; }

void hold_polling() { writable().ok_poll = 0; }
void resume_polling() { writable().ok_poll = 1; }

void clock_ticked(const char (&text)[30]) {
    Link& l = writable();
    std::memcpy(l.time_string, text, sizeof l.time_string);
    std::memset(l.prt_str, 0, sizeof l.prt_str);
    std::memcpy(l.prt_str, text, 24);
}

void retrieval_begun() { writable().got_sysinfo = static_cast<std::int16_t>(Stage::none); }
void stage_shown() { writable().got_sysinfo = static_cast<std::int16_t>(Stage::none); }
void retrieval_given_up() { writable().got_sysinfo = static_cast<std::int16_t>(Stage::aborted); }

}  // namespace model
