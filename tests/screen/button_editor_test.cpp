// The button editor on the virtual screen, with scripted keys and mouse:
// number entry, templates, views, the lower panel, the input picker, and
// the button files through their prompt.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/menu.h"
#include "buttons/buttons.h"
#include "buttons/buttons_internal.h"
#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "serial/wire.h"
#include "support/controller_line.h"
#include "support/test_support.h"
#include "ui/screen_kit.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;
namespace key = platform::key;

namespace {


// Takes a zero-based index but prints it one-based, so index 41 gives "IN000042". For the 256
// channels this is exactly eight characters, the width the screen checks read.
std::string input_label(int index) {
    char text[16];
    std::snprintf(text, sizeof text, "IN%06d", index + 1);
    return text;
}
// Same scheme with five digits after the longer prefix: index 99 gives "OUT00100", again eight
// characters.
std::string output_label(int index) {
    char text[16];
    std::snprintf(text, sizeof text, "OUT%05d", index + 1);
    return text;
}

// The cell of pushbutton k of the view (0 to 31): its label line and the number above it.
int cell_column(int k) { return 5 + 9 * (k % 8); }
// Integer division picks the row of eight that holds k. For k = 9 the row is 5 + 3 * 1 = 8 and the
// column 5 + 9 * 1 = 14. The cell's name and number stand one line higher, on row 7.
int cell_row(int k) { return 5 + 3 * (k / 8); }

// Screen positions are one-based. The cursor rests on the first column of the selected cell's
// label, so cell 0 means 5, 5.
void expect_cursor(int x, int y) {
    EXPECT_EQ(con::where_x(), x);
    EXPECT_EQ(con::where_y(), y);
}

// What cell k shows: "PB%02d", the input number and the input's label.
void expect_cell(int k, int pushbutton, int input) {
    // pushbutton and input are zero-based table values and the screen shows both plus one. After
    // Tab, expect_cell(0, 32, 32) looks for "PB33", "033" and "IN000033" in the top left cell. k
    // is the place in the view, not the pushbutton.
    char name[16], number[16];
    std::snprintf(name, sizeof name, "PB%02d", pushbutton + 1);
    std::snprintf(number, sizeof number, "%03d", input + 1);
    EXPECT_EQ(screen_text(cell_column(k), cell_row(k) - 1, 4), name) << "cell " << k;
    EXPECT_EQ(screen_text(cell_column(k) + 5, cell_row(k) - 1, 3), number) << "cell " << k;
    EXPECT_EQ(screen_text(cell_column(k), cell_row(k), 8), input_label(input)) << "cell " << k;
}

// Joins the two variable fields of the status row and leaves out the brackets between them, giving
// for example "001 OUT00001". Number and label are compared together, so a label left over from
// another output fails the check.
std::string status_output() { return screen_text(22, 16, 3) + " " + screen_text(29, 16, 8); }
// Reads the one-based template number as two digits; template index 63 appears as "64".
std::string status_template() { return screen_text(52, 16, 2); }

// Fixture for scripts that are queued on term and then played through the editor. The tests rely
// on the starting tables: where they set nothing, pushbutton b holds input b and the outputs use
// template index 0.
class ButtonEditorTest : public ControllerLine {
protected:
    ButtonEditorTest() {
        // Every channel gets a label containing its own number, so a label read from the screen
        // tells which input or output was drawn.
        for (int i = 0; i < kChannels; ++i) {
            std::snprintf(model::detail::writable_frame().input_alphas[i], sizeof model::detail::writable_frame().input_alphas[i], "%s", input_label(i).c_str());
            std::snprintf(model::detail::writable_frame().output_alphas[i], sizeof model::detail::writable_frame().output_alphas[i], "%s", output_label(i).c_str());
        }
    }

    // Plays the script queued so far, and can be called again in the same test with a new script.
    // Tests that leave the editor by Esc or Menu expect -1 back; where the script simply ends
    // inside the editor the result is ignored.
    int run_editor() {
        platform::reset_input();
        return term.run([] { edit_buttons(); });
    }
};

}  // namespace

// Checks the whole first screen: title, frame, cells, status row, lower panel, legend and cursor.
TEST_F(ButtonEditorTest, EntryShowsOutput1WithTheFirstViewOfItsTemplate) {
    model::detail::writable_frame().output_button_templates[0] = 2;
    // Template 1 holds input 0 at this pushbutton, so "042" in the first cell proves that the
    // table of template 3 is the one drawn.
    model::detail::writable_frame().button_tables[2][0] = 41;
    term.then([] {
        EXPECT_EQ(model::session().screen_active, screens::button_editor);
        EXPECT_EQ(screen_text(28, 1, 24), " EDIT PUSHBUTTON TABLES ");
        EXPECT_EQ(fg_at(28, 1), con::WHITE);
        EXPECT_EQ(bg_at(28, 1), con::BLACK);
        EXPECT_EQ(screen_text(1, 2, 1), "\xB0");
        EXPECT_EQ(fg_at(1, 2), con::BLUE);
        EXPECT_EQ(bg_at(1, 2), con::LIGHTGRAY);
        EXPECT_EQ(screen_text(4, 3, 1), "\xC9");
        EXPECT_EQ(screen_text(13, 5, 1), "\xB3") << "a divider between the cells";
        EXPECT_EQ(screen_text(13, 6, 1), "\xC5");
        expect_cell(0, 0, 41);
        expect_cell(1, 1, 1);
        // The last cell of the view lies at column 5 + 9 * 7 = 68 and row 5 + 3 * 3 = 14.
        expect_cell(31, 31, 31);
        EXPECT_EQ(fg_at(5, 4), con::LIGHTGRAY);
        EXPECT_EQ(fg_at(10, 4), con::LIGHTCYAN);
        EXPECT_EQ(fg_at(5, 5), con::WHITE);
        EXPECT_EQ(bg_at(5, 5), con::BLUE);
        EXPECT_EQ(screen_text(5, 16, 34), "EDITING OUTPUT [ 001 ]( OUT00001 )");
        EXPECT_EQ(fg_at(22, 16), con::YELLOW);
        EXPECT_EQ(fg_at(29, 16), con::YELLOW);
        EXPECT_EQ(screen_text(41, 16, 15), "TEMPLATE [ 03 ]");
        EXPECT_EQ(fg_at(52, 16), con::YELLOW);
        // The file name field is twelve characters wide and starts at column 58 + 5 = 63. Its
        // placeholder is light red; after a successful save the name stands there in yellow.
        EXPECT_EQ(screen_text(58, 16, 18), std::string("FILE(") + " none..,    " + ")");
        EXPECT_EQ(fg_at(63, 16), con::LIGHTRED);
        EXPECT_EQ(screen_text(8, 19, 27), "OUTPUTS USING THIS TEMPLATE");
        EXPECT_EQ(bg_at(10, 20), con::BROWN);
        EXPECT_EQ(screen_text(5, 20, 8), "OUT00001");
        // Output 1 alone uses template index 2 here, so nothing is left over beyond the panel's
        // sixteen places.
        EXPECT_EQ(screen_text(63, 19, 8), "No More ");
        EXPECT_EQ(fg_at(63, 19), con::YELLOW);
        EXPECT_EQ(screen_text(77, 4, 2), "\xB1\xB1") << "shadow";
        EXPECT_EQ(screen_text(2, 24, 13), "<CTL>PG UP/DN");
        EXPECT_EQ(fg_at(2, 24), con::RED);
        EXPECT_EQ(screen_text(3, 25, 12), "Template Sel");
        EXPECT_EQ(screen_text(75, 25, 4), "Menu");
        EXPECT_EQ(screen_text(16, 24, 1), "\xB3");
        expect_cursor(5, 5);
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::normal);
    });
    run_editor();
}

// An entry takes up to three digits and is limited to 1 to 256 on Enter, then stored minus one. So
// "0" becomes input 1 and is stored as 0, "042" is stored as 41, and "9999" loses its fourth
// digit, is limited to 256 and stored as 255.
TEST_F(ButtonEditorTest, NumberEntry) {
    struct Case {
        const char* typed;
        const char* shown;  // on the label line before Enter
        int stored;
    } cases[] = {
        {"7", "7       ", 6},
        {"0", "0       ", 0},
        {"9999", "999     ", 255},
        {"042", "042     ", 41},
        {"300", "300     ", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Right and Down lead from cell 0 to cell 1 + 8 = 9. The 77 differs from all the expected
        // results, so it shows both that typing stores nothing and that Enter does. It is set
        // again for each case because the frame outlives a run.
        model::detail::writable_frame().button_tables[0][9] = 77;
        // The lambda holds c by reference and runs later, inside run_editor. That call is made in
        // the same pass of the loop, while c still names this case.
        term.key(key::right).key(key::down).keys(c.typed).then([&] {
            EXPECT_EQ(screen_text(cell_column(9), cell_row(9), 8), c.shown);
            EXPECT_EQ(fg_at(cell_column(9), cell_row(9)), con::YELLOW);
            EXPECT_EQ(model::frame().button_tables[0][9], 77) << "not stored before Enter";
        });
        term.key(key::enter).then([&] {
            EXPECT_EQ(model::frame().button_tables[0][9], c.stored);
            expect_cell(9, 9, c.stored);
            expect_cursor(cell_column(9), cell_row(9));
        });
        run_editor();
    }
}

// Esc has two meanings: with digits typed it drops them and redraws the stored input, and with no
// entry open it leaves for the main menu.
TEST_F(ButtonEditorTest, EscCancelsAnEntryAndASecondEscLeaves) {
    // Any value but 1 would do; the last check shows that leaving the editor sets the menu back to
    // item 1.
    model::session().menu = 4;
    // Two digits put the cursor at column 5 + 2 = 7. Right would have moved it to the next cell
    // and PgDn to output 2, so the unchanged position and status prove that both were ignored.
    term.keys("12").key(key::right).key(key::pgdn).then([] {
        expect_cursor(7, 5);  // the moves are blocked while digits are typed
        EXPECT_EQ(status_output(), "001 OUT00001");
    });
    term.key(key::esc).then([] {
        expect_cell(0, 0, 0);
        EXPECT_EQ(model::frame().button_tables[0][0], 0);
        EXPECT_EQ(model::session().screen_active, screens::button_editor);
        expect_cursor(5, 5);
    });
    term.key(key::esc);
    EXPECT_EQ(run_editor(), -1);
    EXPECT_EQ(model::session().screen_active, screens::main_menu);
    EXPECT_EQ(screen_text(25, 7, 30), "   MAIN SYSTEM CONTROL MENU   ");
    EXPECT_EQ(model::session().menu, 1);
}

TEST_F(ButtonEditorTest, TemplatesStopAt1And64) {
    model::detail::writable_frame().output_button_templates[0] = 63;
    // Marks the table of template 63, so that after Ctrl+PgUp the first cell shows whether the
    // grid was redrawn along with the number.
    model::detail::writable_frame().button_tables[62][0] = 200;
    term.key(key::ctrl_pgdn).then([] { EXPECT_EQ(status_template(), "64"); });
    term.key(key::ctrl_pgup).then([] {
        EXPECT_EQ(status_template(), "63");
        EXPECT_EQ(model::frame().output_button_templates[0], 62) << "the output's template changes with it";
        expect_cell(0, 0, 200);
    });
    run_editor();

    // The second run tests the lower end. Index 0 must stay 0: a byte stepped below it would wrap
    // to 255.
    model::detail::writable_frame().output_button_templates[0] = 0;
    term.key(key::ctrl_pgup).then([] {
        EXPECT_EQ(status_template(), "01");
        EXPECT_EQ(model::frame().output_button_templates[0], 0);
    });
    // The raw bytes a terminal sends for Ctrl+PgDn reach the editor as its code too.
    term.raw("\x1b[6;5~").then([] { EXPECT_EQ(status_template(), "02"); });
    run_editor();
}

TEST_F(ButtonEditorTest, ATemplateNumberPast64InTheTableIsShownAs64) {
    // As a table loaded by other means might hold: never an index past the 64 templates.
    model::detail::writable_frame().output_button_templates[0] = 200;
    // 64 is the first index past the end and 200 lies far beyond it, so both the near and the far
    // case are tried, one on output 1 and the other on output 2.
    model::detail::writable_frame().output_button_templates[1] = 64;
    model::detail::writable_frame().button_tables[63][0] = 99;
    term.then([] {
        EXPECT_EQ(status_template(), "64");
        expect_cell(0, 0, 99);
    });
    term.key(key::pgdn).then([] { EXPECT_EQ(status_template(), "64"); });
    // Storing must use the limited index as well as drawing: input 5 lands as 4 in the last
    // template's table.
    term.keys("5").key(key::enter).then([] { EXPECT_EQ(model::frame().button_tables[63][0], 4); });
    run_editor();
}

// Tab switches between the two views, and cell k of the second one stands for pushbutton index k +
// 32. Down and Up also cross from one view to the other.
TEST_F(ButtonEditorTest, ViewsOfPushbuttons1To32And33To64) {
    model::detail::writable_frame().output_button_templates[1] = 5;
    term.key(key::tab).then([] {
        expect_cell(0, 32, 32);
        expect_cursor(5, 5);
    });
    // The second Tab returns to the first view; three Downs then go from row 5 to row 5 + 3 * 3 =
    // 14.
    term.key(key::tab).key(key::down).key(key::down).key(key::down).then([] { expect_cursor(5, 14); });
    term.key(key::down).then([] {
        expect_cell(0, 32, 32);  // the bottom row of the first view leads to the second
        expect_cursor(5, 5);
    });
    // The first three Downs reach the bottom row and the fourth must do nothing, as index 63 is
    // the last pushbutton.
    term.key(key::down).key(key::down).key(key::down).key(key::down).then([] {
        expect_cursor(5, 14);  // nothing below the second view
        expect_cell(31, 63, 63);
    });
    // Three Ups reach the top row of the second view. The fourth changes to the first view and
    // selects its top row, not the bottom row next to the one just left.
    term.key(key::up).key(key::up).key(key::up).key(key::up).then([] {
        expect_cell(0, 0, 0);
        expect_cursor(5, 5);
    });
    term.key(key::up).key(key::left).then([] { expect_cursor(5, 5); });
    // Seven Rights reach column 5 + 9 * 7 = 68. The eighth must neither wrap nor drop to the next
    // row.
    for (int k = 0; k < 8; ++k) term.key(key::right);
    term.then([] { expect_cursor(68, 5); });
    // A change of output shows the first view with pushbutton 1 selected.
    term.key(key::tab).key(key::right).key(key::pgdn).then([] {
        EXPECT_EQ(status_output(), "002 OUT00002");
        EXPECT_EQ(status_template(), "06");
        expect_cell(0, 0, 0);
        expect_cursor(5, 5);
    });
    term.key(key::end).then([] { EXPECT_EQ(status_output(), "256 OUT00256"); });
    term.key(key::pgdn).then([] { EXPECT_EQ(status_output(), "256 OUT00256"); });
    term.key(key::home).key(key::pgup).then([] { EXPECT_EQ(status_output(), "001 OUT00001"); });
    run_editor();
}

TEST_F(ButtonEditorTest, LowerPanelListsTheOutputsSharingTheTemplate) {
    // Outputs 251 to 256 and 1 to 14 use template 6: twenty outputs.
    std::memset(model::detail::writable_frame().output_button_templates, 1, sizeof model::detail::writable_frame().output_button_templates);
    // These are zero-based, so they name outputs 251 to 256. With the fourteen below they make
    // twenty, while the memset leaves the others on template index 1.
    for (int o : {250, 251, 252, 253, 254, 255}) model::detail::writable_frame().output_button_templates[o] = 5;
    for (int o = 0; o < 14; ++o) model::detail::writable_frame().output_button_templates[o] = 5;
    // Place n of the panel is at column 5 + 9 * (n / 2) and row 20 + n % 2. Output 256 takes place
    // 0 and outputs 1 to 14 the next fourteen, so output 251 gets the last place, column 68 row
    // 21, and 20 - 16 = 4 remain uncounted on the panel.
    term.key(key::end).then([] {
        // The edited output first, then on from output 1: sixteen shown, column by column.
        EXPECT_EQ(screen_text(5, 20, 8), "OUT00256");
        EXPECT_EQ(screen_text(5, 21, 8), "OUT00001");
        EXPECT_EQ(screen_text(14, 20, 8), "OUT00002");
        EXPECT_EQ(screen_text(68, 20, 8), "OUT00014");
        EXPECT_EQ(screen_text(68, 21, 8), "OUT00251");
        EXPECT_EQ(fg_at(5, 20), con::LIGHTGRAY);
        EXPECT_EQ(screen_text(63, 19, 8), "04 More ");
    });
    term.key(key::ctrl_pgdn).then([] {
        // Output 256 moved to template 7: alone there; template 6 keeps the other nineteen.
        EXPECT_EQ(screen_text(5, 20, 8), "OUT00256");
        EXPECT_EQ(screen_text(5, 21, 8), "        ");
        EXPECT_EQ(screen_text(63, 19, 8), "No More ");
    });
    run_editor();

    std::memset(model::detail::writable_frame().output_button_templates, 0, sizeof model::detail::writable_frame().output_button_templates);
    // With all 256 outputs on one template, 256 - 16 = 240 remain. The third digit takes up the
    // blank that ends "04 More ", so the field keeps its eight columns.
    term.then([] { EXPECT_EQ(screen_text(63, 19, 8), "240 More"); });
    run_editor();
}

TEST_F(ButtonEditorTest, ClicksSelectCellsButNotTheLinesBetweenThem) {
    // These points are, in order, two dividers, the line under the first row of cells, the left
    // border, the line on row 12 and the shadow on the right. None may move the selection.
    term.click(13, 5).click(22, 8).click(20, 6).click(4, 5).click(40, 12).click(77, 5).then([] {
        expect_cursor(5, 5);
    });
    // A click in the middle of a label selects the cell and puts the cursor on its first column:
    // 23 = 5 + 9 * 2 on row 8 is cell 8 + 2 = 10, the index checked next.
    term.click(24, 8).then([] { expect_cursor(23, 8); });
    term.keys("5").key(key::enter).then([] { EXPECT_EQ(model::frame().button_tables[0][10], 4); });
    // Column 75 is the last of the eight label columns that begin at 68, so the far edge still
    // belongs to the cell.
    term.click(75, 14).then([] { expect_cursor(68, 14); });
    // Row 4 holds the name and number, and a click there counts as well. In the second view cell 0
    // is pushbutton index 32, which is where the input must be stored.
    term.key(key::tab).click(12, 4).keys("9").key(key::enter).then([] { EXPECT_EQ(model::frame().button_tables[0][32], 8); });
    run_editor();
}

// Each legend field has a left half for going back and a right half for going on. The column
// decides, and both legend rows react alike.
TEST_F(ButtonEditorTest, LegendFieldsActAsTheirKeys) {
    model::detail::writable_frame().output_button_templates[0] = 3;
    term.click(10, 24).then([] { EXPECT_EQ(status_template(), "05"); });
    term.click(2, 25).click(2, 25).then([] { EXPECT_EQ(status_template(), "03"); });
    term.click(25, 25).click(25, 24).then([] { EXPECT_EQ(status_output(), "003 OUT00003"); });
    term.click(18, 24).then([] { EXPECT_EQ(status_output(), "002 OUT00002"); });
    // Clicks wait while a number entry is in progress.
    term.keys("1").click(25, 25).then([] { EXPECT_EQ(status_output(), "002 OUT00002"); });
    // The first Esc ends the open number entry; without it the click on Menu would be ignored like
    // the one before.
    term.key(key::esc).press(77, 25);  // Menu leaves at the press
    EXPECT_EQ(run_editor(), -1);
    EXPECT_EQ(model::session().screen_active, screens::main_menu);
}

// Clicking the output or template number on the status row opens an entry there, with the same
// three-step pattern as a cell: digits, then Enter or Esc. Results are limited to 1 to 256 and 1
// to 64.
TEST_F(ButtonEditorTest, TypingTheOutputOrTemplateNumber) {
    // The entry opens at the press, before any release: the number turns light red and the cursor
    // goes to its first digit.
    term.press(30, 16).then([] {
        EXPECT_EQ(screen_text(22, 16, 3), "001");
        EXPECT_EQ(fg_at(22, 16), con::LIGHTRED);
        expect_cursor(22, 16);
    });
    // The fourth digit is dropped, and the cursor stays on the third, column 24, instead of
    // running into the bracket.
    term.release(30, 16).keys("1000").then([] {
        EXPECT_EQ(screen_text(22, 16, 3), "100");
        expect_cursor(24, 16);
    });
    term.key(key::enter).then([] {
        EXPECT_EQ(status_output(), "100 OUT00100");
        expect_cursor(5, 5);
    });
    // Enter with nothing typed leaves the entry open. Had it closed, the 7 would have gone to the
    // selected pushbutton and the template would not have become 07.
    term.click(51, 16).key(key::enter).keys("7").key(key::enter).then([] {
        EXPECT_EQ(status_template(), "07");
        EXPECT_EQ(model::frame().output_button_templates[99], 6);
    });
    term.click(51, 16).keys("99").key(key::enter).then([] { EXPECT_EQ(status_template(), "64"); });
    term.click(51, 16).keys("2").key(key::esc).then([] {
        EXPECT_EQ(status_template(), "64");
        EXPECT_EQ(fg_at(52, 16), con::YELLOW);
        EXPECT_EQ(model::frame().output_button_templates[99], 63);
        expect_cursor(5, 5);
    });
    term.click(21, 16).keys("0").key(key::enter).then([] { EXPECT_EQ(status_output(), "001 OUT00001"); });
    run_editor();
}

// Space opens a list of inputs over the grid, two to a row on rows 7 to 14. Enter stores the
// highlighted input in the selected pushbutton, and Esc leaves the table as it was.
TEST_F(ButtonEditorTest, PickerAssignsTheInputChosenByItsLabel) {
    model::detail::writable_frame().button_tables[0][1] = 6;
    // Entry n of input_links joins inputs 2n + 1 and 2n + 2, so entry 3 joins 7 and 8. The picker
    // must then draw the arrow between them on row 7 and leave row 8 blank there.
    model::detail::writable_frame().input_links[3] = 1;  // inputs 7 and 8
    con::Screen under;
    // Taken after the move to pushbutton 2, so that it is exactly what the picker is about to
    // cover.
    term.key(key::right).then([&] { under = con::screen(); });
    term.key(' ').then([] {
        EXPECT_EQ(screen_text(22, 5, 3), "NUM");
        EXPECT_EQ(screen_text(29, 5, 5), "ALPHA");
        EXPECT_EQ(screen_text(38, 5, 4), "LINK");
        EXPECT_EQ(fg_at(22, 5), con::BLUE);
        EXPECT_EQ(screen_text(22, 16, 37), "<ENTER> to Select Input <ESC> to Quit");
        EXPECT_EQ(fg_at(22, 16), con::DARKGRAY);
        EXPECT_EQ(fg_at(23, 16), con::WHITE);
        EXPECT_EQ(screen_text(22, 18, 1), "\xDB") << "shadow";
        // It opens on the input the pushbutton has: 7, on the first row.
        EXPECT_EQ(screen_text(22, 7, 2), "07");
        EXPECT_EQ(screen_text(28, 7, 8), "IN000007");
        EXPECT_EQ(bg_at(28, 7), con::CYAN);
        EXPECT_EQ(fg_at(22, 7), con::WHITE);
        EXPECT_EQ(screen_text(44, 7, 2), "08");
        EXPECT_EQ(fg_at(44, 7), con::YELLOW);
        EXPECT_EQ(bg_at(44, 7), con::LIGHTGRAY);
        EXPECT_EQ(screen_text(38, 7, 4), "<-->");
        EXPECT_EQ(fg_at(38, 7), con::RED);
        EXPECT_EQ(screen_text(38, 8, 4), "    ");
        // The eighth row begins with input 7 + 2 * 7 = 21.
        EXPECT_EQ(screen_text(22, 14, 2), "21");
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::hidden);
    });
    term.key(key::down).key(key::right).then([] {
        EXPECT_EQ(bg_at(50, 8), con::CYAN);
        EXPECT_EQ(bg_at(28, 8), con::LIGHTGRAY);
    });
    term.key(key::esc).then([&] {
        EXPECT_TRUE(con::screen().cells == under.cells) << "Esc puts back what the picker covered";
        EXPECT_EQ(model::frame().button_tables[0][1], 6);
    });
    // From input 7, Down adds two and Right adds one, which makes input 10, stored as 9.
    term.key(' ').key(key::down).key(key::right).key(key::enter).then([] {
        EXPECT_EQ(model::frame().button_tables[0][1], 9);
        expect_cell(1, 1, 9);
        expect_cursor(14, 5);
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::normal);
    });
    // The mouse: other clicks do nothing; ESC and ENTER on the prompt row act.
    term.key(' ').click(30, 10).key(key::pgdn).then([] { EXPECT_EQ(screen_text(22, 7, 2), "23"); });
    term.click(47, 16).then([] { EXPECT_EQ(model::frame().button_tables[0][1], 9); });
    // Opened on input 10, PgDn goes on by fourteen, seven rows, to input 24, stored as 23. A click
    // on the word ENTER in the prompt row accepts it; the click at column 47 before fell on ESC.
    term.key(' ').key(key::pgdn).click(25, 16).then([] {
        EXPECT_EQ(model::frame().button_tables[0][1], 23);
        expect_cell(1, 1, 23);
    });
    run_editor();
}

TEST_F(ButtonEditorTest, PickerDrivenToItsEndNeverShowsAnInputPast256) {
    // Nothing on the list may read past the 256 labels; ASan watches the reads too.
    auto no_input_past_256 = [] {
        // Looks at both number columns of the eight rows. It runs after nearly every move, so a
        // page that goes wrong for one step is caught too.
        for (int row = 7; row <= 14; ++row) {
            EXPECT_NE(screen_text(22, row, 3), "257");
            EXPECT_NE(screen_text(44, row, 3), "257");
        }
    };
    term.key(' ').key(key::end).then([] {
        EXPECT_EQ(screen_text(22, 7, 3), "241");
        EXPECT_EQ(screen_text(44, 14, 3), "256");
    });
    term.key(key::pgdn).then([] { EXPECT_EQ(screen_text(22, 7, 3), "241") << "PgDn on 241 does nothing"; });
    // Seven Downs reach the last row, with input 255; the other three try to go beyond it.
    for (int k = 0; k < 10; ++k) term.key(key::down).then(no_input_past_256);
    term.key(key::right).then([] {
        EXPECT_EQ(bg_at(50, 14), con::CYAN);
        EXPECT_EQ(screen_text(44, 14, 3), "256");
    });
    for (int k = 0; k < 3; ++k) term.key(key::down).then(no_input_past_256);
    // Seven Ups climb from row 14 to row 7 and the eighth scrolls by one pair. With the three that
    // follow, the top goes from 241 to 241 - 4 * 2 = 233.
    for (int k = 0; k < 8; ++k) term.key(key::up).then(no_input_past_256);
    // Scrolled back from the right column, the page top is odd: rows still show whole pairs.
    for (int k = 0; k < 3; ++k) term.key(key::up).then(no_input_past_256);
    term.then([] {
        EXPECT_EQ(screen_text(22, 7, 3), "233");
        EXPECT_EQ(screen_text(44, 7, 3), "234");
        EXPECT_EQ(bg_at(50, 7), con::CYAN);
        EXPECT_EQ(screen_text(44, 14, 3), "248");
    });
    // Fourteen on from input 234 would be 248. The move stops at 241 instead, in the left column,
    // so that the last page stays full.
    term.key(key::pgdn).then([] {
        EXPECT_EQ(screen_text(22, 7, 3), "241");
        EXPECT_EQ(bg_at(28, 7), con::CYAN) << "capped at input 241";
    });
    // End selects 241, seven Downs reach 255 and Right reaches 256. The extra Down does nothing,
    // and Enter stores 255, the largest index a byte can hold.
    term.key(key::end).key(key::down).key(key::down).key(key::down).key(key::down).key(key::down).key(key::down)
        .key(key::down).key(key::right).key(key::down).key(key::enter).then([] {
            EXPECT_EQ(model::frame().button_tables[0][0], 255);
            expect_cell(0, 0, 255);
        });
    term.key(' ').key(key::home).then([] { EXPECT_EQ(bg_at(28, 7), con::CYAN); });
    // At input 1 none of these three keys has anywhere to go.
    term.key(key::up).key(key::pgup).key(key::left).then([] {
        EXPECT_EQ(screen_text(22, 7, 2), "01");
        EXPECT_EQ(bg_at(28, 7), con::CYAN);
    });
    term.key(key::enter).then([] { EXPECT_EQ(model::frame().button_tables[0][0], 0); });
    run_editor();
}

TEST_F(ButtonEditorTest, HelpShowsTheButtonHelpFile) {
    term.key(key::f1).then([] { EXPECT_EQ(screen_text(18, 3, 30), "TMR System Control Help Screen"); });
    term.key(key::esc).then([] {
        EXPECT_EQ(screen_text(28, 1, 24), " EDIT PUSHBUTTON TABLES ");
        expect_cursor(5, 5);
    });
    run_editor();
}

TEST_F(ButtonEditorTest, SendPutsBackTheScreenUnderItsBox) {
    con::Screen before;
    term.then([&] { before = con::screen(); });
    term.key(key::f7).then([&] {
        EXPECT_EQ(sent.size(), 8707u);
        EXPECT_EQ(sent.front(), 0xFD);
        EXPECT_TRUE(con::screen().cells == before.cells);
        expect_cursor(5, 5);
    });
    // The "Send" field does the same.
    term.click(62, 24).then([&] { EXPECT_EQ(sent.size(), 2 * 8707u); });
    run_editor();
}

TEST_F(ButtonEditorTest, SaveThenLoadBringsBothTablesBackOnOutput1) {
    // The largest value is 63 + 3 * 63 = 252, which fits a byte without wrapping. Neighbouring
    // templates and neighbouring pushbuttons differ, so swapped rows and columns would show up.
    for (int t = 0; t < kTemplates; ++t)
        for (int b = 0; b < kButtons; ++b) model::detail::writable_frame().button_tables[t][b] = static_cast<std::uint8_t>(t + 3 * b);
    for (int o = 0; o < kChannels; ++o) model::detail::writable_frame().output_button_templates[o] = static_cast<std::uint8_t>(o % 64);
    const std::vector<std::uint8_t> saved = button_file_image();

    term.key(key::f5).then([] {
        EXPECT_EQ(screen_text(34, 6, 15), "SAVE BUTTN TBLE");
        expect_cursor(35, 7);
    });
    term.keys("Pan1.btn").key(key::enter).then([] {
        EXPECT_EQ(screen_text(63, 16, 12), "Pan1.btn    ");
        EXPECT_EQ(fg_at(63, 16), con::YELLOW);
    });
    run_editor();
    // One byte for each of 64 * 64 pushbuttons and one for each of 256 outputs make 4096 + 256 =
    // 4352.
    ASSERT_EQ(read_file_bytes("Pan1.btn").size(), 4352u);
    EXPECT_EQ(read_file_bytes("Pan1.btn"), saved);

    // Overwrites both tables with other values, so that the later comparison with saved can
    // succeed only if the load really restored them.
    std::memset(model::detail::writable_frame().button_tables, 1, sizeof model::detail::writable_frame().button_tables);
    std::memset(model::detail::writable_frame().output_button_templates, 2, sizeof model::detail::writable_frame().output_button_templates);
    // Loading while output 100 is shown leaves the editor on output 1.
    term.click(30, 16).keys("100").key(key::enter).key(key::tab).then([] {
        EXPECT_EQ(status_output(), "100 OUT00100");
    });
    term.click(55, 25).then([] { EXPECT_EQ(screen_text(34, 6, 15), "LOAD BUTTN TBLE"); });
    // The file was saved as "Pan1.btn", so this also checks that a name typed in another case
    // finds it. The click takes the place of Enter. Pushbutton 32 of template 1 then holds 0 + 3 *
    // 31 = 93.
    term.keys("PAN1.BTN").click(27, 8).then([&] {
        EXPECT_EQ(button_file_image(), saved);
        EXPECT_EQ(status_output(), "001 OUT00001");
        EXPECT_EQ(status_template(), "01");
        expect_cell(0, 0, 0);
        expect_cell(31, 31, 93);
        expect_cursor(5, 5);
        EXPECT_EQ(screen_text(63, 16, 12), "PAN1.BTN    ");
    });
    run_editor();
}

TEST_F(ButtonEditorTest, FilesThatCannotBeLoadedChangeNothing) {
    // One byte less and one more than a full file. The filler 7 differs from the table values
    // checked afterwards, so a partial load would be noticed.
    write_file_bytes("short.btn", std::vector<unsigned char>(4351, 7));
    write_file_bytes("long.btn", std::vector<unsigned char>(4353, 7));
    std::filesystem::create_directory("adir");
    model::detail::writable_frame().button_tables[0][0] = 42;
    for (const char* name : {"short.btn", "long.btn", ".", "..", "adir", "missing", ""}) {
        SCOPED_TRACE(name);
        // Moving to cell 1 first shows that the selection survives the failed load: the cursor
        // must come back to column 14, not to the first cell.
        term.key(key::right).key(key::f6).keys(name).key(key::enter).then([] {
            EXPECT_EQ(screen_text(34, 6, 13), "   FILE ERROR");
            EXPECT_EQ(screen_text(25, 7, 30), " Unable To Open Specified File");
        });
        term.key(key::esc).then([] {
            EXPECT_EQ(model::frame().button_tables[0][0], 42);
            EXPECT_EQ(model::frame().button_tables[1][1], 1);
            EXPECT_EQ(screen_text(63, 16, 12), " none..,    ");
            EXPECT_EQ(screen_text(23, 6, 1), "\xC4") << "the prompt is gone";
            expect_cursor(14, 5);
        });
        run_editor();
    }
}

TEST_F(ButtonEditorTest, ASaveThatFailsKeepsTheFileNameShown) {
    std::filesystem::create_directory("adir");
    term.key(key::f5).keys("good").key(key::enter).then([] { EXPECT_EQ(screen_text(63, 16, 4), "good"); });
    // A directory, the current directory and an empty name cannot be written as files. After each
    // failure the field still has to name the last file that was saved.
    for (const char* name : {"adir", ".", ""}) {
        term.key(key::f5).keys(name).key(key::enter).then([] {
            EXPECT_EQ(screen_text(34, 6, 13), "   FILE ERROR");
        });
        term.key(key::esc).then([] { EXPECT_EQ(screen_text(63, 16, 12), "good        "); });
    }
    // The prompt's own Esc ends it without a file.
    term.key(key::f5).keys("other").click(46, 8).then([] { EXPECT_FALSE(std::filesystem::exists("other")); });
    run_editor();
    // The failed save must not have replaced the directory with a file.
    EXPECT_TRUE(std::filesystem::is_directory("adir"));
}

TEST_F(ButtonEditorTest, MainMenuItem3OpensTheEditorAndComesBackToAFreshMenu) {
    menu_screen();
    // Starts away from item 1, so that finding 1 at the end proves the menu was set up anew.
    model::session().menu = 6;
    term.then([] { EXPECT_EQ(model::session().screen_active, screens::button_editor); }).key(key::esc);
    term.run([] { run_menu_item(3); });
    EXPECT_EQ(model::session().screen_active, screens::main_menu);
    EXPECT_EQ(model::session().menu, 1);
    EXPECT_EQ(bg_at(22, 9), con::BLUE) << "item 1 highlighted";
}
