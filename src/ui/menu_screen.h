// The main menu's drawing: ten items in a box on a shaded desk, the banner and
// the status line. Every screen redraws it when it returns to the menu.
#pragma once

#include <cstdint>

// Item k of the ten stands at column 22 of row 8 + k.
constexpr int kMenuItemColumn = 22;
constexpr int kMenuFirstItemRow = 9;
constexpr int kMenuItems = 10;

void menu_screen();
void up_menu(std::int16_t* menu_item);
void down_menu(std::int16_t* menu_item);
void display_about(int x, int y);

// Takes the highlight off the item at the cursor and puts it on item `to`, drawn on `row`.
void move_highlight(std::int16_t* menu_item, int to, int row);
