// What the files of src/alphas share among themselves, and their tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "alphas/alpha_csv.h"
#include "alphas/alpha_editor.h"
#include "alphas/alpha_files.h"
#include "alphas/transmission.h"
#include "model/events.h"

// The side an `inout` of 0 (inputs) or 1 (outputs) names.
inline model::Side channel_side(int inout) { return inout == 0 ? model::Side::inputs : model::Side::outputs; }
// The page from page top `top`, label alpha highlighted on `row`.
void draw_alpha_page(int top, int alpha, int row, const Label* alpha_table, const std::uint8_t* links_table);
// The index of the first of the 256 labels beginning with prefix, or kNoLabelFound.
int find_label(const Label* alpha_table, std::string_view prefix);
// The name of the alpha file last saved or loaded, in the FILENAME field.
void show_alpha_file_name(std::string_view name);
// The frame's tables of a side, as they stand.
AlphaTablesView alpha_tables_of(int inout);
std::vector<std::uint8_t> alpha_file_image(const AlphaTablesView& tables);
// Loads the first kAlphaFileBytes of bytes into the tables. A shorter file
// changes nothing and gives false. Every note ends within its field.
bool read_alpha_file_image(const std::vector<std::uint8_t>& bytes, const AlphaTables& tables);
// Each asks for a file name in a box at (43, 17); a file that cannot be
// written or read shows the FILE ERROR box and changes nothing.
void save_alphas(int inout);
// True when a file was loaded onto the side (whose tables the editor shows
// from alpha_table and links_table): the page is then drawn again from label 0.
bool restore_alphas(const Label* alpha_table, const std::uint8_t* links_table, int inout);
// Both 16-byte bit maps from both 128-byte link tables; any non-zero byte is linked.
void bitmap_link_tables();
// The link map of one side (inout 0 inputs, 1 outputs), with a box at (x, y)
// and the 200 ms the controller needs afterwards.
void transmit_links(int x, int y, int inout);
// Sorts one side and sends its sort table, its link map and its labels in
// sorted order, with the controller's 300 ms after each of the first two.
void transmit_alphas(int x, int y, int inout);
// The header, then channels 1 to 256: the label without its trailing blanks,
// linked 1 on both channels of a linked pair, the note. Fields holding a
// comma, a quote or a line break are quoted (RFC 4180); bytes outside
// printable ASCII are written as the UTF-8 of the glyphs the screen shows.
// A label or note a spreadsheet would take as a formula (beginning with
// "=", "+", "-", "@", a tab or a carriage return) is written behind an
// apostrophe, which the import takes away again.
std::string alpha_csv_text(const AlphaTablesView& side);
// Checks every row of a CSV in the form alpha_csv_text writes (the header
// is required, its columns in any order, linked and note optional, any
// subset of the channels) and, when every row is good, stores the rows into
// side. The errors come in line order; with any, side is left untouched.
// `rows` is set to the number of channel rows taken.
std::vector<CsvError> read_alpha_csv(std::string_view csv, const AlphaTables& side, int* rows = nullptr);
