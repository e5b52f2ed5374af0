// The demo: the terminal against the built-in simulated controller.
#pragma once

#include <string>

// Starts the simulated controller on a pseudo-terminal and returns the
// device path to use as the port, or "" when it could not be started (the
// reason is on stderr). The simulator ends with the program. With a modem,
// the controller answers behind a Hayes modem, to be dialled first (F2).
// Another panel of the simulated frame makes a random take every
// takes_seconds; 0 for none.
constexpr int kDemoTakesSeconds = 4;
std::string start_demo_controller(bool modem = false, int takes_seconds = kDemoTakesSeconds);
