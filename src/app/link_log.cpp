/*
 * Turns link events into single lines for a log file, standard error, or both. Every line passes
 * through log_link_event, which picks its targets from the path and flags that the open, reopen
 * and close functions set. Opening also hands on_link_event to the port driver, so device events
 * reach the log. Drops are reported as differences between the live counters and the copy in
 * summarised, which each summary replaces.
 */
#include "app/link_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "model/frame.h"
#include "model/link_counters.h"
#include "model/settings.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "serial/port_driver.h"

namespace {

std::string log_path;  // empty: no log file
bool logging = false;  // to the file, standard error, or both
bool to_standard_error = false;
bool standard_error_is_journal = false;

// What the last summary covered, so the next one tells only what is new.
LinkCounters summarised;

std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "19200 8N1"
std::string line_format_text() {
    LineFormat format = port_line_format(model::settings().port);
    return std::to_string(format.rate) + " " + std::to_string(format.data_bits) + format.parity +
           std::to_string(format.stop_bits);
}

// Two-way choice: an event other than device_lost is logged as a reopen, so a new LinkEvent value
// needs its own branch here.
void on_link_event(LinkEvent event) {
    if (event == LinkEvent::device_lost) log_link_event("device lost: " + port_device(model::settings().port), LogPriority::warning);
    else log_link_event("device reopened: " + port_device(model::settings().port));
}

// "9 bad check, 3 stray bytes" from counts and their names; empty when all are 0.
struct Named {
    std::uint64_t count;
    const char* name;
    const char* name_of_one = nullptr;  // when one reads otherwise ("1 stray byte")
};
// Builds the text and the sum in one pass; total is reset first, so its old value does not matter.
// Counts of 1 parity and 2 break give "1 parity, 2 break" and a total of 3.
template <std::size_t N>
std::string listing(const Named (&items)[N], std::uint64_t& total) {
    std::string text;
    total = 0;
    for (const Named& item : items) {
        if (item.count == 0) continue;
        total += item.count;
        if (!text.empty()) text += ", ";
        text += std::to_string(item.count) + " " + (item.count == 1 && item.name_of_one ? item.name_of_one : item.name);
    }
    return text;
}

}  // namespace

std::string link_log_refusal(const std::string& path) {
    // A real append open is the test, so a missing file may be created by it; without O_TRUNC,
    // existing lines stay.
    platform::InPlaceFile file = platform::open_in_place(path, O_WRONLY | O_APPEND | O_CREAT);
    switch (file.found) {
        case platform::InPlace::opened: ::close(file.fd); return "";
        case platform::InPlace::linked: return "it is a link, and a log is never written through one";
        default: break;
    }
    // Kept at once, because the name checks below may overwrite errno before strerror reads it.
    const int error = errno;
    if (platform::name_exists(path) && !platform::file_exists(path)) return "it is not a regular file";
    return std::strerror(error);
}

void log_to_standard_error(bool journal) {
    to_standard_error = true;
    standard_error_is_journal = journal;
}

void open_link_log(const std::string& path) {
    log_path = path;
    // Drops counted before the log opens become the baseline and stay out of the first summary.
    summarised = model::link_counters();
    logging = !path.empty() || to_standard_error;
    if (!logging) return;
    set_link_event_sink(on_link_event);
    log_link_event("started on " + port_device(model::settings().port) + " (" + line_format_text() + ")");
}

void reopen_link_log(const std::string& path) {
    // No handle is held between lines, so after a rotation the same path already leads to the new
    // file and needs only a line to mark the moment.
    if (path == log_path) {
        if (!path.empty()) log_link_event("log reopened: " + path);
        return;
    }
    // Written while log_path still names the old file, so that file's last line says where the log
    // went.
    log_link_event(path.empty() ? std::string("log file closed") : "log continues in " + path);
    log_path = path;
    logging = !path.empty() || to_standard_error;
    set_link_event_sink(logging ? on_link_event : nullptr);
    if (!path.empty()) log_link_event("log opened: " + path + ", on " + port_device(model::settings().port));
}

void close_link_log() {
    if (!logging) return;
    // The summary must come before logging is cleared, since it returns early without it.
    // to_standard_error stays set, so later lines still reach standard error.
    log_drops_summary();
    log_link_event("stopped");
    set_link_event_sink(nullptr);
    log_path.clear();
    logging = false;
}

// Opened and closed for each line: the file can be moved aside at any time.
void log_link_event(std::string_view text, LogPriority priority) {
    // Standard error hears from the very start, before the log file is opened.
    if (!logging && !to_standard_error) return;
    std::tm t = platform::local_time(platform::wall_time());
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    if (to_standard_error) {
        // One write per line, so lines of other writers never cut into it.
        std::string line = standard_error_is_journal
                               ? "<" + std::to_string(static_cast<int>(priority)) + ">"
                               : std::string(stamp) + " ";
        line.append(text);
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    if (log_path.empty()) return;
    std::FILE* file = platform::open_for_append(log_path);
    if (!file) return;  // a full disk does not stop the terminal
    // The precision bounds the text, because a string_view need not end in a null byte.
    std::fprintf(file, "%s %.*s\n", stamp, static_cast<int>(text.size()), text.data());
    std::fclose(file);
}

void log_subsystem_event(std::string_view text) {
    bool fault = false;
    // Matching is by exact, case-sensitive wording: "TAKE OUT 5 IN 3 NOT CONFIRMED" becomes a
    // warning, while a reworded message would drop to info unnoticed.
    for (std::string_view sign : {" REFUSED", " DROPPED", "CANNOT", "NOT CONFIRMED", " LATE"})
        fault = fault || text.find(sign) != std::string_view::npos;
    log_link_event(text, fault ? LogPriority::warning : LogPriority::info);
}

void log_connection_change(bool connected) {
    log_link_event(connected ? "CONNECTED YES" : "CONNECTED NO", connected ? LogPriority::info : LogPriority::warning);
}

void log_drops_summary() {
    if (!logging) return;
    const LinkCounters& now = model::link_counters();
    Named frames[kDropReasons];
    for (int r = 0; r < kDropReasons; ++r)
        frames[r] = {now.frames_dropped[r] - summarised.frames_dropped[r], drop_reason_name(static_cast<DropReason>(r))};
    frames[static_cast<int>(DropReason::stray)].name_of_one = "stray byte";
    const Named line_errors[] = {
        {now.overruns - summarised.overruns, "overrun"},
        {now.parity_errors - summarised.parity_errors, "parity"},
        {now.framing_errors - summarised.framing_errors, "framing"},
        {now.breaks - summarised.breaks, "break"},
    };
    const std::uint64_t overflow = now.ring_overflow_bytes - summarised.ring_overflow_bytes;

    std::uint64_t dropped = 0, errors = 0;
    // These calls also fill dropped and errors, so they must run before the tests below.
    const std::string by_reason = listing(frames, dropped);
    const std::string by_kind = listing(line_errors, errors);
    std::string line;
    auto add = [&line](const std::string& part) { line += (line.empty() ? "" : "; ") + part; };
    if (dropped) add(plural(dropped, "frame", "frames") + " dropped: " + by_reason);
    if (errors) add(plural(errors, "line error", "line errors") + ": " + by_kind);
    if (overflow) add(plural(overflow, "byte", "bytes") + " lost to a full receive ring");
    const std::uint64_t modem_text = now.modem_text_bytes - summarised.modem_text_bytes;
    if (modem_text) add(plural(modem_text, "byte", "bytes") + " of modem text");
    if (!line.empty()) log_link_event(line, LogPriority::warning);
    // Copied even when no line was written, so the next summary starts from here.
    summarised = now;
}
