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
// How much a line matters, as syslog numbers it: the journal keeps it with
// the line, so `journalctl -p warning` shows the faults.
enum class LogPriority { error = 3, warning = 4, info = 6 };

// Headless, every line also goes to standard error, one line each: with
// its priority in front ("<4>CONNECTED NO") where standard error is the
// journal, with the local time as in the file otherwise. Set before
// open_link_log.
void log_to_standard_error(bool journal);

// Starts logging to path (the empty path logs to no file) with a first line
// naming the device and its line format, and logs the device's losses and
// reopens from then on.
void open_link_log(const std::string& path);
// The same log, to another file (or none) from now on, with a line in both
// saying so: what SIGHUP does after a log rotation.
void reopen_link_log(const std::string& path);
// The last line, and no more logging.
void close_link_log();

void log_link_event(std::string_view text, LogPriority priority = LogPriority::info);
// A line the subsystems and the network services log ("VIDEOHUB CLIENT ...
// REFUSED, NOT ALLOWED", "TAKE OUT 5 IN 3 NOT CONFIRMED"), with the
// priority its kind has: what went wrong is a warning, the rest is news.
void log_subsystem_event(std::string_view text);
// "CONNECTED YES" or "CONNECTED NO".
void log_connection_change(bool connected);
// Once a second: what was dropped since the last summary, if anything, in
// one line ("12 frames dropped: 9 bad check, 3 stray bytes").
void log_drops_summary();
