#include "app/headless.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "app/config_file.h"
#include "app/link_log.h"
#include "app/metrics.h"
#include "app/network.h"
#include "app/options.h"
#include "app/tmrterm.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "net/net_service.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/service_manager.h"
#include "serial/port_driver.h"
#include "ui/loop_work.h"

namespace service = platform::service_manager;

namespace {

bool headless = false;
HeadlessStart run;
std::string status_told;

// The watchdog: told at least every half of the interval the manager asked
// for. A pass of the loop that comes in the second half of that time tells
// it, since the loop is awake anyway; only when none comes does the wait
// end for it, so the watchdog costs a wake-up of its own only where the
// interval is shorter than the loop's own wake-ups (the heartbeat's second).
std::int64_t watchdog_half_ms = 0;
std::int64_t watchdog_told_at = 0;

void keep_watchdog() {
    if (watchdog_half_ms <= 0) return;
    const std::int64_t now = platform::now_ms();
    if (now - watchdog_told_at >= watchdog_half_ms / 2) {
        service::notify_watchdog();
        watchdog_told_at = now;
    }
    platform::wake_at(watchdog_told_at + watchdog_half_ms);
}

void keep_status() {
    std::string status = service_status();
    if (status == status_told) return;
    status_told = status;
    service::notify_status(status);
}

// What a reload applies; everything else waits for the next start.
bool changes_while_running(const std::string& name) { return name == "--allow" || name == "--log"; }

// The last value each option is given, by its name ("--allow", "/B").
std::map<std::string, std::string> last_values(const std::vector<std::string>& arguments) {
    std::map<std::string, std::string> values;
    for (std::size_t n = 1; n < arguments.size(); ++n) {
        const std::string& a = arguments[n];
        if (a.rfind("--", 0) == 0 || a.rfind("/", 0) == 0) values[option_name(a)] = a;
    }
    return values;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// What a reload does with the options read again: applies what can change
// while the program runs (--allow, --log) and names the rest, which waits
// for the next start. Returns those names, in order.
std::vector<std::string> apply_reloaded_options(const std::vector<std::string>& running,
                                                const std::vector<std::string>& reloaded) {
    const std::map<std::string, std::string> before = last_values(running), after = last_values(reloaded);
    PlatformOptions fresh;
    for (std::size_t n = 1; n < reloaded.size(); ++n)
        if (reloaded[n].rfind("--", 0) == 0) take_platform_option(reloaded[n], fresh);

    std::vector<std::string> names;
    for (const auto& [name, value] : before) names.push_back(name);
    for (const auto& [name, value] : after)
        if (!before.count(name)) names.push_back(name);
    std::sort(names.begin(), names.end());

    std::vector<std::string> waiting;
    bool log_changed = false;
    for (const std::string& name : names) {
        auto was = before.find(name), now = after.find(name);
        const std::string old_value = was == before.end() ? "" : was->second;
        const std::string new_value = now == after.end() ? "" : now->second;
        if (old_value == new_value) continue;
        if (name == "--allow") {
            std::string error;
            if (change_allow_list(fresh.allow, error)) {
                platform_options.allow = fresh.allow;
                log_link_event(fresh.allow.empty() ? std::string("allow-list: every address")
                                                   : "allow-list: " + fresh.allow);
            } else {
                log_link_event(error, LogPriority::error);
            }
        } else if (name == "--log") {
            platform_options.log_file = fresh.log_file;
            reopen_link_log(fresh.log_file);
            log_changed = true;
        } else {
            waiting.push_back(name);
        }
    }
    if (!log_changed) reopen_link_log(platform_options.log_file);
    return waiting;
}

void reload() {
    service::notify_reloading();
    if (run.config_file.empty()) {
        log_link_event("SIGHUP: no configuration file (--config) to read again; the log is reopened");
        reopen_link_log(platform_options.log_file);
        service::notify_ready(service_status());
        return;
    }
    log_link_event("SIGHUP: reading " + run.config_file + " again");
    ConfigFile file = read_config_file(run.config_file);
    if (!file.ok()) {
        for (const std::string& problem : file.problems) log_link_event(problem, LogPriority::error);
        log_link_event("configuration kept as it was: " + run.config_file + " has errors", LogPriority::warning);
        reopen_link_log(platform_options.log_file);
        service::notify_ready(service_status());
        return;
    }
    std::vector<std::string> arguments = effective_arguments(file, run.command_line);
    std::vector<std::string> waiting = apply_reloaded_options(run.arguments, arguments);
    if (!waiting.empty())
        log_link_event("changed in " + run.config_file + ", applied at the next start: " + joined(waiting),
                       LogPriority::warning);
    // What runs now: the new --allow and --log, the rest as started, so a
    // change that waits for a restart is named again at the next reload.
    std::vector<std::string> running;
    for (const std::string& a : run.arguments)
        if (!changes_while_running(option_name(a))) running.push_back(a);
    for (std::size_t n = 1; n < arguments.size(); ++n)
        if (changes_while_running(option_name(arguments[n]))) running.push_back(arguments[n]);
    run.arguments = running;
    service::notify_ready(service_status());
}

void log_start() {
    std::string line = "headless";
    if (!run.config_file.empty()) line += ", configuration " + run.config_file;
    for (const net::ServiceView& view : net::service_views())
        line += ", " + view.name + " at " + view.address;
    log_link_event(line);
    if (model::settings().dial_string[0] != 0)
        log_link_event("/C=: a headless run does not dial; the number is dialled from the screens (F2)",
                       LogPriority::warning);
}

// One pass of the loop, without its wait.
void headless_pass() {
    loop_work::heartbeat();
    loop_work::receive_pump();
    loop_work::workstation_reader();
    if (platform::take_reload_request()) reload();
    keep_status();
    keep_watchdog();
}

}  // namespace

std::string service_status() {
    const int clients = net::client_count();
    const std::uint64_t takes = metrics::takes_total();
    std::string status = std::string("link ") + (model::link().connected == 1 ? "YES" : "NO") + ", " + std::to_string(clients) +
                         (clients == 1 ? " client, " : " clients, ") + std::to_string(takes) +
                         (takes == 1 ? " take" : " takes");
    if (port_lost(model::settings().port)) status += ", line " + port_device(model::settings().port) + " not there";
    return status;
}

bool running_headless() { return headless; }

void headless_stopping() {
    if (!headless) return;
    service::notify_stopping();
    log_link_event(model::settings().exit_save != 0 ? "stopping: the exit state is saved" : "stopping (/Q=N: the exit state is not saved)");
}

void run_headless(HeadlessStart start, platform::Backend* backend) {
    run = std::move(start);
    headless = true;
    log_to_standard_error(service::standard_error_is_journal());
    retry_missing_lines(true);
    platform::set_keyboard_absent(true);
    // What the start has to warn of (a line not there yet) is a log line too.
    platform::set_warning_sink([](std::string_view line) {
        log_link_event(line.rfind("tmrterm: ", 0) == 0 ? line.substr(9) : line, LogPriority::warning);
    });
    platform::set_backend(backend);
    platform::set_termination_handler(on_termination_request);

    std::vector<char*> argv;
    for (std::string& a : run.arguments) argv.push_back(a.data());
    init_variables(static_cast<int>(argv.size()), argv.data());
    log_start();

    watchdog_half_ms = service::watchdog_interval_ms() / 2;
    watchdog_told_at = platform::now_ms();
    status_told = service_status();
    service::notify_ready(status_told);
    if (watchdog_half_ms > 0) service::notify_watchdog();
    for (;;) {
        headless_pass();
        platform::wait_for_event();
    }
}
