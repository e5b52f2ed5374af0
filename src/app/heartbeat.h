// The one-second heartbeat: link state, poll or map request, and the clock
// and connection flag on the bottom row.
#pragma once

// Cheap unless the wall-clock second has changed since the last call.
void do_time();
// The same second's work without the clock and the connection flag on row
// 25: the link judged and polled on screens that own that row and run no
// heartbeat of their own (the salvo screens, the prompts over them).
void keep_link();
// Forgets how long the controller has been silent (a fresh start, for tests).
void reset_heartbeat();
