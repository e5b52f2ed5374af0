// What a service manager (systemd) is told of the program run as a service,
// through its notification socket (NOTIFY_SOCKET): started, reloading,
// stopping, a one-line status, and the watchdog's "still alive". Without
// a notification socket every call does nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::service_manager {

// True when the program was started with a notification socket.
bool listening();
// Up: the listeners are bound and the line has been tried; with the status.
void notify_ready(std::string_view status);
// A reload (SIGHUP) begins; notify_ready again once it is done.
void notify_reloading();
void notify_status(std::string_view status);
void notify_stopping();
// The watchdog's "the main loop still runs".
void notify_watchdog();
// The watchdog interval the manager asked for (WATCHDOG_USEC for this
// process), in milliseconds; 0 when there is no watchdog.
std::int64_t watchdog_interval_ms();

// True when standard error is the journal's stream (JOURNAL_STREAM names
// the device and inode of descriptor 2), so a line may begin with its
// syslog priority ("<4>").
bool standard_error_is_journal();

}  // namespace platform::service_manager
