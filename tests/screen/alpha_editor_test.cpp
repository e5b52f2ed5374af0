// The alpha editor on the virtual screen: its layout, the page model, the
// keys and the mouse fields, and the notes panel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "alphas/alpha_editor.h"
#include "alphas/channel_notes.h"
#include "app/tmrterm.h"
#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "serial/wire.h"
#include "support/controller_line.h"
#include "support/test_support.h"
#include "ui/menu_screen.h"
#include "ui/screen_kit.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;
namespace key = platform::key;

namespace {


// Index 0 gives "LBL001  " and index 255 gives "LBL256  ". The two trailing spaces fill the eight
// label columns exactly, so a test can compare all eight cells on screen.
std::string label_of(int index) {
    char text[16];
    std::snprintf(text, sizeof text, "LBL%03d  ", index + 1);
    return text;
}

// The whole field is zeroed before the copy, so a short text such as "OUT" is followed by NULs and
// nothing of an earlier label survives. Text beyond kLabelChars is cut.
void set_label(Label& label, const std::string& text) {
    std::memset(label, 0, sizeof label);
    std::memcpy(label, text.data(), std::min<std::size_t>(text.size(), kLabelChars));
}

// The selection as the screen shows it: the label the cursor stands in,
// which must be the highlighted cell of its row.
int selected_on_screen() {
    // The column tells which half of the row is selected, and a cursor outside the eight left
    // label columns is taken to be in the right half. The label number is then read from that
    // half's number column. The screen counts from 1 and the tables from 0, hence the final - 1.
    const int x = con::where_x(), y = con::where_y();
    const bool left = x >= kAlphaLeftLabelColumn && x < kAlphaLeftLabelColumn + 8;
    const int number_column = left ? 4 : 26;
    EXPECT_EQ(bg_at(number_column, y), con::LIGHTGRAY) << "the selected cell is highlighted";
    return std::stoi(screen_text(number_column, y, 3)) - 1;
}

// The first label of the pair on row 5.
int row5_pair() { return std::stoi(screen_text(4, 5, 3)) - 1; }

// Puts End in front, so a case starts from the last page with label 222 on row 5. From there 16
// Downs reach 254 on row 21, and a 17th has nowhere to go.
std::vector<int> with_end(std::vector<int> keys) {
    keys.insert(keys.begin(), key::end);
    return keys;
}
// Puts Tab in front, which moves to the other label of the pair. In with_end(with_tab(...)) the
// outer call's key is pressed first: End selects 222, Tab 223, and 16 Downs then reach 255.
std::vector<int> with_tab(std::vector<int> keys) {
    keys.insert(keys.begin(), key::tab);
    return keys;
}

// Where the editor should stand: the selected label and the first label of the top pair, both
// counted from 0, and the screen row. The three must agree, since each row holds one pair: label
// 240 with 222 at the top is (240 - 222) / 2 = 9 rows below row 5, so row 14.
struct Selection {
    int alpha, row, row5;
};

// Even labels stand in the left half and odd ones in the right. `chars` is the edit position
// within the label, which moves the cursor that many columns from the label's start.
void expect_selection(const Selection& s, int chars = 0) {
    EXPECT_EQ(selected_on_screen(), s.alpha);
    EXPECT_EQ(con::where_y(), s.row);
    EXPECT_EQ(row5_pair(), s.row5);
    EXPECT_EQ(con::where_x(), (s.alpha % 2 == 0 ? kAlphaLeftLabelColumn : kAlphaRightLabelColumn) + chars);
}

class AlphaEditor : public ControllerLine {
protected:
    AlphaEditor() {
        for (int k = 0; k < kChannels; ++k) set_label(model::detail::writable_frame().input_alphas[k], label_of(k));
        for (int k = 0; k < kChannels; ++k) set_label(model::detail::writable_frame().output_alphas[k], "OUT");
    }

    int run_inputs() {
        return term.run([] { edit_alphas(model::frame().input_links, model::frame().input_alphas, 0); });
    }
    void keys(int code, int times = 1) {
        for (int n = 0; n < times; ++n) term.key(static_cast<std::uint8_t>(code));
    }
};

}  // namespace

TEST_F(AlphaEditor, EntryDrawsTheScreen) {
    model::detail::writable_frame().input_links[0] = 1;
    std::strcpy(model::detail::writable_frame().input_chan_notes[0], "Studio A camera 1, long lens");
    term.then([] {
        EXPECT_EQ(model::session().screen_active, screens::alpha_editor);
        EXPECT_EQ(screen_text(1, 1, 1), "\xB0");
        EXPECT_EQ(fg_at(1, 1), con::BLUE);
        EXPECT_EQ(bg_at(1, 1), con::LIGHTGRAY);
        EXPECT_EQ(screen_text(2, 2, 1), "\xC9");
        EXPECT_EQ(screen_text(41, 22, 1), "\xBC");
        for (int column : {8, 19, 24, 30}) EXPECT_EQ(screen_text(column, 10, 1), "\xB3") << column;
        EXPECT_EQ(screen_text(42, 3, 2), "\xB1\xB1");
        EXPECT_EQ(screen_text(4, 23, 40), std::string(40, '\xB1'));
        EXPECT_EQ(screen_text(48, 3, 25), " EDIT INPUT ALPHA LABELS ");
        EXPECT_EQ(bg_at(48, 3), con::BLACK);
        // Row 5: label 0 highlighted, its pair linked.
        EXPECT_EQ(screen_text(4, 5, 2), "01");
        EXPECT_EQ(screen_text(10, 5, 8), "LBL001  ");
        EXPECT_EQ(fg_at(10, 5), con::BLUE);
        EXPECT_EQ(bg_at(3, 5), con::LIGHTGRAY);
        EXPECT_EQ(bg_at(18, 5), con::LIGHTGRAY);
        EXPECT_EQ(screen_text(20, 5, 4), "<-->");
        EXPECT_EQ(fg_at(20, 5), con::LIGHTRED);
        EXPECT_EQ(screen_text(26, 5, 2), "02");
        EXPECT_EQ(fg_at(26, 5), con::YELLOW);
        EXPECT_EQ(fg_at(32, 5), con::WHITE);
        EXPECT_EQ(bg_at(32, 5), con::BLUE);
        EXPECT_EQ(screen_text(20, 6, 4), "    ");
        EXPECT_EQ(screen_text(26, 21, 2), "34");
        // The notes panel shows label 0's note.
        EXPECT_EQ(screen_text(51, 6, 22), "SELECTED CHANNEL NOTES");
        EXPECT_EQ(screen_text(49, 7, 26), "Studio A camera 1, long le");
        EXPECT_EQ(screen_text(49, 8, 2), "ns");
        EXPECT_EQ(fg_at(49, 7), con::YELLOW);
        EXPECT_EQ(screen_text(50, 13, 8), "FILENAME");
        EXPECT_EQ(screen_text(59, 13, 1), "[");
        EXPECT_EQ(screen_text(72, 13, 1), "]");
        EXPECT_EQ(screen_text(50, 15, 28), std::string(28, '\xB1'));
        // The legend.
        EXPECT_EQ(screen_text(2, 24, 7), "CTL TAB");
        EXPECT_EQ(fg_at(2, 24), con::RED);
        EXPECT_EQ(screen_text(75, 25, 4), "Menu");
        EXPECT_EQ(fg_at(75, 25), con::DARKGRAY);
        EXPECT_EQ(screen_text(67, 25, 1), "\xB3");
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::normal);
        expect_selection({0, 5, 0});
    });
    run_inputs();
}

TEST_F(AlphaEditor, OutputsHaveTheirOwnTitleAndTables) {
    std::strcpy(model::detail::writable_frame().output_chan_notes[0], "PGM feed");
    term.then([] {
        EXPECT_EQ(screen_text(48, 3, 26), " EDIT OUTPUT ALPHA LABELS ");
        EXPECT_EQ(screen_text(10, 5, 8), std::string("OUT\0\0\0\0\0", 8));
        EXPECT_EQ(screen_text(49, 7, 8), "PGM feed");
    });
    term.run([] { edit_alphas(model::frame().output_links, model::frame().output_alphas, 1); });
}

TEST_F(AlphaEditor, Navigation) {
    set_label(model::detail::writable_frame().input_alphas[5], "FINDME");
    set_label(model::detail::writable_frame().input_alphas[240], "LAST ONE");
    struct Case {
        const char* name;
        std::vector<int> keys;
        std::string search;  // typed after the keys, when given
        Selection after;
    } cases[] = {
        {"Down moves a row", {key::down}, "", {2, 6, 0}},
        {"Down scrolls at the bottom", std::vector<int>(17, key::down), "", {34, 21, 2}},
        {"Down on 254 does nothing", with_end(std::vector<int>(17, key::down)), "", {254, 21, 222}},
        {"Down on 255 does nothing", with_end(with_tab(std::vector<int>(17, key::down))), "", {255, 21, 222}},
        {"Up on 0", {key::up}, "", {0, 5, 0}},
        {"Up on 1", {key::tab, key::up}, "", {1, 5, 0}},
        {"Up at the top row redraws from there", {key::pgdn, key::up}, "", {30, 5, 30}},
        {"PgDn", {key::pgdn}, "", {32, 5, 32}},
        {"PgDn from the middle of a page", {key::down, key::down, key::pgdn}, "", {32, 5, 32}},
        {"PgDn on the last page", {key::end, key::pgdn}, "", {222, 5, 222}},
        {"PgDn from 223", {key::end, key::tab, key::pgdn}, "", {222, 5, 222}},
        {"PgUp on the first page", {key::down, key::tab, key::pgup}, "", {0, 5, 0}},
        {"PgUp from the third page", {key::pgdn, key::pgdn, key::down, key::pgup}, "", {32, 5, 32}},
        {"Home", {key::pgdn, key::pgdn, key::home}, "", {0, 5, 0}},
        {"End", {key::end}, "", {222, 5, 222}},
        {"Tab and back", {key::tab, key::tab, key::tab}, "", {1, 5, 0}},
        {"search hit at 5", {}, "find", {5, 5, 4}},
        {"search hit at 240", {}, "last", {240, 14, 222}},
        {"search without a hit", {key::down}, "nothing", {2, 6, 0}},
        {"empty search finds label 0", {key::down}, "", {0, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TestBackend local;
        for (int k : c.keys) local.key(static_cast<std::uint8_t>(k));
        const bool searching = c.search != "" || std::string(c.name) == "empty search finds label 0";
        if (searching) local.key(key::f8).keys(c.search).key(key::enter);
        local.then([&] { expect_selection(c.after); });
        local.run([] { edit_alphas(model::frame().input_links, model::frame().input_alphas, 0); });
    }
}

TEST_F(AlphaEditor, SearchBoxAndRows) {
    set_label(model::detail::writable_frame().input_alphas[240], "LAST ONE");
    term.key(key::f8)
        .then([] {
            EXPECT_EQ(screen_text(52, 17, 19), "ENTER SEARCH STRING");
            EXPECT_EQ(fg_at(52, 17), con::WHITE);
            EXPECT_EQ(screen_text(47, 18, 7), "STRING:");
            EXPECT_EQ(screen_text(45, 19, 7), "<Enter>");
            EXPECT_EQ(fg_at(45, 19), con::BLUE);
            EXPECT_EQ(screen_text(53, 19, 10), "to Search ");
            EXPECT_EQ(bg_at(54, 18), con::LIGHTGRAY);
            EXPECT_EQ(bg_at(76, 18), con::LIGHTGRAY);
            EXPECT_EQ(con::where_x(), 55);
            EXPECT_EQ(con::where_y(), 18);
        })
        .keys("lax")
        .key(key::left)  // Left erases
        .keys("s\r")
        .then([] {
            EXPECT_EQ(screen_text(47, 18, 7), std::string(7, '\xB0')) << "the box is gone";
            // The last page from top 223: rows 5 to 21 show pairs 222 to 254.
            EXPECT_EQ(screen_text(4, 5, 3), "223");
            EXPECT_EQ(screen_text(26, 21, 3), "256");
            expect_selection({240, 14, 222});
        });
    run_inputs();
}

TEST_F(AlphaEditor, EditingALabel) {
    struct Case {
        const char* name;
        std::string start;
        std::vector<int> keys;
        std::string label;
        int chars;
    } cases[] = {
        {"nine characters", "LBL001  ", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'}, "ABCDEFGI", 7},
        {"two characters", "LBL001  ", {'x', 'y'}, "xyL001  ", 2},
        {"Backspace at 3", "ABCDEFGH", {key::right, key::right, key::right, key::backspace}, "ABDEFGH ", 2},
        {"Del at 3", "ABCDEFGH", {key::right, key::right, key::right, key::del}, "ABCEFGH ", 3},
        {"Backspace at 0", "ABCDEFGH", {key::backspace}, "ABCDEFGH", 0},
        {"Del at 7", "ABCDEFGH", std::vector<int>{key::right, key::right, key::right, key::right, key::right,
                                                  key::right, key::right, key::right, key::del},
         "ABCDEFG ", 7},
        {"Left at 0", "ABCDEFGH", {key::left, 'z'}, "zBCDEFGH", 1},
        {"codes 20, 128 and 255 do nothing", "ABCDEFGH", {20, 128, 255, key::f3, key::f10, key::enter}, "ABCDEFGH", 0},
        {"codes 21 and 127 are typed", "ABCDEFGH", {21, 127}, "\x15\x7F" "CDEFGH", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_label(model::detail::writable_frame().input_alphas[0], c.start);
        platform::TestBackend local;
        for (int k : c.keys) local.key(static_cast<std::uint8_t>(k));
        local.then([&] {
            EXPECT_EQ(std::string(model::frame().input_alphas[0], 8), c.label);
            EXPECT_EQ(model::frame().input_alphas[0][8], '\0');
            EXPECT_EQ(screen_text(10, 5, 8), c.label) << "the screen shows the label as stored";
            EXPECT_EQ(fg_at(10, 5), con::BLUE);
            EXPECT_EQ(bg_at(17, 5), con::LIGHTGRAY);
            EXPECT_EQ(con::where_x(), kAlphaLeftLabelColumn + c.chars);
            EXPECT_EQ(con::where_y(), 5);
        });
        local.run([] { edit_alphas(model::frame().input_links, model::frame().input_alphas, 0); });
    }
}

TEST_F(AlphaEditor, CodeZeroFlipsTheLinkOfTheSelectedPair) {
    model::detail::writable_frame().input_links[1] = 5;  // any non-zero byte shows linked
    keys(key::down);
    term.then([] { EXPECT_EQ(screen_text(20, 6, 4), "<-->"); });
    keys(key::right);
    keys(key::ctrl_tab);
    term.then([] {
        EXPECT_EQ(model::frame().input_links[1], 0);
        EXPECT_EQ(screen_text(20, 6, 4), "    ");
        EXPECT_EQ(con::where_x(), kAlphaLeftLabelColumn) << "the edit position goes back to 0";
    });
    keys(key::tab);
    keys(key::ctrl_tab);
    term.then([] {
        EXPECT_EQ(model::frame().input_links[1], 1);
        EXPECT_EQ(screen_text(20, 6, 4), "<-->");
        expect_selection({3, 6, 0});
    });
    run_inputs();
}

TEST_F(AlphaEditor, MouseFields) {
    const std::filesystem::path report = std::filesystem::current_path() / "report.txt";
    platform::set_printer("file:" + report.string());
    struct Case {
        const char* name;
        int column, row;
        std::function<void(platform::TestBackend&)> check;  // may script more input
        std::vector<int> before = {};
    } cases[] = {
        {"heading: previous page", 10, 3, [](auto&) { expect_selection({32, 5, 32}); }, {key::pgdn, key::pgdn}},
        {"bottom edge: next page", 10, 22, [](auto&) { expect_selection({32, 5, 32}); }},
        {"left label of row 8", 15, 8, [](auto&) { expect_selection({6, 8, 0}); }},
        {"right label of row 8", 40, 8, [](auto&) { expect_selection({7, 8, 0}); }},
        {"divider column 19 is the left label", 19, 9, [](auto&) { expect_selection({8, 9, 0}); }},
        {"link column of row 8", 21, 8,
         [](auto&) {
             expect_selection({6, 8, 0});
             EXPECT_EQ(model::frame().input_links[3], 1);
             EXPECT_EQ(screen_text(20, 8, 4), "<-->");
         }},
        {"Send", 55, 25, [](auto&) { EXPECT_EQ(sent.size(), 2601u); }},
        {"Help", 20, 24,
         [](platform::TestBackend& t) {
             EXPECT_EQ(model::session().screen_active, screens::help_viewer);
             t.key(key::esc).then([] { EXPECT_EQ(model::session().screen_active, screens::alpha_editor); });
         }},
        {"notes panel", 60, 10,
         [](platform::TestBackend& t) {
             t.keys("Cam\r").then([] { EXPECT_STREQ(model::frame().input_chan_notes[0], "Cam"); });
         }},
        {"Notes", 27, 25,
         [](platform::TestBackend& t) {
             t.keys("X\r").then([] { EXPECT_STREQ(model::frame().input_chan_notes[0], "X"); });
         }},
        {"L-R Ch", 12, 24, [](auto&) { expect_selection({1, 5, 0}); }},
        {"Search", 62, 24,
         [](platform::TestBackend& t) {
             EXPECT_EQ(screen_text(52, 17, 19), "ENTER SEARCH STRING");
             t.keys("lbl004\r").then([] { expect_selection({3, 5, 2}); });
         }},
        {"Load", 48, 25,
         [](platform::TestBackend& t) {
             EXPECT_EQ(screen_text(54, 17, 15), "LOAD ALPHA FILE");
             t.key(key::esc);
         }},
        {"Save", 41, 24,
         [](platform::TestBackend& t) {
             EXPECT_EQ(screen_text(54, 17, 15), "SAVE ALPHA FILE");
             t.key(key::esc);
         }},
        {"Print", 34, 24, [&](auto&) { EXPECT_TRUE(std::filesystem::exists(report)); }},
        {"Link", 1, 25, [](auto&) { EXPECT_EQ(model::frame().input_links[0], 1); }},
        {"SndLnk", 73, 24, [](auto&) { EXPECT_EQ(sent.size(), 35u); }},
        {"Menu", 80, 25, [](auto&) { EXPECT_EQ(model::session().screen_active, screens::main_menu); }},
        {"nothing between the cells", 24, 8, [](auto&) { expect_selection({0, 5, 0}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_system_tables();
        for (int k = 0; k < kChannels; ++k) set_label(model::detail::writable_frame().input_alphas[k], label_of(k));
        std::filesystem::remove(report);
        sent.clear();
        platform::TestBackend local;
        for (int k : c.before) local.key(static_cast<std::uint8_t>(k));
        local.click(c.column, c.row).then([&] { c.check(local); });
        // Waiting on after the editor, so a check still runs once "Menu" has left it.
        local.run([] {
            edit_alphas(model::frame().input_links, model::frame().input_alphas, 0);
            for (;;) platform::wait_for_event();
        });
    }
    platform::set_printer("");
}

TEST_F(AlphaEditor, MainMenuItemsOneAndTwoOpenIt) {
    const std::string inputs = " EDIT INPUT ALPHA LABELS ", outputs = " EDIT OUTPUT ALPHA LABELS ";
    struct Case {
        const char* name;
        std::function<void(platform::TestBackend&)> open;
        const std::string& title;
    } cases[] = {
        {"key 1", [](auto& t) { t.keys("1"); }, inputs},
        {"key 2", [](auto& t) { t.keys("2"); }, outputs},
        {"Enter on item 2", [](auto& t) { t.key(key::down).key(key::enter); }, outputs},
        {"click on item 1", [](auto& t) { t.click(30, 9); }, inputs},
        {"click on item 2", [](auto& t) { t.click(30, 10); }, outputs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TestBackend local;
        c.open(local);
        local.then([&] {
            EXPECT_EQ(model::session().screen_active, screens::alpha_editor);
            EXPECT_EQ(screen_text(48, 3, static_cast<int>(c.title.size())), c.title);
        });
        local.key(key::esc).then([] {
            EXPECT_EQ(model::session().screen_active, screens::main_menu);
            EXPECT_EQ(bg_at(30, 9), con::BLUE) << "a fresh menu: item 1 highlighted";
        });
        local.run([] {
            menu_screen();
            main_loop();
        });
    }
}

TEST_F(AlphaEditor, EscLeavesForAFreshMenu) {
    keys(key::down);
    keys(key::esc);
    EXPECT_EQ(run_inputs(), -1);
    EXPECT_EQ(model::session().screen_active, screens::main_menu);
    EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::hidden);
    EXPECT_EQ(screen_text(22, 9, 31), "Edit Input Alpha Labels & Links");
}

TEST_F(AlphaEditor, F7SendsAndF9SendsTheLinks) {
    keys(key::f7);
    term.then([] { EXPECT_EQ(sent.size(), 2601u); });
    keys(key::f9);
    term.then([] {
        // `sent` keeps growing through the test, so the link message starts at index 2601, right
        // behind the labels, and its first byte is the code of the input link map.
        EXPECT_EQ(sent.size(), 2601u + 35u);
        EXPECT_EQ(sent[2601], wire::input_link_map);
        expect_selection({0, 5, 0});
    });
    run_inputs();
}

TEST_F(AlphaEditor, NotesPanelFollowsTheSelection) {
    std::strcpy(model::detail::writable_frame().input_chan_notes[1], "right one");
    std::strcpy(model::detail::writable_frame().input_chan_notes[2], "below");
    keys(key::tab);
    term.then([] { EXPECT_EQ(screen_text(49, 7, 10), "right one "); });
    keys(key::down);
    term.then([] { EXPECT_EQ(screen_text(49, 7, 10), std::string(10, ' ')); });
    term.click(15, 6).then([] { EXPECT_EQ(screen_text(49, 7, 10), "below     "); });
    run_inputs();
}

// ---- Notes -------------------------------------------------------------------------

class ChannelNotes : public TerminalTest {
protected:
    // Runs the note editor alone, at the place the panel has in the alpha editor (column 49, row
    // 7) and on the input notes.
    void edit(int alpha = 0) {
        std::int16_t a = static_cast<std::int16_t>(alpha);
        term.run([&] { edit_channel_info(49, 7, a, 0); });
    }
};

TEST_F(ChannelNotes, AtMost128Characters) {
    const std::string full(128, 'n');
    term.keys(full).keys("X").then([] {
        EXPECT_EQ(screen_text(49, 10, 26), std::string(26, 'n'));
        EXPECT_EQ(screen_text(49, 11, 26), std::string(24, 'n') + "  ") << "the 129th is not shown";
    });
    term.key(key::enter);
    edit();
    EXPECT_EQ(std::string(model::frame().input_chan_notes[0]), full);
}

TEST_F(ChannelNotes, BackspaceAcrossTheRowBoundary) {
    const std::string row(26, 'a');
    // The cursor in screen coordinates: inside the note window where_x is the window's.
    term.keys(row).then([] {
        EXPECT_EQ(con::screen().cursor_x, 49);
        EXPECT_EQ(con::screen().cursor_y, 8) << "after 26 characters the cursor starts row 2";
    });
    term.key(key::backspace).then([] {
        EXPECT_EQ(screen_text(74, 7, 1), " ");
        EXPECT_EQ(con::screen().cursor_x, 74);
        EXPECT_EQ(con::screen().cursor_y, 7);
    });
    term.key(key::backspace).then([] {
        EXPECT_EQ(screen_text(73, 7, 2), "  ");
        EXPECT_EQ(con::screen().cursor_x, 73);
    });
    term.keys("\tb\r");  // Tab is ignored
    edit();
    EXPECT_EQ(std::string(model::frame().input_chan_notes[0]), std::string(24, 'a') + "b");
}

TEST_F(ChannelNotes, EscRestoresAndEmptyEnterClears) {
    std::strcpy(model::detail::writable_frame().input_chan_notes[3], "old note");
    term.key(key::backspace).keys("NEW").key(key::esc).then([] {
        EXPECT_EQ(screen_text(49, 7, 10), "old note  ");
    });
    edit(3);
    EXPECT_STREQ(model::frame().input_chan_notes[3], "old note");

    for (int k = 0; k < 8; ++k) term.key(key::backspace);
    term.key(key::enter);
    edit(3);
    EXPECT_STREQ(model::frame().input_chan_notes[3], "");
    EXPECT_EQ(std::string(model::frame().input_chan_notes[3], sizeof(Note)), std::string(sizeof(Note), '\0'));
}

TEST_F(ChannelNotes, AStoredNoteEndsWithinItsField) {
    std::memset(model::detail::writable_frame().output_chan_notes[7], 'z', sizeof(Note));  // as a file without a NUL might have left it
    con::go_to(12, 3);
    std::int16_t alpha = 7;
    read_channel_info(49, 7, alpha, 1);
    EXPECT_EQ(screen_text(49, 11, 26), std::string(24, 'z') + "  ");
    EXPECT_EQ(con::where_x(), 12) << "the cursor comes back";
    EXPECT_EQ(con::where_y(), 3);
}
