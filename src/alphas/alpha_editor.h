// The alpha editor: the 256 labels of one side, two to a row and 17 rows a
// page, with the stereo link of each pair and the note of the selected
// channel. Every change goes straight into the tables it is given.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/system_tables.h"

// The page: rows 5 to 21, the pair holding label t + 2r on row 5 + r.
constexpr int kAlphaFirstRow = 5;
constexpr int kAlphaLastRow = 21;
constexpr int kAlphaLeftLabelColumn = 10;
constexpr int kAlphaRightLabelColumn = 32;
constexpr int kAlphaLastPageTop = 222;

// Runs the editor on one side (inout 0 the inputs, 1 the outputs) until
// the operator leaves it, then draws the main menu.
void edit_alphas(std::uint8_t* links_table, Label* alpha_table, int inout);

// The whole screen, the page from label 0 with label 0 selected.
void alpha_screen(int inout, const std::uint8_t* links_table, const Label* alpha_table);
// Row y in normal colours for the pair holding label alpha.
void normal_bar(int y, int alpha, const Label* alpha_table, const std::uint8_t* links_table);
// Row y with label alpha highlighted, the cursor on its first character.
void hilite_bar(int y, int alpha, const Label* alpha_table, const std::uint8_t* links_table);
// The page from page top `top`, label alpha highlighted on `row`.
void draw_alpha_page(int top, int alpha, int row, const Label* alpha_table, const std::uint8_t* links_table);

void do_tab(std::int16_t& alpha, std::int16_t& chars, const Label* alpha_table, const std::uint8_t* links_table);
void toggle_link(std::int16_t& alpha, std::int16_t& chars, const Label* alpha_table, std::uint8_t* links_table);

// Asks for a search string and selects the first label beginning with it.
void do_search(const Label* alpha_table, const std::uint8_t* links_table, std::int16_t& alpha);
constexpr int kNoLabelFound = 1000;
// The index of the first label beginning with the typed string, ignoring
// case, or kNoLabelFound.
int search_alphas(int x, int y, const Label* alpha_table);
// The index of the first of the 256 labels beginning with prefix, or kNoLabelFound.
int find_label(const Label* alpha_table, std::string_view prefix);

// The name of the alpha file last saved or loaded, in the FILENAME field.
void show_alpha_file_name(std::string_view name);
