// The one-second heartbeat: link state, poll or map request, and the clock
// and connection flag on the bottom row.
#pragma once

// Cheap unless the wall-clock second has changed since the last call.
void do_time();
// Forgets how long the controller has been silent (a fresh start, for tests).
void reset_heartbeat();
// Draws "YES" or "NO" in the connection flag of row 25.
void update_connected_flags();
// The clock text of a moment: "Mon Jan 02 03:04:05 1995" and a line feed.
void format_clock_text(char (&text)[30], long long epoch_seconds);
