// The input picker of the button editor: the input labels two to a row,
// eight rows at a time, over the grid; Enter assigns the selected input to
// the pushbutton.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "buttons/button_screen.h"
#include "buttons/buttons.h"
#include "model/configuration.h"
#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"

// Defined further down.
static void hi_bar(int x, int y, int alpha, const Label* alpha_table, const std::uint8_t* links_table);
static void norm_bar(int x, int y, int alpha, const Label* alpha_table, const std::uint8_t* links_table);

using namespace buttons;
namespace key = platform::key;

namespace {

constexpr int kPickerColumn = 20, kPickerRow = 4;
constexpr int kPickerWidth = 40, kPickerHeight = 14;
constexpr int kFirstListRow = 7, kLastListRow = 14;
constexpr int kPromptRow = 16;
// The page top never passes 240 (241 with the right column selected), so
// the bottom row holds inputs 255 and 256 at most.
constexpr int kLastPageTop = 240;
constexpr int kLastInput = kChannels - 1;

// Columns from the box's left edge: the two cells, the link column, the dividers.
constexpr int kLeftCell = 1, kRightCell = 23, kCellWidth = 16;
constexpr int kNumberOffset = 1, kLabelOffset = 7;  // within a cell
constexpr int kLinkColumn = 18;
constexpr int kDividers[] = {6, 17, 22, 28};

constexpr char kVertical = '\xB3', kHorizontal = '\xC4', kCross = '\xC5', kTeeUp = '\xC1';

std::string label_text(const Label& label) {
    std::string text(label, strnlen(label, kLabelChars));
    text.resize(kLabelChars, ' ');
    return text;
}

void put_number(int column, int row, int channel, int fg, int bg) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", channel + 1);
    put_text_at(column, row, text, fg, bg);
}

// One cell of a row: the channel's number and label.
void put_pick_cell(int x, int y, int cell, int channel, const Label* alpha_table, int number_fg, int bg) {
    fill_row(x + cell, y, kCellWidth, ' ', con::WHITE, bg);
    put_number(x + cell + kNumberOffset, y, channel, number_fg, bg);
    put_text_at(x + cell + kLabelOffset, y, label_text(alpha_table[channel]), con::WHITE, bg);
}

// A row the list crosses: edges, `fill`, and `at_divider` on the dividers.
void draw_picker_row(int x, int y, char left, char fill, char at_divider, char right) {
    std::string line(kPickerWidth, fill);
    line.front() = left;
    line.back() = right;
    for (int d : kDividers) line[d] = at_divider;
    put_text_at(x, y, line, con::DARKGRAY, con::LIGHTGRAY);
}

// The selected input and the screen row it stands on; the rows above and
// below show the pairs 2 inputs apart, so none is ever beyond 255.
struct Selection {
    int input = 0;
    int row = kFirstListRow;
};

Selection starting_selection(int input) {
    input = std::clamp(input, 0, kLastInput);
    const int top = std::min(input, kLastPageTop + (input & 1));
    return {input, kFirstListRow + (input - top) / 2};
}

void draw_page(const Selection& s) {
    for (int row = kFirstListRow; row <= kLastListRow; ++row)
        norm_bar(kPickerColumn, row, s.input + 2 * (row - s.row), model::frame().input_alphas, model::frame().input_links);
    hi_bar(kPickerColumn, s.row, s.input, model::frame().input_alphas, model::frame().input_links);
}

void select_on_row(Selection& s, int input) {
    norm_bar(kPickerColumn, s.row, s.input, model::frame().input_alphas, model::frame().input_links);
    s.input = input;
    hi_bar(kPickerColumn, s.row, s.input, model::frame().input_alphas, model::frame().input_links);
}

// Acts on a key of the list; other keys do nothing.
void move_selection(Selection& s, std::uint8_t code) {
    switch (code) {
        case key::down:
            if (s.input >= kLastInput - 1) return;
            if (s.row < kLastListRow) {
                norm_bar(kPickerColumn, s.row, s.input, model::frame().input_alphas, model::frame().input_links);
                s.input += 2;
                ++s.row;
                hi_bar(kPickerColumn, s.row, s.input, model::frame().input_alphas, model::frame().input_links);
            } else {
                s.input += 2;  // scrolls by one row
                draw_page(s);
            }
            return;
        case key::up:
            if (s.input <= 1) return;
            if (s.row > kFirstListRow) {
                norm_bar(kPickerColumn, s.row, s.input, model::frame().input_alphas, model::frame().input_links);
                s.input -= 2;
                --s.row;
                hi_bar(kPickerColumn, s.row, s.input, model::frame().input_alphas, model::frame().input_links);
            } else {
                s.input -= 2;
                draw_page(s);
            }
            return;
        case key::pgdn:
            // The bottom row in the selected column becomes the top row.
            if (s.input == kLastPageTop) return;
            s.input = std::min(s.input + 2 * (kLastListRow - s.row), kLastPageTop);
            s.row = kFirstListRow;
            draw_page(s);
            return;
        case key::pgup:
            if (s.input == 0) return;
            s.input = std::max(s.input - 2 * (s.row - kFirstListRow) - 14, 0);
            s.row = kFirstListRow;
            draw_page(s);
            return;
        case key::home:
            s = {0, kFirstListRow};
            draw_page(s);
            return;
        case key::end:
            s = {kLastPageTop, kFirstListRow};
            draw_page(s);
            return;
        case key::right:
            if ((s.input & 1) == 0) select_on_row(s, s.input + 1);
            return;
        case key::left:
            if ((s.input & 1) == 1) select_on_row(s, s.input - 1);
            return;
        default:
            return;
    }
}

bool on_prompt(int column, int row, int first, int last) {
    return row == kPromptRow && column >= first && column <= last;
}

}  // namespace

// One row of the picker at row y of the box at column x: the pair of inputs
// holding `alpha`, normal, or with `alpha`'s cell highlighted.
static void norm_bar(int x, int y, int alpha, const Label* alpha_table, const std::uint8_t* links_table) {
    const int pair = std::clamp(alpha, 0, kLastInput) & ~1;
    draw_picker_row(x, y, '\xBA', ' ', kVertical, '\xBA');
    put_pick_cell(x, y, kLeftCell, pair, alpha_table, con::YELLOW, con::LIGHTGRAY);
    put_pick_cell(x, y, kRightCell, pair + 1, alpha_table, con::YELLOW, con::LIGHTGRAY);
    for (int d : kDividers) fill_row(x + d, y, 1, kVertical, con::DARKGRAY, con::LIGHTGRAY);
    if (links_table[pair / 2] != 0) put_text_at(x + kLinkColumn, y, "<-->", con::RED, con::LIGHTGRAY);
}

static void hi_bar(int x, int y, int alpha, const Label* alpha_table, const std::uint8_t* links_table) {
    alpha = std::clamp(alpha, 0, kLastInput);
    norm_bar(x, y, alpha, alpha_table, links_table);
    const int cell = (alpha & 1) ? kRightCell : kLeftCell;
    put_pick_cell(x, y, cell, alpha, alpha_table, con::WHITE, con::CYAN);
    for (int d : kDividers)
        if (d > cell && d < cell + kCellWidth) fill_row(x + d, y, 1, kVertical, con::DARKGRAY, con::CYAN);
    con::go_to(x + cell + kLabelOffset, y);
}

static void draw_alpha_pick(int x, int y) {
    con::set_colors(con::DARKGRAY, con::LIGHTGRAY);
    draw_box(x, y, kPickerWidth, kPickerHeight, BoxLines::double_);
    draw_picker_row(x, y, '\xC9', '\xCD', '\xD1', '\xBB');
    draw_picker_row(x, y + 1, '\xBA', ' ', kVertical, '\xBA');
    put_text_at(x + kLeftCell + kNumberOffset, y + 1, "NUM", con::BLUE, con::LIGHTGRAY);
    put_text_at(x + kLeftCell + kLabelOffset + 1, y + 1, "ALPHA", con::BLUE, con::LIGHTGRAY);
    put_text_at(x + kLinkColumn, y + 1, "LINK", con::BLUE, con::LIGHTGRAY);
    put_text_at(x + kRightCell + kNumberOffset, y + 1, "NUM", con::BLUE, con::LIGHTGRAY);
    put_text_at(x + kRightCell + kLabelOffset + 1, y + 1, "ALPHA", con::BLUE, con::LIGHTGRAY);
    draw_picker_row(x, y + 2, '\xC7', kHorizontal, kCross, '\xB6');
    for (int row = y + 3; row <= y + 10; ++row) draw_picker_row(x, row, '\xBA', ' ', kVertical, '\xBA');
    draw_picker_row(x, y + 11, '\xC7', kHorizontal, kTeeUp, '\xB6');
    put_text_at(x + 2, y + 12, " ENTER  to Select Input  ESC  to Quit", con::WHITE, con::LIGHTGRAY);
    for (int column : {2, 8, 26, 30})
        put_text_at(x + column, y + 12, column == 2 || column == 26 ? "<" : ">", con::DARKGRAY, con::LIGHTGRAY);
    draw_block_shadow(x, y, kPickerWidth, kPickerHeight);
}

void pick_input(int templ, int button) {
    templ = std::clamp(templ, 0, kTemplates - 1);
    button = std::clamp(button, 0, kButtons - 1);
    const int x = con::where_x(), y = con::where_y();
    remember_text1(kPickerColumn, kPickerRow, kPickerColumn + kPickerWidth + 2, kPickerRow + kPickerHeight);
    draw_alpha_pick(kPickerColumn, kPickerRow);
    con::set_cursor_shape(con::CursorShape::hidden);

    // The list opens on the input the pushbutton has now.
    Selection s = starting_selection(model::frame().button_tables[templ][button]);
    draw_page(s);

    // Only the receive pump runs while the list is up.
    bool picked = false, open = true;
    static constexpr LoopStep kSteps[] = {LoopStep::receive_pump, LoopStep::mouse, LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return open; },
        .on_key =
            [&](std::uint8_t code) {
                if (code == key::enter || code == key::esc) {
                    picked = code == key::enter;
                    open = false;
                    return;
                }
                move_selection(s, code);
            },
        .on_click =
            [&] {
                const int column = mouse_column(), row = mouse_row();
                platform::wait_mouse_release();
                if (on_prompt(column, row, 22, 28)) picked = true;
                open = !picked && !on_prompt(column, row, 46, 50);
            },
        .press_ends_pass = true,
    });

    restore_text1();
    if (picked) {
        model::button_set(templ, button, static_cast<std::uint8_t>(s.input));
        // The editor always shows the view that holds the selected pushbutton.
        const int cell = button % kViewButtons;
        put_button_assignment(cell_column(cell % kCellsPerRow), cell_label_row(cell / kCellsPerRow), s.input);
    }
    con::go_to(x, y);
    con::set_cursor_shape(con::CursorShape::normal);
}
