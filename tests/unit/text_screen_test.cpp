/*
 * Writes through the con functions and reads the cells back through platform, to pin down
 * wrapping, scrolling, windows, colours, block copies and line input. Window, colours and cursor
 * are state shared by all con calls, so the fixture resets the screen before each test. Window
 * corners, copies and read-back use screen coordinates counted from 1, while go_to, where_x and
 * where_y count from the window's corner. Line input runs inside a TestBackend whose keys are
 * queued beforehand.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/keys.h"
#include "platform/screen.h"
#include "platform/test_backend.h"

using platform::screen_text;

namespace {
class TextScreen : public ::testing::Test {
protected:
    TextScreen() { con::reset_screen(); }
};
}  // namespace

TEST_F(TextScreen, WritingWrapsAtTheWindowEdgeAndScrollsOnlyWhenMoreComes) {
    con::set_window(11, 5, 15, 6);  // 5 columns, 2 rows
    con::set_colors(con::YELLOW, con::BLUE);
    con::write("abcdefghij");  // fills both rows exactly
    EXPECT_EQ(screen_text(11, 5, 5), "abcde");
    EXPECT_EQ(screen_text(11, 6, 5), "fghij");
    // The scroll was held back when the last cell was filled, and this character brings it on. It
    // lands in column 1 of the new row, leaving the cursor at 2, 2 in the window.
    con::write("k");  // now the window scrolls
    EXPECT_EQ(screen_text(11, 5, 5), "fghij");
    EXPECT_EQ(screen_text(11, 6, 5), "k    ");
    EXPECT_EQ(platform::bg_at(15, 6), con::BLUE) << "the new row takes the current colours";
    EXPECT_EQ(screen_text(10, 5, 1), " ") << "nothing outside the window";
    EXPECT_EQ(screen_text(16, 6, 1), " ");
    EXPECT_EQ(con::where_x(), 2);
    EXPECT_EQ(con::where_y(), 2);
}

TEST_F(TextScreen, WritingTheLastCellOfTheScreenDoesNotScroll) {
    con::go_to(1, 1);
    con::write("top");
    con::go_to(80, 25);
    // A scroll here would push "top" off row 1.
    con::write("Z");
    EXPECT_EQ(screen_text(1, 1, 3), "top");
    EXPECT_EQ(screen_text(80, 25, 1), "Z");
}

TEST_F(TextScreen, StreamWritingTakesCarriageReturnAndLineFeed) {
    con::set_window(1, 1, 10, 3);
    // A line feed alone moves down and keeps the column, so "ef" starts in column 3 under the end
    // of "cd". The carriage return then goes back to column 1, where X is written, giving "X ef".
    con::write_stream("ab\r\ncd\nef\rX");
    EXPECT_EQ(screen_text(1, 1, 4), "ab  ");
    EXPECT_EQ(screen_text(1, 2, 4), "cd  ");
    EXPECT_EQ(screen_text(1, 3, 4), "X ef");
    con::write("\r\n");  // plain writing shows them as glyphs
    EXPECT_EQ(screen_text(2, 3, 2), "\r\n");
}

TEST_F(TextScreen, PositionsAreRelativeToTheWindowAndOutsideOnesIgnored) {
    con::set_window(20, 10, 29, 12);
    con::go_to(3, 2);
    EXPECT_EQ(con::where_x(), 3);
    EXPECT_EQ(con::where_y(), 2);
    con::write("x");
    EXPECT_EQ(screen_text(22, 11, 1), "x");
    // The window is 10 columns wide, so column 11 is outside. The cursor stays at 4, where writing
    // x left it.
    con::go_to(11, 1);  // outside: the cursor stays
    EXPECT_EQ(con::where_x(), 4);
    con::reset_window();
    EXPECT_EQ(con::where_x(), 1);
}

TEST_F(TextScreen, CopyOutAndBackRestoresCellsAndColours) {
    con::set_colors(con::WHITE, con::RED);
    con::go_to(5, 5);
    con::write("hello");
    // Both corners are included: columns 5 to 9 and rows 5 to 6 make 2 * 5 cells.
    con::Cell saved[2 * 5];
    con::copy_out(5, 5, 9, 6, saved);
    con::set_colors(con::BLACK, con::GREEN);
    con::clear();
    con::copy_in(5, 5, 9, 6, saved);
    EXPECT_EQ(screen_text(5, 5, 5), "hello");
    EXPECT_EQ(platform::fg_at(5, 5), con::WHITE);
    EXPECT_EQ(platform::bg_at(9, 5), con::RED);
    EXPECT_EQ(platform::bg_at(5, 6), con::BLACK) << "the copied second row was blank on black";
    EXPECT_EQ(platform::bg_at(10, 5), con::GREEN);
}

TEST_F(TextScreen, BackgroundIsTakenModuloEight) {
    // 11 modulo 8 is 3, which is CYAN.
    con::text_background(11);
    EXPECT_EQ(con::bg_of(con::screen().attr), con::CYAN);
}

TEST_F(TextScreen, ReadLineBackspaceAfterTheLastCellStaysOnTheScreen) {
    platform::TestBackend term;
    con::set_window(1, 24, 80, 25);
    con::go_to(79, 2);  // (79, 25)
    // A and B fill the last two cells of the screen, so the first backspace starts from beyond the
    // last column. It must erase B without scrolling; the second erases A, and C takes column 79.
    term.keys("AB").key(platform::key::backspace).key(platform::key::backspace).keys("C\r");
    std::string typed;
    term.run([&] { typed = std::string(con::read_line(10)); });
    EXPECT_EQ(typed, "C");
    EXPECT_EQ(screen_text(79, 25, 2), "C ");
}

TEST_F(TextScreen, ReadLineRules) {
    using platform::key::left;
    struct Case {
        const char* name;
        std::string keys;
        // The first flag makes Left erase, the second lets Esc and Tab be typed as characters.
        con::LineRules rules;
        std::string typed;
    } cases[] = {
        {"Esc and Tab dropped, Left ignored", std::string("A\x1b\tB") + char(left) + "C\r", {}, "ABC"},
        {"Left erases", std::string("AB") + char(left) + "C\r", {true, false}, "AC"},
        {"Esc and Tab typed", "A\x1b\tB\r", {false, true}, "A\x1b\tB"},
        {"other extended keys dropped", std::string("A") + char(platform::key::f1) + char(platform::key::right) + "\r",
         {true, true}, "A"},
        {"at most max_chars", "ABCDEFGHIJ\x1b\r", {true, true}, "ABCDEFGH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TestBackend term;
        con::reset_screen();
        con::go_to(10, 5);
        for (char k : c.keys) term.key(static_cast<std::uint8_t>(k));
        std::string typed;
        term.run([&] { typed = std::string(con::read_line(8, c.rules)); });
        EXPECT_EQ(typed, c.typed);
        // Nine cells are compared although at most eight characters are taken, so an echo of the
        // ninth key would show.
        EXPECT_EQ(screen_text(10, 5, 9), (c.typed + std::string(9, ' ')).substr(0, 9)) << "echoed as glyphs";
    }
}
