// The routing list: every output by number and label beside the input the
// frame reports on it, sixteen outputs a page, following the frame live.
#pragma once

namespace routing_list {

// Runs the screen until Esc or "Menu", then draws the main menu.
void run();

// The receive handlers' redraws while the list is up: one output's row, or
// the whole page after a map that changed anything.
void show_output(int output);
void show_all();

}  // namespace routing_list
