/*
 * Draws the main menu, moves its highlight and shows the about box over it. menu_screen() fills
 * the shared item texts and then paints from the desk upward, each layer over the one before, and
 * leaves the cursor on the first item. The highlight moves rely on both: they take the old row
 * from the cursor and the words from the shared texts. So the menu must have been drawn, and the
 * cursor must still stand at the start of the highlighted item, before one is called.
 */
#include "ui/menu_screen.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "model/frame.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"

namespace {

char menus[11][38];  // the item texts as drawn

void reset_menu_state() {
    zero_table(menus);
}

// Initialising this constant is what registers the reset; its value is not read here.
const bool registered = (add_state_reset(reset_menu_state), true);

constexpr const char* kMenuTexts[11] = {
    "   MAIN SYSTEM CONTROL MENU   ",
    "Edit Input Alpha Labels & Links",
    "Edit Output Alpha Labels & Links",
    "Edit Pushbutton Assignments",
    "Dynamic Crosspoint Map",
    "Define System Salvos",
    "Configure Installed Equipment",
    "Save Complete System To Disk",
    "Restore Complete System From Disk",
    "Retrieve Current Frame Configuration",
    "Exit Control Software",
};


void draw_desk() {
    for (int row = 1; row <= 24; ++row) fill_row(1, row, con::kColumns, glyph::light_shade, con::BLUE, con::LIGHTGRAY);
}

void draw_banner() {
    std::string banner(51, ' ');
    const std::string name = "T A M R I N";
    // The name has 11 characters, so it starts at offset (51 - 11) / 2 = 20, screen column 25.
    // Equal lengths are swapped, so the banner stays 51 wide.
    banner.replace((banner.size() - name.size()) / 2, name.size(), name);
    put_text_at(5, 3, banner, con::WHITE, con::BLACK);
}

void draw_menu_box() {
    con::set_colors(con::DARKGRAY, con::LIGHTGRAY);
    draw_box(15, 7, 50, 14, BoxLines::single);
    // The slot blanks columns 25 to 54, exactly the 30 characters of the title written there
    // below.
    draw_slot(24, 55, 7, BoxLines::single);
    draw_shade_shadow(15, 7, 50, 14);
    put_text_at(25, 7, menus[0], con::RED, con::LIGHTGRAY);
    for (int item = 1; item <= kMenuItems; ++item) {
        int row = kMenuFirstItemRow + item - 1;
        // Item 10 has no single digit, so it is shown as X; items 1 to 9 get their own number.
        char number[3] = {item == kMenuItems ? 'X' : static_cast<char>('0' + item), ')', '\0'};
        put_text_at(18, row, number, con::LIGHTBLUE, con::LIGHTGRAY);
        put_text_at(kMenuItemColumn, row, menus[item], con::WHITE, item == 1 ? con::BLUE : con::LIGHTGRAY);
    }
}

void draw_status_line() {
    fill_row(1, 25, con::kColumns, ' ', con::BLACK, con::LIGHTGRAY);
    put_text_at(30, 25, "SERVER ACTIVE(     - PORT:      - CONNECTED (   )", con::BLACK, con::LIGHTGRAY);
    if (model::settings().run_server == 1) put_text_at(44, 25, "YES", con::LIGHTGREEN, con::LIGHTGRAY);
    else put_text_at(44, 25, "NO", con::RED, con::LIGHTGRAY);
    // The bracket goes wherever the cursor stopped after the word: column 47 after YES, 46 after
    // NO.
    put_text_at(con::where_x(), 25, ")", con::BLACK, con::LIGHTGRAY);
    char com[16];
    std::snprintf(com, sizeof com, "COM%d", model::settings().port);
    put_text_at(57, 25, com, con::LIGHTBLUE, con::LIGHTGRAY);
}

}  // namespace

// Un-highlights the item at the cursor, then highlights item `to` on `row`.
void move_highlight(std::int16_t* menu_item, int to, int row) {
    con::set_colors(con::WHITE, con::LIGHTGRAY);
    // Writes at the cursor without placing it, so the cursor must be on the old item's first
    // column.
    con::write(menus[*menu_item]);
    *menu_item = static_cast<std::int16_t>(to);
    con::go_to(model::session().xpos, row);
    con::set_colors(con::WHITE, con::BLUE);
    con::write(menus[*menu_item]);
    // Writing left the cursor behind the text; the next move needs it back at the item's start.
    con::go_to(model::session().xpos, row);
}

void menu_screen() {
    for (int k = 0; k < 11; ++k) {
        std::memset(menus[k], 0, sizeof menus[k]);
        // At most 37 characters are copied, so the last byte keeps the zero from the clear and the
        // text is always terminated.
        std::strncpy(menus[k], kMenuTexts[k], sizeof menus[k] - 1);
    }
    con::reset_window();
    draw_desk();
    draw_banner();
    draw_menu_box();
    draw_status_line();
    con::go_to(kMenuItemColumn, kMenuFirstItemRow);
    model::session().menu = 1;
    con::set_cursor_shape(con::CursorShape::hidden);
    model::session().screen_active = screens::main_menu;
}

// The new row is counted from the cursor's row. From item 10 on row 18 it wraps to 18 - 9 = 9, the
// row of item 1. Values above ten would index past the texts and are ignored.
void down_menu(std::int16_t* menu_item) {
    if (*menu_item > kMenuItems) return;
    model::session().xpos = static_cast<std::int16_t>(con::where_x());
    model::session().ypos = static_cast<std::int16_t>(con::where_y());
    if (*menu_item < kMenuItems) move_highlight(menu_item, *menu_item + 1, model::session().ypos + 1);
    else move_highlight(menu_item, 1, model::session().ypos - 9);
}

// The mirror of down_menu: item 1 on row 9 wraps to 9 + 9 = 18, the row of item 10. Values below 1
// are ignored, for text 0 is the title.
void up_menu(std::int16_t* menu_item) {
    if (*menu_item < 1) return;
    model::session().xpos = static_cast<std::int16_t>(con::where_x());
    model::session().ypos = static_cast<std::int16_t>(con::where_y());
    if (*menu_item > 1) move_highlight(menu_item, *menu_item - 1, model::session().ypos - 1);
    else move_highlight(menu_item, kMenuItems, model::session().ypos + 9);
}

void display_about(int x, int y) {
    int saved_x = con::where_x(), saved_y = con::where_y();
    // The saved area is 41 by 11 cells, enough for the 38 by 9 box and its shadow, which reaches
    // column x + 39 and row y + 9.
    remember_text2(x, y, x + 40, y + 10);

    con::set_colors(con::LIGHTGRAY, con::BLUE);
    draw_box(x, y, 38, 9, BoxLines::single);
    draw_separator(x, y + 3, 38, BoxLines::single);
    put_text_at(x + 3, y + 1, "TMR3000 SYSTEM CONTROL SOFTWARE", con::WHITE, con::BLUE);
    put_text_at(x + 3, y + 2, "ver 3.26", con::YELLOW, con::BLUE);
    char free_memory[40];
    std::snprintf(free_memory, sizeof free_memory, "Free Mem:%llu", platform::free_memory_bytes());
    put_text_at(x + 13, y + 2, free_memory, con::YELLOW, con::BLUE);
    auto centred = [&](int row, const char* text, int fg) {
        int width = static_cast<int>(std::strlen(text));
        put_text_at(x + (38 - width) / 2, y + row, text, fg, con::BLUE);
    };
    centred(4, "TAMRIN", con::WHITE);
    centred(5, "tmrterm - routing control terminal", con::LIGHTGRAY);
    centred(6, "F4 routing list - man tmrterm", con::LIGHTGRAY);
    centred(7, "Support: your engineering desk", con::LIGHTGRAY);
    draw_block_shadow(x, y, 38, 9);

    bool up = true;
    static constexpr LoopStep kSteps[] = {LoopStep::heartbeat, LoopStep::receive_pump, LoopStep::workstation_reader,
                                          LoopStep::mouse, LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return up; },
        .on_key = [&](std::uint8_t code) { up = code != 27; },
        .on_click =
            [&] {
                // Any press closes the box, but only once released, so the same press is not read
                // again by the loop underneath.
                platform::wait_mouse_release();
                up = false;
            },
    });

    restore_text2();
    // The highlight moves start from the cursor, so it has to return to the item it stood on.
    con::go_to(saved_x, saved_y);
}

