/*
 * Runs the message box, the help viewer, the saving of screen regions and the mouse words against
 * a scripted terminal and checks the resulting cells, colours, cursor and return values. The
 * fixture first paints the screen with letters and keeps a copy, so a dialog that fails to restore
 * what it covered shows up as a difference. A test queues its steps and then calls run with the
 * function to try; the steps take place while that function waits for input. Loops that need a new
 * script for each case make a local backend instead of using the fixture's term.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/frame.h"
#include "model/link_state.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "ui/loop_work.h"
#include "ui/screen_kit.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;

namespace {

class ScreenKit : public TerminalTest {
protected:
    ScreenKit() {
        model::detail::writable_link().connected = 1;  // the link is up: every screen is as it is drawn
        // Something recognisable under the dialogs.
        con::set_colors(con::GREEN, con::BLACK);
        // Row y is filled with the letter 'a' + y % 26, so row 3 holds 'd' and a cell tells which
        // row it came from. Row 25 stops at column 79, leaving the bottom right corner unwritten.
        for (int y = 1; y <= 25; ++y) {
            con::go_to(1, y);
            con::write(std::string(y == 25 ? 79 : 80, static_cast<char>('a' + y % 26)));
        }
        // Taken after painting, so it is the state a closed dialog must give back.
        before = con::screen();
    }
    void write_help(const std::string& bytes) {
        write_file_bytes("test.hlp", std::vector<unsigned char>(bytes.begin(), bytes.end()));
    }
    // The text row r (0-based) of the help window.
    static std::string help_row(int r) { return screen_text(12, 4 + r, 58); }
    // The text may be at most 58 characters long, because the subtraction is unsigned and would
    // wrap for a longer one.
    static std::string padded(const std::string& s) { return s + std::string(58 - s.size(), ' '); }

    con::Screen before;
};

std::int16_t scripted_pump_result = 0;
// Hands out the set result once and then 0, so a value set by a script step counts as a single
// report however often the loop pumps.
std::int16_t scripted_pump() {
    int r = scripted_pump_result;
    scripted_pump_result = 0;
    return r;
}

}  // namespace

TEST_F(ScreenKit, MessageBoxShowsAndWaitsForEscOnly) {
    term.then([] {
            EXPECT_EQ(screen_text(10, 5, 1), "\xC9");
            EXPECT_EQ(screen_text(46, 8, 1), "\xBC");
            EXPECT_EQ(screen_text(21, 5, 13), "   FILE ERROR");
            // The title starts with three blanks, so its first letter stands at column 24, not 21.
            EXPECT_EQ(fg_at(24, 5), 15);
            EXPECT_EQ(bg_at(24, 5), 6);
            EXPECT_EQ(screen_text(12, 6, 32), std::string(" Something went wrong") + std::string(11, ' '));
            EXPECT_EQ(fg_at(13, 6), 1);
            EXPECT_EQ(bg_at(43, 6), 7);
            EXPECT_EQ(screen_text(12, 7, 26), "Hit ESC Key To Continue..,");
            EXPECT_EQ(fg_at(12, 7), 7);
        })
        .keys("x\r ")
        .key(platform::key::f1)
        .then([] { EXPECT_EQ(screen_text(21, 5, 13), "   FILE ERROR") << "other keys are consumed"; })
        .key(platform::key::esc);
    // Puts the cursor somewhere recognisable, to show that the box brings it back as well as the
    // cells.
    con::go_to(3, 4);
    int status = term.run([] {
        put_message_box(10, 5, "   FILE ERROR", " Something went wrong");
        EXPECT_FALSE(platform::key_waiting()) << "every key was read by the box";
    });
    // The same call gives 48 or 0 when the function ends the process, as the test of the region
    // allocator shows; -1 means that it did not.
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(con::screen().cells == before.cells);
    EXPECT_EQ(con::where_x(), 3);
    EXPECT_EQ(con::where_y(), 4);
}

TEST_F(ScreenKit, HelpViewerDrawsBoxAndText) {
    write_help("First line\r\nSecond line\r\n");
    // An arbitrary earlier screen number: the viewer sets 9 while it is open and must put the 4
    // back.
    model::session().screen_active = 4;
    term.then([] {
            EXPECT_EQ(model::session().screen_active, 9);
            EXPECT_EQ(screen_text(10, 3, 1), "\xC9");
            EXPECT_EQ(screen_text(70, 3, 1), "\xBB");
            EXPECT_EQ(screen_text(10, 20, 1), "\xC8");
            EXPECT_EQ(screen_text(18, 3, 30), "TMR System Control Help Screen");
            EXPECT_EQ(fg_at(18, 3), 4);
            EXPECT_EQ(bg_at(18, 3), 3);
            EXPECT_EQ(screen_text(64, 3, 3), "ESC");
            EXPECT_EQ(help_row(0), padded("First line"));
            EXPECT_EQ(help_row(1), padded("Second line"));
            EXPECT_EQ(fg_at(12, 4), 14);
            EXPECT_EQ(bg_at(12, 4), 3);
            // The shadow is the box moved two columns right and one row down. A box from column 10
            // to 70 casts it over columns 12 to 72 of row 21, which is 61 cells, and over columns
            // 71 and 72 from row 4 on.
            EXPECT_EQ(screen_text(12, 21, 61), std::string(61, '\xDB'));
            EXPECT_EQ(screen_text(71, 4, 2), "\xDB\xDB");
            EXPECT_EQ(screen_text(71, 20, 2), "\xDB\xDB");
            EXPECT_EQ(screen_text(71, 3, 1), std::string(1, 'a' + 3)) << "no shadow beside the top border";
        })
        .keys("q\r")
        .then([] { EXPECT_EQ(model::session().screen_active, 9) << "other keys are consumed"; })
        .key(platform::key::esc);
    // Neither of the results checked in these tests, so a viewer that never returned cannot pass
    // for one that did.
    int result = -2;
    term.run([&] { result = display_help(10, 3, "test.hlp"); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(model::session().screen_active, 4);
    EXPECT_TRUE(con::screen().cells == before.cells);
}

TEST_F(ScreenKit, HelpTextEdgeCases) {
    std::string long_text;
    for (int line = 1; line <= 20; ++line) long_text += "Line " + std::to_string(line) + "\r\n";
    std::string wide(70, 'w');
    std::string oversized = std::string(1023, '.') + "TAIL";

    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> rows;  // expected window rows from the top
    };
    const std::vector<Case> cases = {
        {"first byte 0xFF shows an empty box", "\xFFhidden", {"", "", ""}},
        {"stops at 0xFF", "shown\xFFhidden", {"shown", ""}},
        {"line feed alone moves down without returning", "ab\ncd\nef", {"ab", "  cd", "    ef"}},
        {"carriage return alone overwrites", "abcdef\rXY", {"XYcdef"}},
        {"wraps at the right edge", wide, {std::string(58, 'w'), std::string(12, 'w')}},
        {"longer text keeps its last 16 rows", long_text,
         {"Line 5", "Line 6", "Line 7", "Line 8", "Line 9", "Line 10", "Line 11", "Line 12", "Line 13",
          "Line 14", "Line 15", "Line 16", "Line 17", "Line 18", "Line 19", "Line 20"}},
        {"at most 1023 bytes", oversized,
         {std::string(58, '.'), std::string(58, '.'), std::string(58, '.'), std::string(58, '.')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_help(c.file);
        platform::TestBackend local;
        local.then([&] {
                 for (std::size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(help_row(static_cast<int>(r)), padded(c.rows[r])) << "row " << r;
             })
            .key(platform::key::esc);
        local.run([] { display_help(10, 3, "test.hlp"); });
    }
    // The 1023rd byte is the last one shown: 17 full rows of 58 = 986, then 37 more.
    write_help(oversized);
    // The text makes 18 rows and the window shows 16, so the first two have scrolled away and the
    // partial row is the last one, index 15.
    platform::TestBackend local;
    local.then([] {
             EXPECT_EQ(help_row(15), padded(std::string(37, '.'))) << "TAIL is not shown";
         })
        .key(platform::key::esc);
    local.run([] { display_help(10, 3, "test.hlp"); });
}

TEST_F(ScreenKit, HelpViewerReturnsLastPumpResultAboveOne) {
    write_help("help\r\n");
    ScriptedLoopWork work;
    work.pump = scripted_pump;
    // The pauses let the loop pump between the steps. Without the first one, the 1 would overwrite
    // the 2 before the viewer had read it.
    term.then([] { scripted_pump_result = 2; })
        .idle(10)
        .then([] { scripted_pump_result = 1; })
        .idle(10)
        .key(platform::key::esc);
    int result = -2;
    term.run([&] { result = display_help(10, 3, "test.hlp"); });
    EXPECT_EQ(result, 2) << "a crosspoint map (1) does not replace the equipment report (2)";
}

TEST_F(ScreenKit, HelpViewerClosesOnItsEscLabel) {
    write_help("help\r\n");
    // The label stands at columns 64 to 66 and takes clicks one cell further on both sides. 63 and
    // 67 are the last columns that close the viewer, 62 and 68 the first that do not.
    for (int column : {62, 63, 67, 68}) {
        SCOPED_TRACE(column);
        platform::TestBackend local;
        bool inside = column >= 63 && column <= 67;
        bool still_open_after_click = false;
        local.click(column, 3);
        // A click outside the label leaves the viewer open, so Esc is queued to close it. For a
        // click inside, no Esc is queued and the flag keeps its false.
        if (!inside) local.then([&] { still_open_after_click = model::session().screen_active == 9; }).key(platform::key::esc);
        EXPECT_EQ(local.run([] { display_help(10, 3, "test.hlp"); }), -1);
        EXPECT_EQ(model::session().screen_active, 0) << "closed in the end";
        EXPECT_EQ(still_open_after_click, !inside);
    }
}

TEST_F(ScreenKit, MissingHelpFileShowsFileErrorAndReturns99) {
    term.then([] {
            // The message box puts its title 11 columns and its text 2 columns right of its
            // corner, so these positions mean a box at (43, 14), away from the (10, 3) given to
            // the viewer.
            EXPECT_EQ(screen_text(54, 14, 13), "   FILE ERROR");
            EXPECT_EQ(screen_text(45, 15, 29), " Unable To Open TMR Help File");
            EXPECT_NE(screen_text(18, 3, 30), "TMR System Control Help Screen");
        })
        .key(platform::key::esc);
    int result = 0;
    term.run([&] { result = display_help(10, 3, "nothere.hlp"); });
    EXPECT_EQ(result, 99);
    EXPECT_EQ(model::session().screen_active, 0);
    EXPECT_TRUE(con::screen().cells == before.cells);
    EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::normal);
}

TEST_F(ScreenKit, HelpFileFoundWhateverItsCase) {
    // The name on disk is in capitals and the one asked for is not, so a plain open would fail on
    // a file system that tells case apart.
    write_file_bytes("XPOINT.HLP", {'h', 'i'});
    term.then([] { EXPECT_EQ(help_row(0), padded("hi")); }).key(platform::key::esc);
    int result = -2;
    term.run([&] { result = display_help(10, 3, "xpoint.hlp"); });
    EXPECT_EQ(result, 0);
}

TEST_F(ScreenKit, SavedRegionWithoutMemoryEndsTheProcess) {
    set_region_allocator([](std::size_t) -> con::Cell* { return nullptr; });
    // Both slots show the same text and wait for a key, but they end the process with different
    // statuses: 48 for the first, 0 for the second.
    for (auto [slot, status] : {std::pair{1, 48}, {2, 0}}) {
        SCOPED_TRACE(slot);
        platform::TestBackend local;
        con::go_to(1, 1);
        local.then([] {
                 EXPECT_EQ(platform::screen_row(1).substr(0, 52), "Not enough memory to allocate buffer (remember:func)");
                 EXPECT_EQ(platform::screen_row(2).substr(0, 30), "Hit any key to exit to system.");
             })
            .key(' ');
        int got = local.run([slot = slot] {
            if (slot == 1) remember_text1(1, 1, 10, 10);
            else remember_text2(1, 1, 10, 10);
        });
        EXPECT_EQ(got, status);
    }
}

// A cell position becomes (position - 1) * 8 in the mouse words: column 36 gives 280, row 5 gives
// 32, and the far corner (80, 25) gives 632 and 192. mouse_column and mouse_row turn the words
// back into cells.
TEST_F(ScreenKit, MouseWordsAreEightUnitsPerCell) {
    term.press(36, 5).then([] {
        read_mouse_words();
        EXPECT_EQ(m2 & 1, 1);
        EXPECT_EQ(m3, 280);
        EXPECT_EQ(m4, 32);
        EXPECT_EQ(mouse_column(), 36);
        EXPECT_EQ(mouse_row(), 5);
    });
    term.hover(80, 25).then([] {
        read_mouse_words();
        EXPECT_EQ(m2, 1) << "still held: hover events without a button do not release it";
    });
    term.release(80, 25).then([] {
        read_mouse_words();
        EXPECT_EQ(m2, 0);
        EXPECT_EQ(m3, 632);
        EXPECT_EQ(m4, 192);
    });
    term.run([] {
        // Never returns by itself; the run is over when the script has no more steps.
        for (;;) platform::wait_for_event();
    });
}

// Both halves of the click arrive before the first read. The press must still be reported by that
// read, and the second read must find the button up, or one click would act twice.
TEST_F(ScreenKit, QuickClickIsReportedOnce) {
    term.click(10, 10).idle(5).then([] {
        read_mouse_words();
        EXPECT_EQ(m2, 1) << "pressed and released between two reads";
        EXPECT_EQ(mouse_column(), 10);
        read_mouse_words();
        EXPECT_EQ(m2, 0);
    });
    term.run([] {
        for (;;) platform::wait_for_event();
    });
}
