// The crosspoint map: the live map screen, takes in both directions, the
// tally log and the inhibit matrix.
#pragma once

#include <cstdint>

// ---- Screen ----------------------------------------------------------------
// The first input and the first output the map shows.
extern std::int16_t in_page;
extern std::int16_t out_page;

void crosspoint_map();
void xpoint_screen();
void put_crosspoints();
void show_qmtprts_xy();

// ---- Takes, map updates and tally --------------------------------------------
void send_take(std::int16_t out, std::int16_t in);
// True when send_take would refuse the crosspoint as inhibited.
bool take_inhibited(int out, int in);
void received_take_command();
void received_xmap();
void write_take_tally(std::uint8_t in, std::uint8_t out);

// ---- Inhibits ------------------------------------------------------------------
void toggle_inhibit(std::int16_t out, std::int16_t in);
// True when toggle_inhibit would refuse: the crosspoint is the routed one.
bool inhibit_refused(int out, int in);
void send_inhibits(int x, int y);
void received_inhibits();

// ---- Refusals -------------------------------------------------------------------
// Where the map says why it did not do what was asked (row 2, from column
// 26), for 2 s or until the next key.
void show_map_refusal(const char* text);
constexpr const char* kTakeInhibitedText = "Crosspoint Inhibited - Take Refused";
constexpr const char* kRoutedNotInhibitedText = "Routed Crosspoint Cannot Be Inhibited";

// Registers the receive handlers of this subsystem with the receive pump.
void register_xpoint_handlers();
