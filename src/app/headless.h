// The program without a terminal (--headless): run by a service manager
// (systemd) as the frame's gateway. The same start-up, the same heartbeat,
// receive pump, workstation files, tally, link log, exit state and network
// services as behind the screens; only the screens are absent. Its loop
// tells the service manager that it is up, how the link stands and that it
// still runs (the watchdog); its log goes to standard error (the journal);
// SIGHUP reads the configuration file again.
#pragma once

#include <string>
#include <vector>

struct HeadlessStart {
    std::string config_file;                // --config=FILE, or empty
    std::vector<std::string> command_line;  // as typed, argv[0] first
    std::vector<std::string> arguments;     // the file's options, then the command line's
};

namespace platform {
class Backend;
}

// Starts the program headless on a backend without a terminal and runs it
// until a signal ends it.
[[noreturn]] void run_headless(HeadlessStart start, platform::Backend* backend);
// True once run_headless has begun.
bool running_headless();
// The exit path's first step: the service manager hears that the program stops.
void headless_stopping();

// The one-line status the service manager shows ("link YES, 3 clients, 1204 takes").
std::string service_status();
