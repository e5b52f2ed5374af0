/*
 * Turns a click on the main menu, or an item's number, into the work behind it. The mouse handler
 * finds which item or title was hit, waits for the button's release and hands the number to the
 * same dispatch that other callers can use directly. Leaving the program goes through that
 * dispatch too, where connected network clients can put a question first.
 */
#include "app/menu.h"

#include <string>

#include "alphas/alpha_editor.h"
#include "app/retrieval.h"
#include "app/system_files.h"
#include "app/tmrterm.h"
#include "buttons/buttons.h"
#include "equipment/equipment.h"
#include "model/frame.h"
#include "model/system_tables.h"
#include "net/net_service.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "salvo/salvo.h"
#include "ui/screen_kit.h"
#include "xpoint/line_prompt.h"
#include "xpoint/xpoint.h"

namespace {

// Row 23 under the menu's shadow is background.
constexpr LinePlace kExitQuestionLine{15, 23, 50};

// Both column bounds are inclusive: a click in column 56 still counts, one in column 57 does not.
bool on_item_row(int row) {
    return mouse_row() == row && mouse_column() >= kMenuItemColumn && mouse_column() <= 56;
}

// Control systems that reach the frame through this terminal lose it when
// it ends: with any of them connected, the operator is asked first.
bool exit_confirmed() {
    // Read once, so the test and the question show the same number: 1 gives "1 network client
    // connected", 3 gives "3 network clients connected".
    const int clients = net::client_count();
    if (clients == 0) return true;
    const std::string question = std::to_string(clients) + " network client" + (clients == 1 ? "" : "s") +
                                 " connected - exit? Y/N";
    return ask_yes_no(kExitQuestionLine, question);
}

}  // namespace

void do_mouse_main() {
    for (int item = 1; item <= kMenuItems; ++item) {
        // Items sit on consecutive rows, so item 4 is three rows below the first.
        int row = kMenuFirstItemRow + item - 1;
        if (!on_item_row(row)) continue;
        // Save, restore and retrieve keep their item highlighted: they draw over the menu.
        if (item >= 7 && item <= 9) {
            // The cursor's place goes into the session before the highlight is moved.
            model::session().xpos = static_cast<std::int16_t>(con::where_x());
            model::session().ypos = static_cast<std::int16_t>(con::where_y());
            move_highlight(&model::session().menu, item, row);
        }
        // The item starts only after the button is up, so the click that chose it is finished by
        // then.
        platform::wait_mouse_release();
        run_menu_item(item);
        return;
    }
    // Reached only when no item was hit, since a hit returns from inside the loop.
    if (mouse_row() == 3 && mouse_column() >= 5 && mouse_column() <= 55) {
        platform::wait_mouse_release();
        display_about(10, 5);
    }
}

// A number outside 1 to 10 does nothing. Items 1 and 2 share one editor and differ in the tables
// passed and in the last argument, 0 for inputs and 1 for outputs.
void run_menu_item(int item) {
    switch (item) {
        case 1:
            edit_alphas(model::frame().input_links, model::frame().input_alphas, 0);
            break;
        case 2:
            edit_alphas(model::frame().output_links, model::frame().output_alphas, 1);
            break;
        case 3:
            edit_buttons();
            break;
        case 4:
            crosspoint_map();
            break;
        case 5:
            edit_salvos();
            break;
        case 6:
            set_system();
            break;
        case 7:
            save_system_config();
            break;
        case 8:
            restore_system_config();
            break;
        case 9:
            retrieve_system_config();
            break;
        case 10:
            // A refusal falls through to the break, and the caller carries on with the menu.
            if (exit_confirmed()) quit();
            break;
        default:
            break;
    }
}
