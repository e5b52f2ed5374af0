// The free-text note of each input and output, shown and rewritten in the
// alpha editor's notes panel: a text window of 26 columns by 5 rows.
#pragma once

#include <cstdint>

#include "model/system_tables.h"

constexpr int kNoteWindowColumns = 26;
constexpr int kNoteWindowRows = 5;

// The notes table of one side: 0 inputs, 1 outputs.
const Note* notes_of(int inout);

// Shows the note of channel `alpha` in the window whose top-left corner is (x, y).
void read_channel_info(int x, int y, const std::int16_t& alpha, int inout);
// Lets the operator rewrite that note: characters are appended or taken off
// the end, Enter stores it, Esc shows the old note again and keeps it.
void edit_channel_info(int x, int y, const std::int16_t& alpha, int inout);
