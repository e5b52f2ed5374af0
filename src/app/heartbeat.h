// The one-second heartbeat: link state, poll or map request, and the clock
// and connection flag on the bottom row.
#pragma once

// Cheap unless the wall-clock second has changed since the last call.
void do_time();
// Forgets how long the controller has been silent (a fresh start, for tests).
void reset_heartbeat();
