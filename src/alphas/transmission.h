// Labels, sort tables and stereo-link maps on the wire: what the alpha
// editor sends, and what the controller sends back.
#pragma once

#include <cstdint>

// ---- Link maps -------------------------------------------------------------
// Both 16-byte bit maps from both 128-byte link tables; any non-zero byte is linked.
void bitmap_link_tables();
// A 128-byte link table (0 or 1 each) from its 16-byte bit map.
void expand_link_tables(std::uint8_t* links_table, const std::uint8_t* bit_links_table);

// ---- Sending -----------------------------------------------------------------
// The link map of one side (inout 0 inputs, 1 outputs), with a box at (x, y)
// and the 200 ms the controller needs afterwards.
void transmit_links(int x, int y, int inout);
// Sorts one side and sends its sort table, its link map and its labels in
// sorted order, with the controller's 300 ms after each of the first two.
void transmit_alphas(int x, int y, int inout);

// ---- Receiving -----------------------------------------------------------------
// Input labels (0xFC), output labels (0xFB) and salvo labels (0xEC).
void received_alphas();
// Link maps, taken only while allow_mcu_links is non-zero.
void received_inlinks();
void received_outlinks();

// Registers the receive handlers of this subsystem with the receive pump.
void register_alpha_handlers();
