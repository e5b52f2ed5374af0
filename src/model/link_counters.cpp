/*
 * Keeps the line's counts readable and reports device events. The totals are summed afresh from
 * the per-code and per-reason counts in the link's state, so no separate sum can drift from them.
 */
#include "model/link_counters.h"

#include "model/frame.h"

namespace {
LinkEventSink event_sink = nullptr;
}  // namespace

const char* drop_reason_name(DropReason reason) {
    switch (reason) {
        case DropReason::bad_check: return "bad check";
        case DropReason::too_long: return "too long";
        case DropReason::interrupted: return "interrupted";
        case DropReason::stray: return "stray bytes";
        case DropReason::line_error: return "line error";
        case DropReason::not_taken: return "not taken";
    }
    return "";
}

std::uint64_t frames_dropped_total() {
    std::uint64_t total = 0;
    for (std::uint64_t count : model::link_counters().frames_dropped) total += count;
    return total;
}

std::uint64_t frames_accepted_total() {
    std::uint64_t total = 0;
    for (std::uint64_t count : model::link_counters().frames_accepted) total += count;
    return total;
}

// Assigns a fresh struct, so the time stamps go back to 0, their value for never, along with the
// counts.
void reset_link_counters() { model::detail::writable_counters() = LinkCounters{}; }

void set_link_event_sink(LinkEventSink sink) { event_sink = sink; }

// Counts before it calls the sink, so a sink that reads the counters finds this event included.
void note_link_event(LinkEvent event) {
    if (event == LinkEvent::device_lost) ++model::detail::writable_counters().device_losses;
    else ++model::detail::writable_counters().device_reopens;
    if (event_sink) event_sink(event);
}
