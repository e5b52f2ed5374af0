// The pushbutton template editor: the template of one output at a time, 32
// pushbuttons a view, with number entry, the input picker and the lower
// panel of the outputs that share the template. Every change goes straight
// into the tables; nothing is sent until the operator asks.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "buttons/button_screen.h"
#include "buttons/buttons.h"
#include "buttons/buttons_internal.h"
#include "model/configuration.h"
#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "ui/menu_screen.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"

using namespace buttons;
namespace key = platform::key;

namespace {

// Lines of the grid: double outside, single between the cells.
constexpr char kVertical = '\xB3', kHorizontal = '\xC4', kCross = '\xC5', kTeeUp = '\xC1';
constexpr char kDoubleTeeDown = '\xD1', kDoubleTeeRight = '\xC7', kDoubleTeeLeft = '\xB6';
// The grid is 73 columns wide: eight cells of nine columns make 72, and the right edge closes the
// last cell. The bottom edge lies two rows below the separator at 15, which leaves room for an
// undivided row under the cells.
constexpr int kGridLeft = 4, kGridRight = 76, kGridTop = 3, kGridBottom = 17;
constexpr int kCellWidth = 9;  // 8 columns and a divider
constexpr int kLastCellColumn = cell_column(kCellsPerRow - 1);

// The lower panel.
constexpr int kPanelTop = 19;
// Two rows of eight names, spaced by kCellWidth, so that they line up with the cells of the grid
// above.
constexpr int kPanelOutputs = 16;
// First cell inside the slot drawn from 62 to 71. The count may fill the eight cells 63 to 70.
constexpr int kMoreColumn = 63;

// Outputs, templates, pushbuttons and inputs are counted from 0 here and gain one when shown:
// index 63 is template 64. Typed numbers lose one again.
constexpr int kLastTemplate = kTemplates - 1;
constexpr int kLastOutput = kChannels - 1;

// Columns 13, 22 and so on up to 67, and also the right edge at 76. The left edge is excluded
// although its remainder is 0 too.
bool is_divider_column(int column) { return column > kGridLeft && (column - kGridLeft) % kCellWidth == 0; }
// Rows 3, 6, 9, 12 and 15, which leaves two text rows for a cell, such as 4 and 5.
bool is_separator_row(int row) { return row % 3 == 0; }

// A label as 8 glyphs; a NUL ends it early and blanks fill the rest.
std::string label_text(const Label& label) {
    // A label of full length carries no NUL, so the search for one stops at kLabelChars instead of
    // running into the next label.
    std::string text(label, strnlen(label, kLabelChars));
    text.resize(kLabelChars, ' ');
    return text;
}

// A template number from the tables, never one past the 64 templates.
int template_of(int output) { return std::min<int>(model::frame().output_button_templates[output & 0xFF], kLastTemplate); }

// Position within the view, 0 to 31, as long as `button` stays within the 32 pushbuttons from
// `start`. With start 32, button 37 is cell 5: top row, sixth column. The cursor and the moves
// rely on this, so both fields have to change together when the view does.
int view_cell(const ButtonEditor& e) { return e.button - e.start; }
int cursor_column(const ButtonEditor& e) { return cell_column(view_cell(e) % kCellsPerRow); }
int cursor_row(const ButtonEditor& e) { return cell_label_row(view_cell(e) / kCellsPerRow); }
void put_cursor_on_button(const ButtonEditor& e) { con::go_to(cursor_column(e), cursor_row(e)); }

// ---- Drawing ----------------------------------------------------------------

// A grid row from column 4 to 76: its edges, `fill` between, `at_divider` on the dividers.
void draw_grid_row(int row, char left, char fill, char at_divider, char right) {
    // The edges go in after the fill, and the divider loop starts at 13 and stops short of 76, so
    // neither corner is overwritten.
    std::string line(kGridRight - kGridLeft + 1, fill);
    line.front() = left;
    line.back() = right;
    for (int column = kGridLeft + kCellWidth; column < kGridRight; column += kCellWidth)
        line[column - kGridLeft] = at_divider;
    put_text_at(kGridLeft, row, line, con::LIGHTGRAY, con::BLUE);
}

// The box comes first because the grid rows then overwrite its edges with the tees where dividers
// and separators meet them.
void draw_grid() {
    con::set_colors(con::LIGHTGRAY, con::BLUE);
    draw_box(kGridLeft, kGridTop, kGridRight - kGridLeft + 1, kGridBottom - kGridTop + 1, BoxLines::double_);
    draw_grid_row(kGridTop, '\xC9', '\xCD', kDoubleTeeDown, '\xBB');
    for (int row = kGridTop + 1; row <= 14; ++row) {
        if (is_separator_row(row)) draw_grid_row(row, kDoubleTeeRight, kHorizontal, kCross, kDoubleTeeLeft);
        else draw_grid_row(row, '\xBA', ' ', kVertical, '\xBA');
    }
    // The dividers end here with upward tees, since the row beneath is not split into cells.
    draw_grid_row(15, kDoubleTeeRight, kHorizontal, kTeeUp, kDoubleTeeLeft);
}

void draw_status_row() {
    put_text_at(5, kStatusRow, "EDITING OUTPUT [     ](          )", con::WHITE, con::BLUE);
    put_text_at(41, kStatusRow, "TEMPLATE [    ]", con::WHITE, con::BLUE);
    put_text_at(58, kStatusRow, "FILE(            )", con::WHITE, con::BLUE);
    put_text_at(kFileNameColumn, kStatusRow, " none..,    ", con::LIGHTRED, con::BLUE);
}

// Changes the number and label alone. The template number beside them is written by put_buttons,
// so a change of output needs both.
void show_status_output(int output) {
    put_text_at(kOutputNumberColumn, kStatusRow, "   ", con::YELLOW, con::BLUE);
    put_text_at(kOutputLabelColumn, kStatusRow, std::string(kLabelChars, ' '), con::YELLOW, con::BLUE);
    char number[16];
    std::snprintf(number, sizeof number, "%03d", output + 1);
    put_text_at(kOutputNumberColumn, kStatusRow, number, con::YELLOW, con::BLUE);
    put_text_at(kOutputLabelColumn, kStatusRow, label_text(model::frame().output_alphas[output & 0xFF]), con::YELLOW, con::BLUE);
}

void draw_lower_panel() {
    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_box(kGridLeft, kPanelTop, kGridRight - kGridLeft + 1, 4, BoxLines::single);
    put_text_at(8, kPanelTop, "OUTPUTS USING THIS TEMPLATE", con::WHITE, con::BROWN);
    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_slot(62, 71, kPanelTop, BoxLines::single);
}

// The number entry keeps the bar's clicks waiting too; saving, loading and
// leaving do not wait for the release.
constexpr BarEntry kBarEntries[] = {
    {1, 7, key::ctrl_pgup, Release::after, 2, "<CTL>PG UP/DN", 3, "Template Sel"},
    {9, 15, key::ctrl_pgdn, Release::after},
    {17, 21, key::pgup, Release::after, 17, "PG UP/DN", 17, "Output Sel"},
    {23, 27, key::pgdn, Release::after},
    {29, 38, ' ', Release::after, 29, "SPACE BAR", 29, "Alpha Sel"},
    {40, 45, key::f1, Release::after, 40, "F1", 40, "Help"},
    {47, 52, key::f5, Release::none, 47, "F5", 47, "Save"},
    {54, 59, key::f6, Release::none, 54, "F6", 54, "Load"},
    {61, 66, key::f7, Release::after, 61, "F7", 61, "Send"},
    {0, 0, 0, Release::after, 68, "\x1A\x1B\x18\x19", 68, "Move"},
    {73, 80, key::esc, Release::none, 75, "ESC", 75, "Menu"},
};
// Columns 8 and 22 have no divider: they part the up and down halves of an entry that shares one
// label.
constexpr int kBarDividers[] = {16, 28, 39, 46, 53, 60, 67, 74};
constexpr FunctionBar kBar{kBarEntries, kBarDividers};

// One cell: "PB%02d" and the input number on its upper line, the label below.
void put_cell(int templ, int button, int start) {
    // Pushbutton 42 (PB43) in the view from 32 gives k = 10: second row, third column.
    const int k = button - start;
    const int column = cell_column(k % kCellsPerRow), row = cell_label_row(k / kCellsPerRow);
    char name[16];
    std::snprintf(name, sizeof name, "PB%02d", button + 1);
    // The name takes the first four cells and the input number the last three, so blanking has to
    // come before both.
    put_text_at(column, row - 1, std::string(kLabelChars, ' '), con::LIGHTGRAY, con::BLUE);
    put_text_at(column, row - 1, name, con::LIGHTGRAY, con::BLUE);
    put_button_assignment(column, row, model::frame().button_tables[templ][button]);
}

// ---- Changes of view, output and template -------------------------------------

void show_view(ButtonEditor& e, int start) {
    // put_buttons leaves the cursor on the view's first cell, so `button` must become that cell's
    // pushbutton or the next entry would go to another one.
    e.start = start;
    e.button = start;
    put_buttons(e.templ, start);
}

// Every change of output or template starts again on pushbutton 1.
void show_template(ButtonEditor& e) {
    // show_outputs puts the cursor back where it was; show_view comes last and leaves it on
    // pushbutton 1.
    show_outputs(e.templ, e.output);
    show_view(e, 0);
}

// Stepping to another template is an edit, not just a look: the current output is assigned the new
// template at once.
void set_template(ButtonEditor& e, int templ) {
    e.templ = std::clamp(templ, 0, kLastTemplate);
    // Must come before the redraw, because the lower panel finds the sharing outputs in the table
    // and would otherwise still see the old assignment.
    model::output_template_set(e.output, e.templ);
    show_template(e);
}

// Unlike set_template this changes no table. The template follows from what the output already
// uses, so it is looked up after `output` has its new value.
void set_output(ButtonEditor& e, int output) {
    e.output = std::clamp(output, 0, kLastOutput);
    e.templ = template_of(e.output);
    show_status_output(e.output);
    show_template(e);
}

void load_onto_output_1(ButtonEditor& e) {
    // The tables may hold other templates and assignments after a load, so the screen is drawn
    // anew from them. When restore_buttons returns false the editor stays where it was.
    if (restore_buttons()) set_output(e, 0);
}

void send_buttons() {
    // The rectangle is 37 columns by 4 rows from the same corner that transmit_buttons is given,
    // kept so that the cells beneath come back afterwards.
    remember_text1(kBoxColumn, kBoxRow, kBoxColumn + 36, kBoxRow + 3);
    transmit_buttons(kBoxColumn, kBoxRow);
    restore_text1();
}

// ---- Number entry in a cell -------------------------------------------------

void blank_label_line(const ButtonEditor& e) {
    put_text_at(cursor_column(e), cursor_row(e), std::string(kLabelChars, ' '), con::WHITE, con::BLUE);
}

// Setting `chrs` to 0 is what ends the entry: act_on_key then lets the blocked keys through, and
// the loop takes clicks again.
void clear_entry(ButtonEditor& e) {
    std::memset(e.str1, 0, sizeof e.str1);
    e.chrs = 0;
    put_cursor_on_button(e);
}

// The digits appear where the input's label stood, and the tables stay untouched until
// commit_entry.
void type_digit(ButtonEditor& e, char digit) {
    if (e.chrs > 2) return;
    const int x = con::where_x(), y = con::where_y();
    // The first digit wipes the old label. Drawing the blanks may move the cursor, hence the saved
    // position and the return to it.
    if (e.chrs == 0) blank_label_line(e);
    con::go_to(x, y);
    con::set_colors(con::YELLOW, con::BLUE);
    con::put_glyph(static_cast<std::uint8_t>(digit));
    e.str1[e.chrs++] = digit;
    e.str1[e.chrs] = '\0';
    // Three digits at most: further digits overwrite the third.
    if (e.chrs == 3) {
        // After 1, 2, 3 the text is "123" but `chrs` goes back to 2, so a following 4 lands on the
        // third place and makes "124". The text keeps all three digits for commit_entry, which
        // reads it to its NUL and not by `chrs`.
        con::go_to(con::where_x() - 1, con::where_y());
        e.chrs = 2;
    }
}

void commit_entry(ButtonEditor& e) {
    // Enter without a typed digit leaves the assignment as it is.
    if (e.chrs == 0) return;
    // Typed 5 becomes index 4. Out-of-range numbers go to the nearest end: 0 gives input 1, and
    // 999 gives input 256. The clamp also keeps the value within the byte the table takes.
    const int input = std::clamp(std::atoi(e.str1) - 1, 0, kChannels - 1);
    model::button_set(e.templ, e.button, static_cast<std::uint8_t>(input));
    blank_label_line(e);
    put_button_assignment(cursor_column(e), cursor_row(e), input);
    clear_entry(e);
}

void cancel_entry(ButtonEditor& e) {
    blank_label_line(e);
    // Typing changed the screen but not the table, so the old assignment can be read back from
    // there.
    put_button_assignment(cursor_column(e), cursor_row(e), model::frame().button_tables[e.templ][e.button]);
    clear_entry(e);
}

// ---- Keys ----------------------------------------------------------------------

void move_right(ButtonEditor& e) {
    // The sideways moves stop at the edge of the row; they neither wrap to the next row nor change
    // the view.
    if (cursor_column(e) >= kLastCellColumn) return;
    ++e.button;
    put_cursor_on_button(e);
}

void move_left(ButtonEditor& e) {
    if (cursor_column(e) <= cell_column(0)) return;
    --e.button;
    put_cursor_on_button(e);
}

void move_down(ButtonEditor& e) {
    if (view_cell(e) / kCellsPerRow < kCellRows - 1) {
        e.button += kCellsPerRow;
        put_cursor_on_button(e);
    } else if (e.start == 0) {
        // From the bottom row of the first view, in whatever column, the cursor goes to PB33, the
        // first cell of the second view. On the bottom row of the second view the key does
        // nothing.
        show_view(e, kViewButtons);
    }
}

void move_up(ButtonEditor& e) {
    if (view_cell(e) / kCellsPerRow > 0) {
        e.button -= kCellsPerRow;
        put_cursor_on_button(e);
    } else if (e.start == kViewButtons) {
        // Leads to PB01, not to the bottom row of the first view, because show_view starts at the
        // first cell.
        show_view(e, 0);
    }
}

void act_on_key(ButtonEditor& e, std::uint8_t code) {
    // Most keys wait until a number entry is committed or cancelled.
    const bool blocked = e.chrs > 0;
    switch (code) {
        case key::ctrl_pgdn:
            // The limits are tested here, before the call: the clamp in set_template would hold
            // the number, but the assignment and the redraw would still be made.
            if (!blocked && e.templ < kLastTemplate) set_template(e, e.templ + 1);
            break;
        case key::ctrl_pgup:
            if (!blocked && e.templ > 0) set_template(e, e.templ - 1);
            break;
        case key::pgdn:
            if (!blocked && e.output < kLastOutput) set_output(e, e.output + 1);
            break;
        case key::pgup:
            if (!blocked && e.output > 0) set_output(e, e.output - 1);
            break;
        case key::end:
            // Nothing is redrawn when the last output is already shown, so the cursor keeps its
            // cell.
            if (!blocked && e.output < kLastOutput) set_output(e, kLastOutput);
            break;
        case key::home:
            if (!blocked && e.output > 0) set_output(e, 0);
            break;
        case key::tab:
            if (!blocked) show_view(e, e.start == 0 ? kViewButtons : 0);
            break;
        case key::right:
            if (!blocked) move_right(e);
            break;
        case key::left:
            if (!blocked) move_left(e);
            break;
        case key::down:
            if (!blocked) move_down(e);
            break;
        case key::up:
            if (!blocked) move_up(e);
            break;
        case ' ':
            pick_input(e.templ, e.button);
            break;
        case key::enter:
            commit_entry(e);
            break;
        case key::esc:
            // Esc has two levels: the first press drops a number being typed, the next one ends
            // the editor's loop.
            if (e.chrs > 0) cancel_entry(e);
            else e.loop = false;
            break;
        case key::f1:
            display_help(10, 3, "edbut.hlp");
            break;
        case key::f5:
            if (!blocked) save_buttons();
            break;
        case key::f6:
            if (!blocked) load_onto_output_1(e);
            break;
        case key::f7:
            if (!blocked) send_buttons();
            break;
        default:
            // The first digit opens the entry and so blocks the keys above from the next key on.
            if (code >= '0' && code <= '9') type_digit(e, static_cast<char>(code));
            break;
    }
}

// ---- Number entry in the status row ---------------------------------------------

void show_field_number(int column, int digits, int value, int fg) {
    char text[16];
    // The width is passed in as `digits`: index 4 reads "05" in the template field and "005" in
    // the output field.
    std::snprintf(text, sizeof text, "%0*d", digits, value + 1);
    put_text_at(column, kStatusRow, text, fg, con::BLUE);
}

// Runs a loop of its own until Enter or Esc. It returns an index and changes nothing else; after
// Enter the typed digits stay in the field until the caller redraws it through set_output or
// set_template.
int select_number(int current, int column, int digits, int last) {
    const int x = con::where_x(), y = con::where_y();
    show_field_number(column, digits, current, con::LIGHTRED);
    con::go_to(column, kStatusRow);
    std::string typed;
    // Stays so when Esc ends the loop, which tells the callers to change nothing.
    int chosen = kNoSelection;
    bool open = true;
    // Without the mouse step a second click cannot open another entry inside this one.
    static constexpr LoopStep kSteps[] = {LoopStep::receive_pump, LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return open; },
        .on_key =
            [&](std::uint8_t code) {
                if (code >= '0' && code <= '9') {
                    // The present number stays visible until the first digit, so that an entry
                    // cancelled or not yet begun still shows it.
                    if (typed.empty()) {
                        put_text_at(column, kStatusRow, std::string(digits, ' '), con::LIGHTRED, con::BLUE);
                        con::go_to(column, kStatusRow);
                    }
                    con::set_colors(con::LIGHTRED, con::BLUE);
                    con::put_glyph(code);
                    // With two places, 1, 2 and then 5 give "15": once the field is full a digit
                    // replaces the last one.
                    if (static_cast<int>(typed.size()) < digits) typed.push_back(static_cast<char>(code));
                    else typed.back() = static_cast<char>(code);
                    // At the limit the cursor stays on the last digit, which further digits overwrite.
                    if (static_cast<int>(typed.size()) == digits) con::go_to(con::where_x() - 1, con::where_y());
                } else if (code == key::enter && !typed.empty()) {
                    // Reached with at least one digit, as Enter on an empty entry is ignored.
                    // Template "99" becomes index 98 and is held to 63; "00" becomes -1 and is
                    // held to 0.
                    chosen = std::clamp(std::atoi(typed.c_str()) - 1, 0, last);
                    open = false;
                } else if (code == key::esc) {
                    show_field_number(column, digits, current, con::YELLOW);
                    con::go_to(x, y);
                    open = false;
                }
            },
    });
    return chosen;
}

}  // namespace

// ---- Drawing operations ------------------------------------------------------------

void put_button_assignment(int column, int row, int input) {
    // Keeps the index within the 256 input labels, whatever the caller passes.
    input &= 0xFF;
    char number[16];
    std::snprintf(number, sizeof number, "%03d", input + 1);
    // `row` is the label's line; the number goes on the line above, behind the pushbutton's name.
    put_text_at(column + 5, row - 1, number, con::LIGHTCYAN, con::BLUE);
    put_text_at(column, row, label_text(model::frame().input_alphas[input]), con::WHITE, con::BLUE);
}

void show_button_file_name(const char* name) {
    // The cursor marks the current pushbutton, so it has to return there after the status row is
    // written.
    const int x = con::where_x(), y = con::where_y();
    put_text_at(kFileNameColumn, kStatusRow, std::string(kFileNameCells, ' '), con::YELLOW, con::BLUE);
    // A longer name is cut to the field, and a name that fills it needs no NUL within those cells.
    put_text_at(kFileNameColumn, kStatusRow, std::string(name, strnlen(name, kFileNameCells)), con::YELLOW, con::BLUE);
    con::go_to(x, y);
}

// The fixed parts of the screen, showing output 1.
static void draw_button_screen() {
    // The background is laid first, since it covers the rows from edge to edge and would wipe
    // whatever was drawn before it.
    for (int row = 1; row <= 24; ++row) fill_row(1, row, con::kColumns, glyph::light_shade, con::BLUE, con::LIGHTGRAY);
    put_text_at(28, 1, " EDIT PUSHBUTTON TABLES ", con::WHITE, con::BLACK);
    draw_grid();
    draw_status_row();
    draw_shade_shadow(kGridLeft, kGridTop, kGridRight - kGridLeft + 1, kGridBottom - kGridTop + 1);
    draw_lower_panel();
    draw_shade_shadow(kGridLeft, kPanelTop, kGridRight - kGridLeft + 1, 4);
    draw_function_bar(kBar);
    show_status_output(0);
}

void put_buttons(int templ, int start) {
    templ = std::clamp(templ, 0, kLastTemplate);
    // A start other than the second half counts as the first, so the 32 cells drawn stay within
    // one template.
    start = start == kViewButtons ? kViewButtons : 0;
    for (int k = 0; k < kViewButtons; ++k) put_cell(templ, start + k, start);
    char number[16];
    std::snprintf(number, sizeof number, "%02d", templ + 1);
    put_text_at(kTemplateNumberColumn, kStatusRow, number, con::YELLOW, con::BLUE);
    // The editor's own `button` is not touched here; the caller has to set it to `start` to match
    // this cursor.
    con::go_to(cell_column(0), cell_label_row(0));
    con::set_cursor_shape(con::CursorShape::normal);
}

void show_outputs(int templ, int output) {
    const int x = con::where_x(), y = con::where_y();
    // Clears the inside of the panel, columns 5 to 75, so that no names of a longer earlier list
    // remain.
    for (int row : {kPanelTop + 1, kPanelTop + 2}) fill_row(5, row, 71, ' ', con::LIGHTGRAY, con::BROWN);
    // From the edited output up to 256, then from 1: the edited output comes first.
    int shown = 0, more = 0;
    for (int n = 0; n < kChannels; ++n) {
        // With output 250 the search runs 250 to 255 and goes on at 0.
        const int o = (output + n) % kChannels;
        if (model::frame().output_button_templates[o] != templ) continue;
        if (shown == kPanelOutputs) {
            ++more;
            continue;
        }
        // Fills downwards, then to the right: the first two names share column 5, the third starts
        // column 14, and the sixteenth stands at column 68 in the lower row.
        put_text_at(5 + kCellWidth * (shown / 2), kPanelTop + 1 + shown % 2, label_text(model::frame().output_alphas[o]),
                    con::LIGHTGRAY, con::BROWN);
        ++shown;
    }
    char count[16];
    if (more == 0) std::snprintf(count, sizeof count, "No More ");
    else std::snprintf(count, sizeof count, "%02d More", more);
    // "07 More" is one character shorter than "No More " or "240 More", so the field is blanked
    // before the count is written.
    put_text_at(kMoreColumn, kPanelTop, std::string(8, ' '), con::YELLOW, con::BROWN);
    put_text_at(kMoreColumn, kPanelTop, count, con::YELLOW, con::BROWN);
    con::go_to(x, y);
}

// Number entry in the status row for the field's current value: the index
// typed, clamped, or 1000 when Esc cancelled it.
static int mouse_select_template(int current) { return select_number(current, kTemplateNumberColumn, 2, kLastTemplate); }
static int mouse_select_output(int current) { return select_number(current, kOutputNumberColumn, 3, kLastOutput); }

// ---- The screen ----------------------------------------------------------------------

// A press off the bar, once no number is being typed.
// Acts on one left-button press.
static void do_mouse_buttons(ButtonEditor& e) {
    const int column = mouse_column(), row = mouse_row();
    auto columns = [column](int first, int last) { return column >= first && column <= last; };

    // Presses on the separators, dividers and edges select nothing.
    if (row >= 4 && row <= 14 && !is_separator_row(row) && columns(5, 75) && !is_divider_column(column)) {
        // Row 8, column 24 in the view from 32: (8 - 3) / 3 = 1 and (24 - 4) / 9 = 2, so 32 + 8 +
        // 2 = 42, which is PB43.
        e.button = e.start + kCellsPerRow * ((row - kGridTop) / 3) + (column - kGridLeft) / kCellWidth;
        put_cursor_on_button(e);
    } else if (row == kStatusRow && columns(20, 38)) {
        const int output = mouse_select_output(e.output);
        if (output == kNoSelection) return;
        set_output(e, output);
    } else if (row == kStatusRow && columns(50, 55)) {
        const int templ = mouse_select_template(e.templ);
        if (templ == kNoSelection) return;
        // As with the keys, choosing a template by number assigns it to the output being edited.
        set_template(e, templ);
    }
    platform::wait_mouse_release();
}

void edit_buttons() {
    ButtonEditor e;
    // Matches draw_button_screen, which shows output 1 in the status row.
    e.templ = template_of(0);
    draw_button_screen();
    show_outputs(e.templ, e.output);
    // Last of the drawing, because it leaves the cursor visible on PB01, where the editor starts.
    put_buttons(e.templ, 0);
    model::session().screen_active = screens::button_editor;

    static constexpr LoopStep kSteps[] = {LoopStep::heartbeat, LoopStep::workstation_reader, LoopStep::receive_pump,
                                          LoopStep::mouse, LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return e.loop; },
        .on_key = [&](std::uint8_t code) { act_on_key(e, code); },
        .on_click = [&] { do_mouse_buttons(e); },
        .bar = &kBar,
        // Clicks wait until the number entry ends.
        .clicks_held = [&] { return e.chrs > 0; },
    });
    // put_buttons had made the cursor visible for the cells; it is hidden again before the menu is
    // drawn.
    con::set_cursor_shape(con::CursorShape::hidden);
    menu_screen();
}
