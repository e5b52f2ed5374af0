// The routing list: every output by number and label beside the input the
// frame reports on it, sixteen outputs a page, following the frame live.
#pragma once

namespace routing_list {

constexpr int kRowsPerPage = 16;
constexpr int kFirstDataRow = 6;
constexpr int kLastDataRow = kFirstDataRow + kRowsPerPage - 1;

// Runs the screen until Esc or "Menu", then draws the main menu.
void run();

// The whole screen for the page of `top` with `selected` highlighted.
void draw_screen();
void draw_page();

// The receive handlers' redraws while the list is up: one output's row, or
// the whole page after a map that changed anything.
void show_output(int output);
void show_all();

// The rows whose output label or routed input's label begins with text,
// from `from` on and round past the last output; empty text finds nothing.
int find_next(const char* text, int from, int step);

}  // namespace routing_list
