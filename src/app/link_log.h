// The link log of --log=FILE: one line per link event, with local time
// ("2024-05-01 14:03:07 CONNECTED NO"), appended as it happens so the
// file can be followed while the program runs. Without a log nothing is
// written.
#pragma once

#include <string>
#include <string_view>

// Why the file cannot be appended to ("it is not a regular file"), or empty
// when it can. For the options, before the screen is up.
std::string link_log_refusal(const std::string& path);
// Starts logging to path (the empty path logs nothing) with a first line
// naming the device and its line format, and logs the device's losses and
// reopens from then on.
void open_link_log(const std::string& path);
// The last line, and no more logging.
void close_link_log();

void log_link_event(std::string_view text);
// "CONNECTED YES" or "CONNECTED NO".
void log_connection_change(bool connected);
// Once a second: what was dropped since the last summary, if anything, in
// one line ("12 frames dropped: 9 bad check, 3 stray bytes").
void log_drops_summary();
