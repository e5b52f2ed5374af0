// The link's state on every screen. While `connected` is 0 a red
// " LINK DOWN " stands on row 1, columns 68 to 78: cells that the layout of
// every screen leaves as background (the main menu, the map, the salvo
// screens, the label and button editors). When the link comes back those
// cells are as the screen drew them. The window title of the terminal, where
// it has one, reads "tmrterm - CONNECTED" or "tmrterm - LINK DOWN", and the
// bell rings once each time the link goes down.
//
// link_marker_pass() brings all that up to date; run_screen does it before
// every wait, and so does the main menu's loop. A screen that redraws row 1
// gets the marker back on the next pass.
#pragma once

constexpr int kLinkMarkerColumn = 68;
constexpr int kLinkMarkerRow = 1;
constexpr const char* kLinkMarkerText = " LINK DOWN ";

void link_marker_pass();
// --bell=off: the link going down is shown, not heard.
void set_link_bell(bool on);
// Forgets what was shown and said (a new start, tests).
void reset_link_marker();
