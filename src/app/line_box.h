// The box the dialer and the retrieval show while they wait on the line:
// 37 x 4 at (40, 20) with a title slot, an ESC slot and two lines of text.
#pragma once

// The area a line box covers with its shadow, saved before the first one is drawn.
constexpr int kLineBoxLeft = 40, kLineBoxTop = 20, kLineBoxRight = 79, kLineBoxBottom = 24;

// Draws the whole box anew, so each call replaces what the last one showed.
void draw_line_box(const char* title, const char* first_line, const char* second_line);
// The last mouse read is a left press on the box's ESC label (row 20, columns 71 to 73).
bool pressed_on_line_box_esc();
