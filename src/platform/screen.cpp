/*
 * Keeps the program's text grid in one shared Screen and carries out the console operations on it.
 * Text goes glyph by glyph through emit_glyph, which draws in the current attribute, wraps inside
 * the window and leaves a due scroll pending until more is written. The cursor is stored in screen
 * coordinates, while go_to, where_x and where_y translate to and from the window. Nothing here
 * sends output to a terminal; the grid only changes in memory.
 */
#include "platform/screen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/keys.h"
#include "platform/platform.h"

namespace con {
namespace {

Screen the_screen;

// Rows are copied from the top down, so each is read before it is overwritten. The freed bottom
// row takes the current attribute.
void scroll_window_up(Screen& s) {
    for (int y = s.win_top; y < s.win_bottom; ++y)
        for (int x = s.win_left; x <= s.win_right; ++x) s.at(x, y) = s.at(x, y + 1);
    for (int x = s.win_left; x <= s.win_right; ++x) s.at(x, s.win_bottom) = Cell{' ', s.attr};
}

// A cursor left one row past the bottom (after writing the last cell or a
// line feed on the last row) scrolls only when there is more to show.
void settle_cursor_row(Screen& s) {
    while (s.cursor_y > s.win_bottom) {
        scroll_window_up(s);
        --s.cursor_y;
    }
}

// Settles a pending scroll first, then draws. In the full window a glyph at (80, 25) leaves the
// cursor at (1, 26); the next one scrolls and lands at (1, 25).
void emit_glyph(Screen& s, std::uint8_t ch) {
    settle_cursor_row(s);
    s.at(s.cursor_x, s.cursor_y) = Cell{ch, s.attr};
    if (++s.cursor_x > s.win_right) {
        s.cursor_x = s.win_left;
        ++s.cursor_y;
    }
}

// Keeps the column. Settling first holds the cursor to one row past the bottom: from row 25 a feed
// gives 26, and a second scrolls once and gives 26 again.
void line_feed(Screen& s) {
    settle_cursor_row(s);
    ++s.cursor_y;
}

}  // namespace

Screen& screen() { return the_screen; }

void reset_screen() { the_screen = Screen{}; }

void clear() {
    Screen& s = the_screen;
    for (int y = s.win_top; y <= s.win_bottom; ++y)
        for (int x = s.win_left; x <= s.win_right; ++x) s.at(x, y) = Cell{' ', s.attr};
    s.cursor_x = s.win_left;
    s.cursor_y = s.win_top;
}

void text_color(int fg) {
    the_screen.attr = make_attr(fg, bg_of(the_screen.attr));
}

void text_background(int bg) {
    the_screen.attr = make_attr(fg_of(the_screen.attr), bg);
}

void set_colors(int fg, int bg) { the_screen.attr = make_attr(fg, bg); }

void go_to(int x, int y) {
    Screen& s = the_screen;
    int sx = s.win_left + x - 1;
    int sy = s.win_top + y - 1;
    // Like the classic console, a position outside the window is ignored.
    if (sx < s.win_left || sx > s.win_right || sy < s.win_top || sy > s.win_bottom) return;
    s.cursor_x = sx;
    s.cursor_y = sy;
}

int where_x() { return the_screen.cursor_x - the_screen.win_left + 1; }

int where_y() {
    // A pending scroll counts as still on the bottom row, so callers never see a row outside the
    // window.
    return std::min(the_screen.cursor_y, the_screen.win_bottom) - the_screen.win_top + 1;
}

void put_glyph(std::uint8_t ch) { emit_glyph(the_screen, ch); }

void write(std::string_view text) {
    for (char c : text) emit_glyph(the_screen, static_cast<std::uint8_t>(c));
}

void write(const char* text) { write(std::string_view(text ? text : "")); }

void print(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, so it is capped at the 511 bytes
    // the buffer holds; a negative result writes nothing.
    if (n > 0) write(std::string_view(buffer, std::min<std::size_t>(n, sizeof buffer - 1)));
}

void write_stream(std::string_view text) {
    Screen& s = the_screen;
    for (char c : text) {
        if (c == '\r')
            s.cursor_x = s.win_left;
        else if (c == '\n')
            line_feed(s);
        else
            emit_glyph(s, static_cast<std::uint8_t>(c));
    }
}

void set_window(int left, int top, int right, int bottom) {
    Screen& s = the_screen;
    // A bad rectangle leaves the old window and cursor as they were.
    if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom)
        return;
    s.win_left = left;
    s.win_top = top;
    s.win_right = right;
    s.win_bottom = bottom;
    s.cursor_x = left;
    s.cursor_y = top;
}

void reset_window() { set_window(1, 1, kColumns, kRows); }

namespace {
bool valid_rectangle(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= kColumns && bottom <= kRows && left <= right &&
           top <= bottom;
}
}  // namespace

// The buffer needs room for (right - left + 1) * (bottom - top + 1) cells: 10,5 to 20,7 takes 33.
// A bad rectangle leaves it unwritten.
void copy_out(int left, int top, int right, int bottom, Cell* into) {
    if (!valid_rectangle(left, top, right, bottom)) return;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) *into++ = the_screen.at(x, y);
}

void copy_in(int left, int top, int right, int bottom, const Cell* from) {
    if (!valid_rectangle(left, top, right, bottom)) return;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) the_screen.at(x, y) = *from++;
}

void set_cursor_shape(CursorShape shape) { the_screen.cursor_shape = shape; }

std::string_view read_line(int max_chars, LineRules rules) {
    // The returned view points into this buffer, so it holds only until the next call; a caller
    // that keeps the text must copy it.
    static std::string line;
    line.clear();
    for (;;) {
        if (!platform::key_waiting()) continue;
        std::uint8_t k = platform::next_key();
        // Termination ends the line like Enter, dropping the key just read and returning what was
        // typed before it.
        if (k == platform::key::enter || platform::terminating()) break;
        // Erasing is tested before typing, so Backspace still erases when control keys count as
        // characters.
        const bool erases = k == platform::key::backspace || (rules.left_erases && k == platform::key::left);
        const bool typed = (k >= 0x20 && k < 0x80) || (rules.controls_are_characters && k > 0 && k < 0x20);
        if (erases) {
            // With nothing typed the screen is left alone, so a prompt before the input cannot be
            // erased.
            if (line.empty()) continue;
            line.pop_back();
            Screen& s = the_screen;
            if (s.cursor_x > s.win_left) {
                --s.cursor_x;
            } else if (s.cursor_y > s.win_top) {  // back over a wrap (or the pending one past the bottom)
                // After a glyph in the last cell of an 80x25 window the cursor is at (1, 26); this
                // brings it back to (80, 25), the cell to blank.
                --s.cursor_y;
                s.cursor_x = s.win_right;
            }
            s.at(s.cursor_x, s.cursor_y) = Cell{' ', s.attr};
        } else if (typed && static_cast<int>(line.size()) < max_chars) {
            line.push_back(static_cast<char>(k));
            put_glyph(k);
        }
    }
    return line;
}

}  // namespace con
