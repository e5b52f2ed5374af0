// The virtual 80x25 text screen: the single truth of what is on screen.
// Every cell holds a code-page-437 byte and a PC attribute. Drawing goes
// through the classic console operations below; the active backend shows
// the grid (a terminal through ncursesw, or nothing at all in tests).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace con {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// PC text attribute: foreground 0-15 in the low nibble, background 0-7 above.
struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

constexpr std::uint8_t make_attr(int fg, int bg) {
    return static_cast<std::uint8_t>(((bg & 7) << 4) | (fg & 15));
}
constexpr int fg_of(std::uint8_t attr) { return attr & 15; }
constexpr int bg_of(std::uint8_t attr) { return (attr >> 4) & 7; }

enum class CursorShape { hidden, normal };

// The standard PC palette numbers.
enum Colour : int {
    BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHTGRAY,
    DARKGRAY, LIGHTBLUE, LIGHTGREEN, LIGHTCYAN, LIGHTRED, LIGHTMAGENTA, YELLOW, WHITE
};

struct Screen {
    std::array<Cell, kColumns * kRows> cells{};
    // Cursor in screen coordinates, 1-based. cursor_y may be one past the
    // window's bottom after writing its last cell: the scroll happens only
    // when something more is written there.
    int cursor_x = 1;
    int cursor_y = 1;
    std::uint8_t attr = make_attr(LIGHTGRAY, BLACK);
    int win_left = 1, win_top = 1, win_right = kColumns, win_bottom = kRows;
    CursorShape cursor_shape = CursorShape::normal;

    Cell& at(int x, int y) { return cells[(y - 1) * kColumns + (x - 1)]; }
    const Cell& at(int x, int y) const { return cells[(y - 1) * kColumns + (x - 1)]; }
};

// The one screen of the program.
Screen& screen();
// Back to the state of a freshly started console (blank grid, whole-screen
// window, light grey on black, cursor home, normal cursor).
void reset_screen();

// Clears the current text window with the current background; cursor to its top left.
void clear();
void text_color(int fg);
void text_background(int bg);  // taken modulo 8
void set_colors(int fg, int bg);
// Cursor positions are relative to the current text window, 1-based.
void go_to(int x, int y);
int where_x();
int where_y();

// Writes every byte as its glyph and advances the cursor, wrapping at the
// window's right edge and scrolling past its bottom. For labels, notes and
// every text of the program.
void write(std::string_view text);
void write(const char* text);  // stops at the NUL
void put_glyph(std::uint8_t ch);
// printf-style, written through write().
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Teletype writing for the help viewer and console messages: carriage
// return goes back to the window's first column, line feed moves down one
// row; every other byte is a glyph.
void write_stream(std::string_view text);

// Narrows writing to a rectangle of screen coordinates (inclusive) and homes the cursor.
void set_window(int left, int top, int right, int bottom);
void reset_window();

// Copies a rectangle of cells (screen coordinates, inclusive) out, row by row, and back.
void copy_out(int left, int top, int right, int bottom, Cell* into);
void copy_in(int left, int top, int right, int bottom, const Cell* from);

void set_cursor_shape(CursorShape shape);

// How read_line takes the keys besides Enter and Backspace.
struct LineRules {
    // Left erases the last character as Backspace does.
    bool left_erases = false;
    // Esc, Tab and the other control keys are typed as characters (drawn as
    // their glyphs) instead of being dropped.
    bool controls_are_characters = false;
};

// Reads a line of at most max_chars characters with echo at the cursor
// (Backspace erases, Enter ends; function and cursor keys are dropped).
// Returns the characters typed.
std::string_view read_line(int max_chars, LineRules rules = {});

}  // namespace con
