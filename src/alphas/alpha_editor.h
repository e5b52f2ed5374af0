// The alpha editor: the 256 labels of one side, two to a row and 17 rows a
// page, with the stereo link of each pair and the note of the selected
// channel. Every change goes straight into the tables it is given.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/system_tables.h"

// The page: rows 5 to 21, the pair holding label t + 2r on row 5 + r.
constexpr int kAlphaFirstRow = 5;
constexpr int kAlphaLastRow = 21;
constexpr int kAlphaLeftLabelColumn = 10;
constexpr int kAlphaRightLabelColumn = 32;
constexpr int kAlphaLastPageTop = 222;

// Runs the editor on one side (inout 0 the inputs, 1 the outputs) until
// the operator leaves it, then draws the main menu.
void edit_alphas(const std::uint8_t* links_table, const Label* alpha_table, int inout);

constexpr int kNoLabelFound = 1000;

