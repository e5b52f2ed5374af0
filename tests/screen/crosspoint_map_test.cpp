/*
 * Drives the crosspoint map on the virtual screen with scripted keys, clicks and mouse moves, and
 * checks the drawn cells, the cursor, the page fields of the session and the bytes sent. Steps and
 * checks are queued first and play in that order once the map runs. The label box and the cursor
 * tell which crosspoint is selected, and a take sent afterwards confirms it from the line's side.
 * Tables changed before the run decide what is drawn, while two scripted receive pumps change the
 * routing during it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "model/frame.h"
#include "model/link_state.h"
#include "model/system_tables.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "serial/wire.h"
#include "sim/frames.h"
#include "support/controller_line.h"
#include "support/test_support.h"
#include "ui/loop_work.h"
#include "ui/loop_work.h"
#include "ui/menu_screen.h"
#include "ui/menu_screen.h"
#include "ui/screen_kit.h"
#include "ui/screen_kit.h"
#include "xpoint/crosspoint_geometry.h"
#include "xpoint/xpoint.h"
#include "xpoint/xpoint_internal.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;
namespace key = platform::key;

namespace {


// Builds the bytes expected on the line for a take. Both numbers are zero-based, and the cast to a
// byte loses nothing for inputs 0 to 255.
std::vector<std::uint8_t> take_frame(int out, int in) {
    return sim::addressed_frame(sim::code::take, out, {static_cast<std::uint8_t>(in)});
}

// Prints the zero-based index plus one: 24 gives "IN000025", the eight characters the label box
// shows.
std::string input_label(int index) {
    char text[16];
    std::snprintf(text, sizeof text, "IN%06d", index + 1);
    return text;
}
std::string output_label(int index) {
    char text[16];
    std::snprintf(text, sizeof text, "OUT%05d", index + 1);
    return text;
}

// A function of its own because the click test resets the tables for each case and has to put the
// labels back.
void fill_labels() {
    for (int i = 0; i < kChannels; ++i) {
        std::snprintf(model::detail::writable_frame().input_alphas[i], sizeof model::detail::writable_frame().input_alphas[i], "%s", input_label(i).c_str());
        std::snprintf(model::detail::writable_frame().output_alphas[i], sizeof model::detail::writable_frame().output_alphas[i], "%s", output_label(i).c_str());
    }
}

// The text and colours one cell range must show.
struct Mark {
    // Names the mark in the failure trace, since the comparison itself runs in a shared loop.
    const char* name;
    int x, y;
    std::string text;
    // Both colours must hold for every character of the text, not just the first.
    int fg, bg;
};

void expect_marks(const std::vector<Mark>& marks) {
    for (const Mark& m : marks) {
        SCOPED_TRACE(m.name);
        // One byte of text stands for one screen column, the box characters included, so the
        // length of the string is also the width to read.
        EXPECT_EQ(screen_text(m.x, m.y, static_cast<int>(m.text.size())), m.text);
        for (int i = 0; i < static_cast<int>(m.text.size()); ++i) {
            EXPECT_EQ(fg_at(m.x + i, m.y), m.fg) << "column " << m.x + i;
            EXPECT_EQ(bg_at(m.x + i, m.y), m.bg) << "column " << m.x + i;
        }
    }
}

// The selection as the screen shows it: cursor cell and label box.
void expect_selection(int column, int row, int input, int output) {
    // The cursor and the label box are checked together because they can part: hovering changes
    // the labels and leaves the cursor alone.
    EXPECT_EQ(con::where_x(), column);
    EXPECT_EQ(con::where_y(), row);
    EXPECT_EQ(screen_text(3, 4, 8), input_label(input));
    EXPECT_EQ(screen_text(3, 5, 8), output_label(output));
}

// A row without marks, columns 14 to 78: groups of 9, 10, 10, 10, 10 and 11 inputs with five
// separators, 65 characters in all. Up to place 58 of the page, place i is at column 14 + i + (i +
// 1) / 10, so place 30 is at 14 + 30 + 3 = 47. Place 59 is at column 78.
const std::string kEmptyRow = "--------- ---------- ---------- ---------- ---------- -----------";

class CrosspointMap : public ControllerLine {
protected:
    CrosspointMap() {
        model::detail::writable_link().connected = 1;  // the link is up: takes, fires and sends go out
        fill_labels();
    }

    int run_map() {
        return term.run([] { crosspoint_map(); });
    }
};

}  // namespace

// The table is prepared so that each kind of mark appears at least once, and some next to a
// separator, where the column sums are easiest to get wrong.
TEST_F(CrosspointMap, EntryDrawsTheTabledLayout) {
    model::detail::writable_frame().outputs[0] = 0;
    // Place 9 lies just past the first separator: column 14 + 9 + 1 = 24, on row 8 for output 2.
    model::detail::writable_frame().outputs[1] = 9;     // second group's first cell
    model::detail::writable_frame().outputs[2] = 200;   // off the page: no "X"
    // The full drawing lets the inhibit win over the route, so column 47 on row 11 must show "I"
    // and no "X".
    model::detail::writable_frame().outputs[4] = 30;    // routed and inhibited
    model::detail::writable_frame().inhibits[4][30] = 1;
    model::detail::writable_frame().inhibits[3][5] = 1;
    model::detail::writable_frame().input_links[0] = 1;  // inputs 1 and 2
    // Entry n links inputs 2n + 1 and 2n + 2, so this pair sits at columns 22 and 24. The line on
    // column 23 has to remain between the two corners.
    model::detail::writable_frame().input_links[4] = 1;  // inputs 9 and 10, either side of a separator
    model::detail::writable_frame().output_links[1] = 1;  // outputs 3 and 4
    model::detail::writable_frame().qmt_ports[0][5] = 1;
    // Stale pages from an earlier visit; the checks below expect both to be 0 once the map is up.
    model::session().in_page = 120;  // entry always starts on the first pages
    model::session().out_page = 48;

    term.then([] {
        expect_marks({
            {"title", 30, 1, " DYNAMIC CROSSPOINT DISPLAY SCREEN ", 15, 1},
            {"shade row 1", 1, 1, "\xB0", 7, 1},
            {"shade row 2", 80, 2, "\xB0", 7, 1},
            {"no F9 marker yet", 79, 1, "\xB0", 7, 1},
            {"User Alphas", 2, 2, "User Alphas", 7, 1},
            {"label box corner", 2, 3, "\xDA", 7, 1},
            {"label box bottom", 2, 6, "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9", 7, 1},
            {"input label", 3, 4, "IN000001", 14, 1},
            {"output label", 3, 5, "OUT00001", 14, 1},
            {"number 0", 14, 3, "0", 7, 1},
            {"number 10", 24, 3, "10", 7, 1},
            {"number 20", 35, 3, "20", 7, 1},
            {"number 50", 68, 3, "50", 7, 1},
            {"number 60", 76, 3, "60", 7, 1},
            {"units of group 1", 14, 5, "123456789", 11, 1},
            {"units of group 2", 24, 5, "0123456789", 11, 1},
            {"units of group 6", 68, 5, "01234567890", 11, 1},
            {"first output", 5, 7, "Out 01", 15, 1},
            {"last output", 5, 22, "Out 16", 15, 1},
            {"left edge", 13, 7, "\xB3", 7, 1},
            {"right edge and shade", 79, 7, "\xB3\xB0", 7, 1},
            {"shade column 1", 1, 7, "\xB0", 7, 1},
            {"empty cells", 15, 7, "--------", 7, 1},
            {"separator", 23, 7, " ", 7, 1},
            {"routed 0", 14, 7, "X", 10, 1},
            {"routed 9", 24, 8, "X", 10, 1},
            {"inhibited", 19, 10, "I", 12, 1},
            {"routed and inhibited", 47, 11, "I", 12, 1},
            {"input link 1-2", 14, 4, "\xDA\xBF", 12, 1},
            {"input link 9", 22, 4, "\xDA", 12, 1},
            {"line over separator", 23, 4, "\xB3", 7, 1},
            {"input link 10", 24, 4, "\xBF", 12, 1},
            {"output link top", 3, 9, "\xDA", 12, 1},
            {"output link bottom", 3, 10, "\xC0", 12, 1},
            {"panel marker", 2, 12, "p", 9, 1},
            {"bottom border", 13, 23, "\xC0\xC4", 7, 1},
            {"bottom corner", 79, 23, "\xD9", 7, 1},
            {"(T)ake", 2, 24, "(T)ake", 4, 7},
            {"(I)nhibit", 15, 24, "(I)nhibit", 4, 7},
            {"TAB", 28, 24, "TAB", 4, 7},
            {"Pg Up/Dn", 40, 24, "Pg Up/Dn", 4, 7},
            {"F1", 50, 24, "F1", 4, 7},
            {"F7", 56, 24, "F7", 4, 7},
            {"arrows", 70, 24, "\x1A\x1B\x18\x19", 4, 7},
            {"ESC", 76, 24, "ESC", 4, 7},
            {"Take Xpoint", 2, 25, "Take Xpoint", 8, 7},
            {"Set Inhibit", 15, 25, "Set Inhibit", 8, 7},
            {"Input Page", 28, 25, "Input Page", 8, 7},
            {"Outs -/+", 40, 25, "Outs -/+", 8, 7},
            {"Help", 50, 25, "Help", 8, 7},
            {"Send Inhibts", 56, 25, "Send Inhibts", 8, 7},
            {"Move", 70, 25, "Move", 8, 7},
            {"Menu", 76, 25, "Menu", 8, 7},
            {"bar line row 24", 14, 24, "\xB3", 8, 7},
            {"bar line row 25", 75, 25, "\xB3", 8, 7},
        });
        // Output 3 is routed to input 201, which the first page does not cover, so its row must
        // look empty.
        EXPECT_EQ(screen_text(14, 9, 65), kEmptyRow) << "output routed off the page";
        expect_selection(14, 7, 0, 0);
        EXPECT_EQ(model::session().screen_active, screens::crosspoint_map);
        EXPECT_EQ(model::session().in_page, 0);
        EXPECT_EQ(model::session().out_page, 0);
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::normal);
    });
    // The take names output 1 and input 1, which shows that the selection behind the screen was
    // reset as well.
    term.keys("T").then([] { EXPECT_EQ(sent, take_frame(0, 0)); });
    run_map();
}

// The steps build on each other: each starts where the one before left the cursor.
TEST_F(CrosspointMap, KeysMoveTheCursorAndSelection) {
    struct Step {
        const char* name;
        std::uint8_t key;
        int repeat;
        int column, row, input, output;
    };
    const Step steps[] = {
        {"Left at the first column stays", key::left, 1, 14, 7, 0, 0},
        {"Up at the first row stays", key::up, 1, 14, 7, 0, 0},
        {"End", key::end, 1, 78, 7, 59, 0},
        {"Right at the last column stays", key::right, 1, 78, 7, 59, 0},
        {"Home", key::home, 1, 14, 7, 0, 0},
        {"Right to column 22", key::right, 8, 22, 7, 8, 0},
        {"Right skips separator 23", key::right, 1, 24, 7, 9, 0},
        {"Left skips it back", key::left, 1, 22, 7, 8, 0},
        {"Down to the last row", key::down, 15, 22, 22, 8, 15},
        {"Down at the last row stays", key::down, 1, 22, 22, 8, 15},
        {"Up", key::up, 1, 22, 21, 8, 14},
        {"Enter does nothing", key::enter, 1, 22, 21, 8, 14},
        {"a letter does nothing", 'x', 1, 22, 21, 8, 14},
    };
    // The queued lambdas refer to elements of steps, which live until run_map plays them at the
    // end. The trace is set inside the lambda for the same reason: one set in this loop would be
    // gone by then.
    for (const Step& step : steps) {
        for (int n = 0; n < step.repeat; ++n) term.key(step.key);
        term.then([&] {
            SCOPED_TRACE(step.name);
            expect_selection(step.column, step.row, step.input, step.output);
        });
    }
    // Row 21 is output index 21 - 7 = 14 and column 22 is input index 8.
    term.keys("t").then([] { EXPECT_EQ(sent, take_frame(14, 8)); });
    run_map();
}

// Pages are sixty inputs wide, but the fifth starts at index 240 and has sixteen. Keys, clicks and
// hovering must all stop at the last of them.
TEST_F(CrosspointMap, LastInputPageStopsAtInput256) {
    // Place 15 of the page: column 14 + 15 + 1 = 30, the last one in use.
    model::detail::writable_frame().inhibits[0][255] = 1;
    model::detail::writable_frame().inhibits[0][239] = 1;  // on the page before: never drawn here
    for (int n = 0; n < 4; ++n) term.key(key::tab);
    term.then([] {
        EXPECT_EQ(model::session().in_page, 240);
        // The literal is split because a hex escape takes in every hex digit that follows; joined
        // up, the 240 would become part of the character code. The units row below is split for
        // the same reason.
        EXPECT_EQ(screen_text(13, 3, 7), "\xDA" "240\xC4\xC4\xC4");
        EXPECT_EQ(screen_text(24, 3, 3), "250");
        EXPECT_EQ(screen_text(14, 5, 17), "123456789\xB3" "0123456");
        EXPECT_EQ(screen_text(31, 5, 3), "   ");
        // Sixteen inputs and one separator fill 9 + 1 + 7 = 17 columns.
        EXPECT_EQ(screen_text(14, 7, 17), "--------- ------I");
        EXPECT_EQ(screen_text(31, 7, 48), kEmptyRow.substr(17)) << "the rest of the row stays empty";
        expect_selection(14, 7, 240, 0);
    });
    term.key(key::end).then([] { expect_selection(30, 7, 255, 0); });
    term.key(key::right).then([] { expect_selection(30, 7, 255, 0); });
    // Column 31 would be input 257, so the click must leave the selection where Home put it.
    term.key(key::home).click(31, 9).then([] { expect_selection(14, 7, 240, 0); });
    term.hover(40, 9).then([] { expect_selection(14, 7, 240, 0); });
    term.click(30, 9).then([] { expect_selection(30, 9, 255, 2); });
    // Tab on the last page goes round to the first and selects its top left crosspoint.
    term.key(key::tab).then([] {
        EXPECT_EQ(model::session().in_page, 0);
        EXPECT_EQ(screen_text(14, 3, 1), "0");
        expect_selection(14, 7, 0, 0);
    });
    run_map();
}

TEST_F(CrosspointMap, PageKeysWrapAndResetTheSelection) {
    struct Step {
        const char* name;
        std::uint8_t key;
        int in_page, out_page;
        const char* first_output;
    };
    const Step steps[] = {
        {"PgUp from page 0 goes to outputs 241 to 256", key::pgup, 0, 240, "Out 241"},
        {"PgDn from there returns to outputs 1 to 16", key::pgdn, 0, 0, "Out 01"},
        {"PgDn", key::pgdn, 0, 16, "Out 17"},
        {"Tab", key::tab, 60, 16, "Out 17"},
    };
    for (const Step& step : steps) {
        // Moves off the first crosspoint before each page key, so that the reset to column 14, row
        // 7 can be seen.
        term.key(key::down).key(key::right).key(step.key).then([&] {
            SCOPED_TRACE(step.name);
            EXPECT_EQ(model::session().in_page, step.in_page);
            EXPECT_EQ(model::session().out_page, step.out_page);
            // The names are six or seven characters long, so what was read is cut to the expected
            // length before comparing.
            EXPECT_EQ(screen_text(5, 7, 7).substr(0, std::string(step.first_output).size()), step.first_output);
            // The first crosspoint of a page has the page starts themselves as its input and
            // output.
            expect_selection(14, 7, step.in_page, step.out_page);
        });
    }
    run_map();
}

TEST_F(CrosspointMap, ClickRegionsInTheirOrder) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> keys_before;
        int column, row;
        int in_page, out_page;
        int cursor_x, cursor_y, input, output;
        std::size_t bytes_sent;
    };
    // A case gives the keys pressed first, the point clicked, then the pages, cursor, selection
    // and number of bytes expected; 7 is the length of one take. In the case on another page, Tab
    // and two PgDn lead to 60 and 32. Column 35 is place 19 and row 9 is place 2, so the selection
    // is input 60 + 19 = 79 and output 32 + 2 = 34.
    const std::vector<Case> cases = {
        {"Take Xpoint", {}, 5, 25, 0, 0, 14, 7, 0, 0, 7},
        {"Take Xpoint at column 13", {}, 13, 24, 0, 0, 14, 7, 0, 0, 7},
        {"bar line at column 14", {}, 14, 24, 0, 0, 14, 7, 0, 0, 0},
        {"Input Page", {}, 30, 25, 60, 0, 14, 7, 60, 0, 0},
        {"Outs: column 44 pages back", {}, 44, 24, 0, 240, 14, 7, 0, 240, 0},
        {"-/+: column 45 pages forward", {}, 45, 24, 0, 16, 14, 7, 0, 16, 0},
        {"Send Inhibts", {}, 60, 25, 0, 0, 14, 7, 0, 0, 256 * 69},
        {"bar line at column 69", {}, 69, 24, 0, 0, 14, 7, 0, 0, 0},
        {"Move", {}, 72, 25, 0, 0, 14, 7, 0, 0, 0},
        {"input numbers row 4", {}, 40, 4, 60, 0, 14, 7, 60, 0, 0},
        {"input numbers row 5", {}, 78, 5, 60, 0, 14, 7, 60, 0, 0},
        {"grid head top row", {}, 40, 3, 0, 0, 14, 7, 0, 0, 0},
        {"label box", {}, 5, 4, 0, 0, 14, 7, 0, 0, 0},
        {"output names, upper half", {}, 5, 14, 0, 240, 14, 7, 0, 240, 0},
        {"output names, lower half", {}, 11, 15, 0, 16, 14, 7, 0, 16, 0},
        {"column 12 beside the output names", {}, 12, 15, 0, 0, 14, 7, 0, 0, 0},
        {"grid cell on another page", {key::tab, key::pgdn, key::pgdn}, 35, 9, 60, 32, 35, 9, 79, 34, 0},
        {"grid cell at column 78", {}, 78, 22, 0, 0, 78, 22, 59, 15, 0},
        {"separator column 34", {}, 34, 9, 0, 0, 14, 7, 0, 0, 0},
        {"bottom border", {}, 40, 23, 0, 0, 14, 7, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from fresh tables, so that no page or route carries over. The link
        // flag and the labels are set again after the reset because the checks depend on them.
        reset_system_tables();
        model::detail::writable_link().connected = 1;
        fill_labels();
        sent.clear();
        // A backend per case gives each one a script of its own, played before the next case
        // begins.
        platform::TestBackend local;
        for (std::uint8_t k : c.keys_before) local.key(k);
        // Drops whatever the preparing keys sent, so that bytes_sent counts the click alone.
        local.then([] { sent.clear(); });
        local.click(c.column, c.row).then([&] {
            EXPECT_EQ(model::session().in_page, c.in_page);
            EXPECT_EQ(model::session().out_page, c.out_page);
            expect_selection(c.cursor_x, c.cursor_y, c.input, c.output);
            EXPECT_EQ(sent.size(), c.bytes_sent);
            EXPECT_EQ(model::session().screen_active, screens::crosspoint_map);
        });
        // A take shows which crosspoint is selected.
        local.keys("T").then([&] {
            // Keeps end() - 7 inside the vector. Only the last seven bytes are compared, as the
            // click itself may have sent some before them.
            ASSERT_GE(sent.size(), 7u);
            EXPECT_EQ(std::vector<std::uint8_t>(sent.end() - 7, sent.end()), take_frame(c.output, c.input));
        });
        local.run([] { crosspoint_map(); });
    }
}

TEST_F(CrosspointMap, SetInhibitAndMenuButtons) {
    // Routes output 1 off the page, so that its first cell shows "-" and not "X" once the inhibit
    // is cleared.
    model::detail::writable_frame().outputs[0] = 100;
    term.click(20, 24).then([] {
        EXPECT_EQ(model::frame().inhibits[0][0], 1);
        EXPECT_EQ(screen_text(14, 7, 1), "I");
        EXPECT_EQ(fg_at(14, 7), 12);
        expect_selection(14, 7, 0, 0);
    });
    // The same command clears an inhibit that is set, so the button and the key together test both
    // directions.
    term.keys("i").then([] {
        EXPECT_EQ(model::frame().inhibits[0][0], 0);
        EXPECT_EQ(screen_text(14, 7, 1), "-");
    });
    // Becomes true only if crosspoint_map returns by itself; a script that ended inside the map
    // would leave it false.
    bool left = false;
    term.click(78, 25);
    term.run([&] {
        crosspoint_map();
        left = true;
    });
    EXPECT_TRUE(left);
    EXPECT_EQ(model::session().screen_active, screens::main_menu);
}

TEST_F(CrosspointMap, HoverShowsLabelsWithoutMovingTheSelection) {
    term.key(key::right).key(key::down);
    term.hover(34, 12).then([] { expect_selection(15, 8, 1, 1); });  // a separator shows nothing
    // Column 40 is place 24, as 14 + 24 + 2 = 40, and row 12 is place 5. The labels follow the
    // mouse while the cursor stays on the selection.
    term.hover(40, 12).then([] {
        EXPECT_EQ(con::where_x(), 15);
        EXPECT_EQ(con::where_y(), 8);
        EXPECT_EQ(screen_text(3, 4, 8), input_label(24));
        EXPECT_EQ(screen_text(3, 5, 8), output_label(5));
        EXPECT_EQ(fg_at(3, 4), 14);
        EXPECT_EQ(bg_at(3, 4), 1);
    });
    term.hover(40, 23).then([] { EXPECT_EQ(screen_text(3, 4, 8), input_label(24)); });  // outside the grid
    // A take must use the selected crosspoint and not the one under the mouse, whose labels are
    // still in the box.
    term.keys("T").then([] { EXPECT_EQ(sent, take_frame(1, 1)); });
    // The next move by key brings the labels back to the selection.
    term.key(key::left).then([] { expect_selection(14, 8, 0, 1); });
    run_map();
}

// The two ways of drawing differ on a crosspoint that is both routed and inhibited. A full page
// shows the inhibit, but redrawing one row after a take shows the route.
TEST_F(CrosspointMap, RoutedInhibitedShowsIOnFullRedrawAndXOnRowRedraw) {
    model::detail::writable_frame().outputs[4] = 30;
    model::detail::writable_frame().inhibits[4][30] = 1;
    model::detail::writable_frame().inhibits[4][31] = 1;
    model::detail::writable_frame().inhibits[4][255] = 1;
    term.key(key::down).then([] {
        EXPECT_EQ(screen_text(47, 11, 2), "II");
        draw_take_row(4, 30);  // as the take handler redraws a reported take
        // The 33 characters before column 47 stay empty, then come the "X" and the "I" of the next
        // input, and the rest starts at offset 35.
        EXPECT_EQ(screen_text(14, 11, 65), kEmptyRow.substr(0, 33) + "XI" + kEmptyRow.substr(35));
        EXPECT_EQ(fg_at(47, 11), 10);
        EXPECT_EQ(fg_at(48, 11), 12);
        EXPECT_EQ(bg_at(47, 11), 1);
        EXPECT_EQ(fg_at(20, 11), 7);
        EXPECT_EQ(con::where_x(), 14) << "the cursor is put back";
        EXPECT_EQ(con::where_y(), 8);

        const con::Screen before = con::screen();
        // Output 21 is not among the sixteen shown, so the call may not touch a cell.
        draw_take_row(20, 3);  // an output on another page
        EXPECT_TRUE(con::screen().cells == before.cells);
    });
    term.key(key::pgdn).key(key::pgup).then([] { EXPECT_EQ(screen_text(47, 11, 2), "II"); });
    for (int n = 0; n < 4; ++n) term.key(key::tab);
    term.then([] {
        // The table still says input index 30, so this "X" comes from the argument. Place 10 of
        // the page is column 14 + 10 + 1 = 25, and the inhibit on input 256 must survive the
        // redraw.
        draw_take_row(4, 250);
        EXPECT_EQ(screen_text(14, 11, 65), "--------- -X----I" + kEmptyRow.substr(17));
        draw_take_row(4, 30);  // routed off the page: no "X"
        EXPECT_EQ(screen_text(14, 11, 65), "--------- ------I" + kEmptyRow.substr(17));
    });
    run_map();
}

namespace {
// A receive pump that, once armed, changes the routing and redraws the
// grid as the map handler does while the map is up.
bool map_arrives = false;
// Acts once for each time it is armed: it clears the flag, changes the route, and returns 1.
// Otherwise it returns 0, for nothing received.
std::int16_t pump_with_map() {
    if (!map_arrives) return 0;
    map_arrives = false;
    model::detail::writable_frame().outputs[0] = 5;
    if (model::session().screen_active == screens::crosspoint_map) put_crosspoints();
    return 1;
}
// Reports an equipment report (2) once while the help viewer is up.
std::int16_t pump_with_report() {
    // Stays armed until the help is up, so the report cannot arrive while the map is still on the
    // screen. Unlike the pump above it draws nothing itself, which leaves the redraw to the map
    // when the help closes.
    if (model::session().screen_active != screens::help_viewer || !map_arrives) return 0;
    map_arrives = false;
    model::detail::writable_frame().outputs[0] = 5;
    return 2;
}
}  // namespace

TEST_F(CrosspointMap, ReceivedMapRedrawKeepsTheSelection) {
    // Declared before the script runs so that it lives through the whole of run_map.
    ScriptedLoopWork work;
    work.pump = pump_with_map;
    term.key(key::right).key(key::right).key(key::right).key(key::down).key(key::down);
    // Arming is a step of the script, so the route changes only after the cursor has moved. The
    // idle step gives the loop a chance to call the pump.
    term.then([] { map_arrives = true; }).idle(1).then([] {
        // Input index 5 is at column 14 + 5 = 19, the sixth character read.
        EXPECT_EQ(screen_text(14, 7, 6), "-----X");
        expect_selection(17, 9, 3, 2);
    });
    run_map();
}

TEST_F(CrosspointMap, HelpComesBackToTheSelection) {
    ScriptedLoopWork work;
    term.key(key::down).key(key::right);
    con::Screen before;
    term.then([&] { before = con::screen(); });
    term.key(key::f1).then([] { EXPECT_EQ(screen_text(18, 3, 30), "TMR System Control Help Screen"); });
    term.key(key::esc).then([&] {
        // Compares every cell, so anything the help left behind would show.
        EXPECT_TRUE(con::screen().cells == before.cells);
        expect_selection(15, 8, 1, 1);
        EXPECT_EQ(model::session().screen_active, screens::crosspoint_map);
    });
    // An equipment report while the help is up redraws the grid afterwards.
    term.then([&] {
        // The pump is set halfway through the script; the first visit to the help has to pass
        // without any report.
        work.pump = pump_with_report;
        map_arrives = true;
    });
    term.key(key::f1).idle(1).key(key::esc).then([] {
        EXPECT_EQ(screen_text(14, 7, 6), "-----X");
        expect_selection(15, 8, 1, 1);
    });
    run_map();
}

TEST_F(CrosspointMap, MissingHelpFileShowsTheErrorAndTheScreenComesBack) {
    // With no directory to search, the help file cannot be found.
    platform::set_data_directories({});
    term.key(key::down);
    con::Screen before;
    term.then([&] { before = con::screen(); });
    term.key(key::f1).then([] {
        EXPECT_EQ(screen_text(54, 14, 13), "   FILE ERROR");
        EXPECT_EQ(screen_text(45, 15, 29), " Unable To Open TMR Help File");
    });
    term.key(key::esc).then([&] {
        EXPECT_TRUE(con::screen().cells == before.cells);
        expect_selection(14, 8, 0, 1);
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::normal);
    });
    // The Help field of the legend must lead to the same error box as F1.
    term.click(52, 25).then([] { EXPECT_EQ(screen_text(54, 14, 13), "   FILE ERROR"); });
    term.key(key::esc).then([&] { EXPECT_TRUE(con::screen().cells == before.cells); });
    run_map();
}

TEST_F(CrosspointMap, F9AndF10MarkerLeavesTheCursor) {
    term.key(key::right).key(key::f9).then([] {
        EXPECT_EQ(screen_text(79, 1, 1), "*");
        EXPECT_EQ(fg_at(79, 1), 4);
        EXPECT_EQ(bg_at(79, 1), 1);
        expect_selection(15, 7, 1, 0);
    });
    // F10 writes a blank in the marker's colours. It does not bring back the shade character that
    // stood there on entry.
    term.key(key::f10).then([] {
        EXPECT_EQ(screen_text(79, 1, 1), " ");
        EXPECT_EQ(fg_at(79, 1), 4);
        EXPECT_EQ(bg_at(79, 1), 1);
        expect_selection(15, 7, 1, 0);
    });
    run_map();
}

TEST_F(CrosspointMap, PanelMarkersRedrawOnlyWhileTheMapIsUp) {
    model::detail::writable_frame().qmt_ports[0][3] = 2;  // any non-zero entry marks a panel on a report
    // Drawing the map leaves an entry of 2 unmarked, although the layout test gets its "p" from a
    // 1. The marker appears here once show_qmtprts_xy is called.
    term.then([] {
        EXPECT_EQ(screen_text(2, 10, 1), " ");
        show_qmtprts_xy();
        EXPECT_EQ(screen_text(2, 10, 1), "p");
        EXPECT_EQ(fg_at(2, 10), 9);
        expect_selection(14, 7, 0, 0);
    });
    term.key(key::esc);
    run_map();
    // Called after the map has been left, with a new entry set. Without its check of the active
    // screen the function would write a "p" over the menu's shaded background.
    model::detail::writable_frame().qmt_ports[0][4] = 1;
    show_qmtprts_xy();
    EXPECT_EQ(screen_text(2, 11, 1), "\xB0") << "the main menu is left alone";
}

// Leaving must finish crosspoint_map itself and also draw the main menu, with item 1 highlighted
// in blue and item 2 in the plain grey.
TEST_F(CrosspointMap, EscReturnsToTheMainMenu) {
    bool left = false;
    term.key(key::esc);
    term.run([&] {
        crosspoint_map();
        left = true;
    });
    EXPECT_TRUE(left);
    EXPECT_EQ(model::session().screen_active, screens::main_menu);
    EXPECT_EQ(model::session().menu, 1);
    EXPECT_EQ(screen_text(22, 9, 31), "Edit Input Alpha Labels & Links");
    EXPECT_EQ(bg_at(22, 9), 1);
    EXPECT_EQ(bg_at(22, 10), 7);
}
