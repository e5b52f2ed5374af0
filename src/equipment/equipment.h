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
// Each tab runs until the operator leaves it; the result is the tab to show
// next: 0 leave, 1 SOC PANELS, 2 XY PANELS, 3 QMT'S, 4 INFO.
int set_panels();
int set_xys();
int set_qmts();
int set_info();

// A whole tab: the window, its texts, then its markers.
void draw_panel_screen();
void draw_xy_screen();
void draw_qmt_screen();
void draw_info_screen();  // draws only while the INFO tab is up
// The markers of one tab, drawn only while that tab is up.
void show_qmtprt_active();  // SOC PANELS: control panels per module port
void show_xy_active();      // XY PANELS: active buses
void show_qmt_active();     // QMT'S: active and responding modules
void show_info_info();      // INFO: the descriptions

// ---- Switching ---------------------------------------------------------------------
// Sends the controller's current masks with one bit changed: module 0 to 15
// or XY bus 0 to 5, on when active is 1, off otherwise. Nothing is sent for
// an index out of range, nor before the controller has reported its masks.
void send_qmt_active(int qmt, int active);
void send_xy_active(int xy, int active);

// ---- Controller status messages --------------------------------------------------------
void received_sysdesc();     // 0xE5, the system description
void received_qmt_ports();   // 0xE0, the module port table
void received_active();      // 0xF0, the active masks
void register_equipment_handlers();
