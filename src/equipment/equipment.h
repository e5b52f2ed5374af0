// Installed equipment: the four-tab window of control panels, XY buses,
// switcher modules and system information, the switching of modules and
// buses, and the controller's three status messages that fill it.
//
// The terminal never changes the active masks itself: a switch goes out as
// an active-masks message, and the markers change when the controller sends
// its masks back.
#pragma once

// ---- Window ----------------------------------------------------------------------
// Opens the window on the QMT'S tab, runs the tabs until one is left with
// Esc, and puts back what the window covered.
void set_system();

// ---- Controller status messages --------------------------------------------------------
void register_equipment_handlers();
