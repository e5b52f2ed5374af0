// The main menu: ten items in a box on a shaded desk, the banner and the status line.
#pragma once

#include <cstdint>

void menu_screen();
void up_menu(std::int16_t* menu_item);
void down_menu(std::int16_t* menu_item);
void do_mouse_main();
void display_about(int x, int y);

// Runs main-menu item 1 to 10.
void run_menu_item(int item);
