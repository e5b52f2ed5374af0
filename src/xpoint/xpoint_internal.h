// What the files of src/xpoint share among themselves, and their tests.
#pragma once

#include <cstdint>
#include <string>

#include "serial/receive_pump.h"
#include "xpoint/xpoint.h"

void xpoint_screen();
void put_crosspoints();
// True when send_take would refuse the crosspoint as inhibited.
bool take_inhibited(int out, int in);
// Why a take the operator asks for cannot go (the link is down, the
// crosspoint is inhibited), or null when it can.
const char* take_refusal(int out, int in);
// The operator's take the screen refused for that reason: announced as
// asked for and refused, as a refused take from anywhere else is.
void announce_refused_take(int out, int in, const char* reason);
void toggle_inhibit(std::int16_t out, std::int16_t in);
// True when toggle_inhibit would refuse: the crosspoint is the routed one.
bool inhibit_refused(int out, int in);
void send_inhibits(int x, int y);
void received_inhibits(const ReceivedFrame& frame);
