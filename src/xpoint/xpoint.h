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
void received_take_command();
void received_xmap();
void write_take_tally(std::uint8_t in, std::uint8_t out);

// ---- Inhibits ------------------------------------------------------------------
void toggle_inhibit(std::int16_t out, std::int16_t in);
void send_inhibits(int x, int y);
void received_inhibits();

// Registers the receive handlers of this subsystem with the receive pump.
void register_xpoint_handlers();
