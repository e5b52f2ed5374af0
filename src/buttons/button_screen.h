// Where the button editor puts things, shared by the editor, its picker and
// the button files (which write the file name into the status row).
#pragma once

namespace buttons {

// The grid: 4 rows of 8 cells, each 8 columns by 2 rows, a pushbutton each.
constexpr int kViewButtons = 32;
constexpr int kCellsPerRow = 8;
constexpr int kCellRows = 4;
constexpr int cell_column(int c) { return 5 + 9 * c; }     // c = 0 to 7
constexpr int cell_label_row(int r) { return 5 + 3 * r; }  // r = 0 to 3; the number is on the row above

// The status row inside the grid box.
constexpr int kStatusRow = 16;
constexpr int kOutputNumberColumn = 22;
constexpr int kOutputLabelColumn = 29;
constexpr int kTemplateNumberColumn = 52;
constexpr int kFileNameColumn = 63;
constexpr int kFileNameCells = 12;

// Where the file prompt and the progress box stand.
constexpr int kBoxColumn = 23;
constexpr int kBoxRow = 6;

}  // namespace buttons

// Writes an input's assignment into the cell whose label line starts at
// (column, row): the label in white, the input number above it in light cyan.
void put_button_assignment(int column, int row, int input);
// The name of the button file last saved or loaded, in the status row.
void show_button_file_name(const char* name);
