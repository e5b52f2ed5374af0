/*
 * Sends newline-separated NAME=value messages to the service manager through one helper, which
 * looks for the socket afresh on each call; the other queries read the environment too, and
 * nothing is cached.
 */
#include "platform/service_manager.h"

#include <sys/stat.h>
#include <systemd/sd-daemon.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::service_manager {
namespace {

// As this process (pid 0); the environment stays as it is, the watchdog's
// variables are read again later.
void notify(const std::string& state) {
    if (listening()) sd_pid_notify(0, 0, state.c_str());
}

// A status is one line of printable text.
std::string status_line(std::string_view status) {
    std::string line;
    // A newline separates assignments in the message: the status "up\nSTOPPING=1" becomes "up
    // STOPPING=1", not a second assignment.
    for (char c : status) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    return line;
}

}  // namespace

bool listening() {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    return socket && *socket;
}

void notify_ready(std::string_view status) { notify("READY=1\nSTATUS=" + status_line(status)); }

void notify_reloading() { notify("RELOADING=1"); }

void notify_status(std::string_view status) { notify("STATUS=" + status_line(status)); }

void notify_stopping() { notify("STOPPING=1"); }

void notify_watchdog() { notify("WATCHDOG=1"); }

std::int64_t watchdog_interval_ms() {
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0) return 0;
    // Rounds down: 1500 microseconds give 1, and fewer than 1000 give 0, the same as no watchdog.
    return static_cast<std::int64_t>(usec / 1000);
}

bool standard_error_is_journal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream) return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat status {};
    if (fstat(2, &status) != 0) return false;
    // The variable is inherited and outlives a redirection of descriptor 2, so its presence alone
    // proves nothing; both numbers must match.
    return static_cast<unsigned long long>(status.st_dev) == device &&
           static_cast<unsigned long long>(status.st_ino) == inode;
}

}  // namespace platform::service_manager
