// Start-up, the main loop and the exit path.
#pragma once

#include <cstdint>

// Start-up: prepares every table, reads the command line, obtains the
// starting configuration and the network files.
void init_variables(int argc, char** argv);
// Runs the main menu loop while the session's `loop` is non-zero.
void main_loop();
// One pass of the main loop (the tests drive it).
void main_loop_pass();

// The exit path: closes the port, writes the exit-state file, ends the process.
[[noreturn]] void quit();

// What a SIGHUP or SIGTERM does: the normal exit path once start-up is
// done; before that nothing has been loaded that could be saved, so the
// process ends with status 1 and the exit-state file is left as it was.
[[noreturn]] void on_termination_request();
