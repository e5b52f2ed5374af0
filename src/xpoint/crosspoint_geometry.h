// Where the crosspoint map puts things: the cell of an (output, input) on
// the current pages, and the one-row redraw that the take handler uses.
#pragma once

namespace xpoint {

// Grid corners and page sizes of the map.
constexpr int kFirstCellColumn = 14;
constexpr int kLastCellColumn = 78;
constexpr int kFirstOutputRow = 7;
constexpr int kLastOutputRow = 22;
constexpr int kOutputsPerPage = 16;
constexpr int kInputsPerPage = 60;
constexpr int kLastInputPage = 240;
constexpr int kLastOutputPage = 240;
// The last input page holds inputs 241 to 256 only: columns 14 to 30.
constexpr int kLastPageInputs = 16;
constexpr int kLastPageLastColumn = 30;

}  // namespace xpoint

// Number of inputs shown on the current input page (60, or 16 on the last).
int xpoint_page_inputs();

// Column of the cell of page offset x (input in_page + x, x from 0 to 59):
// 14 + x, plus one for each separator before it.
int xpoint_cell_column(int input_offset);

// True for the blank separator columns 23, 34, 45, 56 and 67.
bool xpoint_separator_column(int column);

// Page offset of the cell in a grid column (14 to 78, not a separator).
int xpoint_offset_of_column(int column);

// Screen row of an output on the current output page (7 to 22).
int xpoint_row(int output);

// True when the output is on the visible output page.
bool xpoint_output_visible(int output);

// True when the input is on the visible input page (and below 256).
bool xpoint_input_visible(int input);

// Redraws one output row after a reported take: the empty row, a light red
// "I" for each inhibited input of the page, then a light green "X" on the
// routed input when it is on the page (so a routed inhibited crosspoint
// shows "X" here). The cursor is put back where it was. Does nothing for an output off the visible page;
// the caller checks that the map screen is up.
void draw_take_row(int output, int routed_input);
