// What the files of src/equipment share among themselves, and their tests.
#pragma once

#include <cstdint>
#include <string>

#include "equipment/equipment.h"

int set_qmts();
void draw_qmt_screen();
void draw_info_screen();  // draws only while the INFO tab is up
// The markers of one tab, drawn only while that tab is up.
void show_qmtprt_active();  // SOC PANELS: control panels per module port
void show_xy_active();      // XY PANELS: active buses
void show_qmt_active();     // QMT'S: active and responding modules
void show_info_info();      // INFO: the descriptions
// Sends the controller's current masks with one bit changed: module 0 to 15
// or XY bus 0 to 5, on when active is 1, off otherwise. Nothing is sent for
// an index out of range, nor before the controller has reported its masks.
void send_qmt_active(int qmt, int active);
void send_xy_active(int xy, int active);
