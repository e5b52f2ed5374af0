// The link's operations: how the heartbeat, the receive pump and the
// screens that hold the line change the link's state (model/link_state.h).
// Everyone else reads it through model::link() or the view.
#pragma once

#include <cstdint>
#include <optional>

namespace model {

// The heartbeat's judgement, once a second. An answer to a poll, or a
// sound frame, keeps the link up for three seconds; two seconds without
// an answer, or a lost device, take it down. While polling is held (now
// or at the last second) no answer is missed: the link stays as it was,
// and once polling resumes the silence counts anew. Returns the link's
// new state when it changed: the caller announces it (link_judged).
std::optional<bool> judge_link(bool device_lost);
// The judgement starts afresh: what the pump has counted so far is old.
void restart_link_judge();
// A poll answer arrived.
void poll_answered();

// What the heartbeat asks of the frame this second: a map until the first
// has arrived, then polls, with a map every sixth second.
enum class Request : std::uint8_t { nothing, map, poll };
Request request_due();
// A map or configuration request of the program's own follows: the link
// maps the frame sends with it are taken.
void take_link_maps();

// A dial, a retrieval or a bulk send holds the line: no poll goes out.
void hold_polling();
void resume_polling();

// The heartbeat's clock text changed: "Mon Jan 02 03:04:05 1995" and a line feed.
void clock_ticked(const char (&text)[30]);

// A retrieval begins: no stage has arrived yet; one that was shown is
// taken off again; one that is given up on ends it.
void retrieval_begun();
void stage_shown();
void retrieval_given_up();

}  // namespace model
