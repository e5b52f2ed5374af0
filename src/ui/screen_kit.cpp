/*
 * Gives the screens their shared mouse reading, saved screen regions, box drawing and modal
 * dialogs. Frames and shadows go straight into the screen's cells in the current colours, while
 * texts go through the console's cursor. A dialog saves the cells it will cover, draws itself,
 * hands its callbacks to run_screen and afterwards puts cells and cursor back; the yes/no question
 * saves nothing and only draws its buttons. Each of the two slots holds one rectangle, so overlays
 * that are up together must use different slots.
 */
#include "ui/screen_kit.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "ui/loop_work.h"
#include "ui/screen_loop.h"

std::int16_t m1, m2, m3, m4;

// ---- Mouse ---------------------------------------------------------------

namespace {

void reset_screen_words() {
    m1 = m2 = m3 = m4 = 0;
}

const bool registered = (add_state_reset(reset_screen_words), true);

// The range a position is clamped to, in units of 8 per cell. It starts as the whole screen;
// functions 7 and 8 replace it.
struct PointerDriver {
    int min_x = 0, max_x = (con::kColumns - 1) * 8;
    int min_y = 0, max_y = (con::kRows - 1) * 8;
} pointer;

int wheel_notches = 0;  // what the last read of function 3 found

// Cells count from 1 and units from 0: column 1 is 0, column 80 is 632.
std::int16_t cell_to_units(int cell) { return static_cast<std::int16_t>((cell - 1) * 8); }

}  // namespace

int mouse(int mc) {
    m1 = static_cast<std::int16_t>(mc);
    switch (mc) {
        case 3: {
            platform::MouseState state = platform::read_mouse();
            m2 = state.left ? 1 : 0;
            wheel_notches = state.wheel;
            int x = std::clamp<int>(cell_to_units(state.column), pointer.min_x, pointer.max_x);
            int y = std::clamp<int>(cell_to_units(state.row), pointer.min_y, pointer.max_y);
            // Rounds down to the start of a cell after the clamp. With a lower limit of 1, column
            // 1 gives 0, is clamped to 1 and comes back as 0, so it still reads as column 1.
            m3 = static_cast<std::int16_t>(x / 8 * 8);
            m4 = static_cast<std::int16_t>(y / 8 * 8);
            break;
        }
        case 1:
        case 2:
        case 4:
            // The terminal owns its pointer: showing, hiding and moving it
            // are not ours to do.
            break;
        case 7:
            // The two limits may come in either order; the smaller becomes the minimum, as
            // std::clamp requires.
            pointer.min_x = std::min(m3, m4);
            pointer.max_x = std::max(m3, m4);
            break;
        case 8:
            pointer.min_y = std::min(m3, m4);
            pointer.max_y = std::max(m3, m4);
            break;
        default:
            break;
    }
    // Only function 3 sets m2 here; after the others this is whatever m2 held before the call.
    return m2;
}

// m3 and m4 are the parameters of each call, so they are set anew before it. The limits allow rows
// 1 to 192 / 8 + 1 = 25 and columns 1 to 632 / 8 + 1 = 80. Afterwards the words stand at column
// 36, row 5, until the next read.
void setmouse_TEXT() {
    mouse(1);
    m3 = 1;
    m4 = 192;
    mouse(8);
    m3 = 1;
    m4 = 632;
    mouse(7);
    m3 = 280;
    m4 = 32;
    mouse(4);
}

void read_mouse_words() {
    m1 = m2 = m3 = m4 = 0;
    mouse(3);
}

int mouse_column() { return m3 / 8 + 1; }
// Asking does not use the notches up: the same count is returned until function 3 reads again.
int mouse_wheel() { return wheel_notches; }
int mouse_row() { return m4 / 8 + 1; }
bool left_button() { return (m2 & 1) != 0; }


// ---- Saved screen regions -------------------------------------------------

con::Cell* buffer1 = nullptr;
con::Cell* buffer2 = nullptr;

namespace {

// Corners of a saved area, both inclusive and already clamped to the screen. The cell buffer does
// not carry its own position, so this is kept beside it.
struct Rectangle {
    int x = 0, y = 0, x1 = 0, y1 = 0;
};
Rectangle region1, region2;

// A failed allocation gives null instead of an exception, which is what remember() tests for.
con::Cell* allocate_cells(std::size_t cells) { return new (std::nothrow) con::Cell[cells]; }
RegionAllocator region_allocator = allocate_cells;

// Clamps the first corner to the screen and the second to lie between it and the screen's edge, so
// at least one cell is saved. On 80 columns, x = 20 and x1 = 84 become 20 to 80, or 61 cells a
// row.
void remember(con::Cell*& slot, Rectangle& region, int x, int y, int x1, int y1, int exit_status) {
    x = std::clamp(x, 1, con::kColumns);
    x1 = std::clamp(x1, x, con::kColumns);
    y = std::clamp(y, 1, con::kRows);
    y1 = std::clamp(y1, y, con::kRows);
    delete[] slot;  // a slot holds one rectangle at a time
    slot = region_allocator(static_cast<std::size_t>(x1 - x + 1) * (y1 - y + 1));
    // Without the copy the overlay could not be taken off again, so the user is told and, after a
    // key, the program exits: with status 48 for slot 1 and 0 for slot 2.
    if (!slot) {
        platform::console_write("Not enough memory to allocate buffer (remember:func)\n");
        platform::console_write("Hit any key to exit to system.\n");
        platform::wait_for_key();
        platform::exit_process(exit_status);
    }
    // Keeps the clamped corners, not the requested ones, so that restore() writes back just the
    // cells the buffer holds.
    region = Rectangle{x, y, x1, y1};
    con::copy_out(x, y, x1, y1, slot);
}

void restore(con::Cell*& slot, const Rectangle& region, int last_row) {
    // An empty slot is no error: a second restore of the same slot changes nothing.
    if (!slot) return;
    // A last row of 0 or less means the whole rectangle. A larger one can only shorten it, for the
    // buffer has no cells below region.y1.
    int bottom = last_row > 0 ? std::min(last_row, region.y1) : region.y1;
    con::copy_in(region.x, region.y, region.x1, bottom, slot);
    delete[] slot;
    slot = nullptr;
}

}  // namespace

void remember_text1(int x, int y, int x1, int y1) { remember(buffer1, region1, x, y, x1, y1, 48); }
void remember_text2(int x, int y, int x1, int y1) { remember(buffer2, region2, x, y, x1, y1, 0); }
void restore_text1(int last_row) { restore(buffer1, region1, last_row); }
void restore_text2(int last_row) { restore(buffer2, region2, last_row); }
// Null brings back the default. The slots are released with delete[], so a replacement must return
// memory from new con::Cell[] or null.
void set_region_allocator(RegionAllocator allocator) {
    region_allocator = allocator ? allocator : allocate_cells;
}

// ---- Boxes -----------------------------------------------------------------

namespace {

// The slot pair ends the border on both sides of a gap; the tee pair joins a separator line to the
// side walls.
struct LineSet {
    char top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
    char slot_left, slot_right, tee_left, tee_right;
};
constexpr LineSet kSingle{'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xB3', '\xB4', '\xC3', '\xC3', '\xB4'};
constexpr LineSet kDouble{'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA', '\xB5', '\xC6', '\xCC', '\xB9'};
const LineSet& lines_of(BoxLines lines) { return lines == BoxLines::single ? kSingle : kDouble; }

// Cells off the screen are dropped, so boxes and shadows may hang over an edge. The cell is
// written directly in the current attribute and the cursor does not move.
void put_at(int x, int y, char ch) {
    if (x < 1 || x > con::kColumns || y < 1 || y > con::kRows) return;
    con::Screen& s = con::screen();
    s.at(x, y) = con::Cell{static_cast<std::uint8_t>(ch), s.attr};
}

}  // namespace

// The top row is tested before the bottom and the left column before the right, so a box one row
// high is just its top border. Everything inside is overwritten with blanks.
void draw_box(int x, int y, int width, int height, BoxLines lines) {
    const LineSet& l = lines_of(lines);
    for (int row = 0; row < height; ++row) {
        bool top = row == 0, bottom = row == height - 1;
        for (int col = 0; col < width; ++col) {
            bool left = col == 0, right = col == width - 1;
            char ch = ' ';
            if (top) ch = left ? l.top_left : right ? l.top_right : l.horizontal;
            else if (bottom) ch = left ? l.bottom_left : right ? l.bottom_right : l.horizontal;
            else if (left || right) ch = l.vertical;
            put_at(x + col, y + row, ch);
        }
    }
}

void draw_slot(int left, int right, int y, BoxLines lines) {
    const LineSet& l = lines_of(lines);
    put_at(left, y, l.slot_left);
    for (int x = left + 1; x < right; ++x) put_at(x, y, ' ');
    put_at(right, y, l.slot_right);
}

// The tees replace the side walls, so x and width must be those of the box it crosses.
void draw_separator(int x, int y, int width, BoxLines lines) {
    const LineSet& l = lines_of(lines);
    put_at(x, y, l.tee_left);
    for (int col = 1; col < width - 1; ++col) put_at(x + col, y, l.horizontal);
    put_at(x + width - 1, y, l.tee_right);
}

namespace {
// For the menu's box at (15, 7), 50 by 14, this fills columns 65 and 66 on rows 8 to 20, then row
// 21 from column 17 to 66. An overlay with a shadow must therefore save two more columns and one
// more row than its box.
void draw_shadow(int x, int y, int width, int height, char ch) {
    for (int row = y + 1; row < y + height; ++row) {
        put_at(x + width, row, ch);
        put_at(x + width + 1, row, ch);
    }
    for (int col = x + 2; col <= x + width + 1; ++col) put_at(col, y + height, ch);
}
}  // namespace

void draw_shade_shadow(int x, int y, int width, int height) {
    con::set_colors(con::DARKGRAY, con::LIGHTGRAY);
    draw_shadow(x, y, width, height, glyph::medium_shade);
}

// Like draw_shade_shadow, it leaves its own colours set, so the caller must choose colours before
// drawing on.
void draw_block_shadow(int x, int y, int width, int height) {
    con::set_colors(con::BLACK, con::BLACK);
    draw_shadow(x, y, width, height, glyph::full_block);
}

// The colours stay set and the cursor stays behind the text; draw_status_line() uses that to place
// its closing bracket.
void put_text_at(int x, int y, std::string_view text, int fg, int bg) {
    con::set_colors(fg, bg);
    con::go_to(x, y);
    con::write(text);
}

// Unlike put_text_at, this leaves the cursor alone and cuts the run off at the screen's edge.
void fill_row(int x, int y, int count, char ch, int fg, int bg) {
    con::set_colors(fg, bg);
    for (int i = 0; i < count; ++i) put_at(x + i, y, ch);
}

// ---- Message box -------------------------------------------------------------

void draw_progress_box(int x, int y, const ProgressBoxText& text) {
    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_box(x, y, kSendBoxWidth, kSendBoxHeight, BoxLines::double_);
    draw_slot(x + text.slot_left, x + text.slot_right, y, BoxLines::double_);
    put_text_at(x + text.title_at, y, text.title, con::WHITE, con::BROWN);
    put_text_at(x + 2, y + 1, "0%", con::LIGHTGRAY, con::BROWN);
    put_text_at(x + 31, y + 1, "100%", con::LIGHTGRAY, con::BROWN);
    put_text_at(x + text.caption_at, y + 2, text.caption, con::LIGHTGRAY, con::BROWN);
    put_text_at(x + 2, y + 2, "Please Wait", con::WHITE, con::BROWN);
    // The 27 cells run from x + 4 to x + 30, filling the gap between "0%", which ends at x + 3,
    // and "100%", which starts at x + 31.
    fill_row(x + 4, y + 1, kProgressCells, glyph::medium_shade, con::BLUE, con::LIGHTGRAY);
}

void put_message_box(int x, int y, const char* header, const char* message) {
    int saved_x = con::where_x(), saved_y = con::where_y();
    remember_text2(x, y, x + 37, y + 3);

    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_box(x, y, 37, 4, BoxLines::double_);
    // Leaves 15 blank cells, x + 11 to x + 25, so a header should be no longer than that.
    draw_slot(x + 10, x + 26, y, BoxLines::double_);
    put_text_at(x + 11, y, header, con::WHITE, con::BROWN);
    put_text_at(x + 2, y + 2, "Hit ESC Key To Continue..,", con::LIGHTGRAY, con::BROWN);
    // Paints the whole field of 32 cells first, so a shorter message still stands on an even
    // strip. A longer one would run out of the strip towards the border.
    put_text_at(x + 2, y + 1, std::string(32, ' '), con::BLUE, con::LIGHTGRAY);
    put_text_at(x + 2, y + 1, message, con::BLUE, con::LIGHTGRAY);

    // The heartbeat pauses while the box is up; other keys are swallowed,
    // and so is anything typed before it appeared.
    platform::result_box_appears();
    bool up = true;
    // There is no mouse step, so only the ESC key closes the box. With no heartbeat in the list,
    // the loop's keys step calls the link keeper instead.
    static constexpr LoopStep kSteps[] = {LoopStep::receive_pump, LoopStep::workstation_reader, LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return up; },
        .on_key =
            [&](std::uint8_t code) {
                // The last key stays in the session after the box has closed, so the caller finds
                // 27 there.
                model::session().keystroke = code;
                if (model::session().keystroke == 27) up = false;
            },
    });

    restore_text2();
    con::go_to(saved_x, saved_y);
}

// ---- Yes or no ------------------------------------------------------------

namespace {

// Draws each button whole and then puts its letter into the blank between the brackets. The
// letters land on x + 9 and x + 24, the columns answer_yes_no() tests for a press. The cursor is
// placed last because the writes move it.
void draw_answer_buttons(const YesNoQuestion& q, bool yes) {
    auto button = [&q](int column, const char* text, char letter, bool chosen) {
        const int bg = chosen ? con::CYAN : con::BROWN;
        put_text_at(column, q.row, text, chosen ? con::DARKGRAY : con::LIGHTGRAY, bg);
        put_text_at(column + 1, q.row, std::string(1, letter), con::WHITE, bg);
    };
    button(q.x + 8, "( )ES", 'Y', yes);
    button(q.x + 23, "( )O", 'N', !yes);
    con::go_to(yes ? q.x + 9 : q.x + 24, q.row);
}

}  // namespace

int answer_yes_no(const YesNoQuestion& q) {
    bool yes = false;
    draw_answer_buttons(q, yes);
    // Headless nobody answers: the highlighted answer, no, as Enter would.
    if (platform::keyboard_absent()) return 0;
    // Negative means no answer yet; the loop runs until a key or a press sets 0 or 1.
    int answer = -1;
    run_screen({
        .steps = q.steps,
        .still_up = [&] { return answer < 0; },
        .on_key =
            [&](std::uint8_t code) {
                switch (model::session().keystroke = code) {
                    case platform::key::tab:
                    case platform::key::up:
                    case platform::key::left:
                    case platform::key::right:
                    case platform::key::down:
                        yes = !yes;
                        draw_answer_buttons(q, yes);
                        break;
                    case platform::key::enter: answer = yes ? 1 : 0; break;
                    case platform::key::esc:
                    case 'N':
                    case 'n': answer = 0; break;
                    case 'Y':
                    case 'y': answer = 1; break;
                    default: break;
                }
            },
        .on_click =
            [&] {
                const int column = mouse_column(), row = mouse_row();
                // Mouse rows start at 1, so a question that leaves esc_row at 0 has no clickable
                // ESC.
                const bool on_esc = row == q.esc_row && column >= q.esc_first && column <= q.esc_last;
                if (row == q.row && column == q.x + 9) answer = 1;
                else if ((row == q.row && column == q.x + 24) || on_esc) answer = 0;
                // A press that hit nothing is waited out as well; otherwise a held button would
                // count as a new press on every pass.
                platform::wait_mouse_release();
            },
    });
    return answer;
}

// ---- Help viewer -------------------------------------------------------------

int display_help(int x, int y, const char* filename) {
    int saved_x = con::where_x(), saved_y = con::where_y();
    con::set_cursor_shape(con::CursorShape::hidden);

    // Only the first 1023 bytes are ever shown, so no more are read.
    constexpr std::size_t kHelpBytes = 1023;
    std::optional<std::string> path = platform::find_data_file(filename);
    platform::FileBytes file;
    if (path) file = platform::read_file(*path, kHelpBytes, platform::Beyond::take_first);
    if (!path || !file) {
        // The message box uses slot 2 and nothing has been saved in slot 1 yet, so this way out
        // has only the cursor to put right.
        put_message_box(43, 14, "   FILE ERROR", " Unable To Open TMR Help File");
        con::go_to(saved_x, saved_y);
        con::set_cursor_shape(con::CursorShape::normal);
        return 99;
    }

    // Taken after the failure exit, so screen_active changes only when the viewer really opens,
    // and it is put back at the end.
    std::int16_t previous_screen = model::session().screen_active;
    model::session().screen_active = screens::help_viewer;

    std::string text;
    for (unsigned char c : file.bytes) {
        // A byte of 0xFF ends the text early. The loop variable is unsigned because a signed char
        // would hold -1 and never compare equal to 0xFF.
        if (c == 0xFF) break;
        text.push_back(static_cast<char>(c));
    }

    remember_text1(x, y, x + 64, y + 20);
    con::set_colors(con::WHITE, con::CYAN);
    draw_box(x, y, 61, 18, BoxLines::double_);
    draw_slot(x + 6, x + 39, y, BoxLines::double_);
    draw_slot(x + 52, x + 58, y, BoxLines::double_);
    put_text_at(x + 8, y, "TMR System Control Help Screen", con::RED, con::CYAN);
    put_text_at(x + 54, y, "ESC", con::WHITE, con::CYAN);
    draw_block_shadow(x, y, 61, 18);

    con::set_colors(con::YELLOW, con::CYAN);
    // The window lies inside the border, 58 columns by 16 rows, to keep the text off the frame.
    con::set_window(x + 2, y + 1, x + 59, y + 16);
    con::write_stream(text);

    int result = 0;
    bool up = true;
    static constexpr LoopStep kSteps[] = {LoopStep::heartbeat, LoopStep::receive_pump, LoopStep::mouse, LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return up; },
        .on_key = [&](std::uint8_t code) { up = code != 27; },
        .on_click =
            [&] {
                // These are fixed screen cells: the inside of the ESC slot when the viewer stands
                // at x = 10, y = 3, with its brackets on columns 62 and 68. Presses elsewhere are
                // ignored.
                if (mouse_row() != 3 || mouse_column() < 63 || mouse_column() > 67) return;
                platform::wait_mouse_release();  // the press must not reach the screen below
                up = false;
            },
        .receive_pump =
            [&] {
                const int pumped = loop_work::receive_pump();
                // A pump result above 1 does not close the viewer. The latest one is kept and
                // returned once the user leaves; otherwise the result is 0.
                if (pumped > 1) result = pumped;
            },
    });

    // The window has to go before the cursor is restored, for the saved position was taken before
    // it was set.
    con::reset_window();
    // Row y + 18 is the shadow's, the lowest one the viewer draws on; the two saved rows below it
    // are not written back.
    restore_text1(y + 18);
    con::go_to(saved_x, saved_y);
    con::set_cursor_shape(con::CursorShape::normal);
    model::session().screen_active = previous_screen;
    return result;
}
