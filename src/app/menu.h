// The main menu's mouse and the dispatch of its ten items.
#pragma once

#include "ui/menu_screen.h"

void do_mouse_main();

// Runs main-menu item 1 to 10.
void run_menu_item(int item);
