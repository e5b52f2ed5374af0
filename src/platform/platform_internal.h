// What the platform's backends (terminal, tests, real time) and its own
// files share: input handed in as it arrives, and the wait sources as a
// backend's poll sees them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/input_decoder.h"

namespace platform {

// ---- Input from backends -----------------------------------------------
// Terminal bytes as they arrive; decoded here.
void deliver_bytes(const std::uint8_t* bytes, std::size_t count);
void deliver_event(const InputEvent& event);
// Time the key decoder needs to be asked again (lone Esc), or -1.
int decoder_timeout_ms();

// ---- For the backends' polls ----
// Counts registrations of a slot, so a backend can tell a source registered
// anew from the one it watched, even on the same descriptor number.
unsigned wait_source_generation(int slot);
// poll() events a slot's source wants (0 when it has no descriptor).
short wait_source_events(int slot);
// Milliseconds until the earliest deadline of a source (0 when one is
// due), or -1 when none has one; only sources served in pauses when asked.
int wait_deadline_ms(bool pause_sources_only = false);
// Runs the handlers whose deadline has come.
void serve_wait_deadlines(bool pause_sources_only = false);
// True when some source is served in pauses.
bool pause_sources_present();
// Blocks for ms milliseconds, polling only the sources served in pauses
// and running their handlers (and deadlines) as they become ready.
void serve_pause_sources(int ms);

// Async-signal-safe: what the signal handler does besides waking the wait.
void note_termination_signal();
// From the wait, once it has read a reload request off the signal pipe.
void note_reload_request();

}  // namespace platform
