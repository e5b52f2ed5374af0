// Link health at a glance: the "link status" window that F3 opens over
// the main menu, and the heartbeat's once-a-second bookkeeping behind it
// (times of the last answer and of the link's changes, the dropped frames
// of the last minute, the link log).
#pragma once

#include <cstdint>
#include <ctime>

// The window: the device and its line format, every link counter, and the
// frames dropped in the last minute, refreshed each second; Esc, its ESC
// label or a click outside closes it and puts back what was under it. The
// heartbeat, the receive pump and the workstation reader keep running.
void show_link_status();

// The heartbeat, once a second, after it has judged the link.
void note_link_second();
// The heartbeat, when CONNECTED has just turned YES or NO.
void note_connection_change(bool connected);

// Frames dropped in the minute before now, as far as the heartbeat's
// seconds reach back.
std::uint64_t frames_dropped_last_minute(std::time_t now);
// Forgets the seconds seen (tests).
void reset_link_history();
