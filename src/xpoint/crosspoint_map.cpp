// The dynamic crosspoint display: 16 outputs by 60 inputs a page, the
// routed input of each output, the inhibits, the stereo links and the panel
// markers, with a cursor the operator moves by keys or mouse.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "ui/loop_work.h"
#include "ui/menu_screen.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"
#include "ui/screen_notes.h"
#include "xpoint/crosspoint_geometry.h"
#include "xpoint/routing_text.h"
#include "xpoint/routing_tools.h"
#include "xpoint/take_tracking.h"
#include "xpoint/xpoint.h"
#include "xpoint/xpoint_internal.h"

// Defined further down.
static void show_map_refusal(const char* text);

using namespace xpoint;

namespace {

// Single-line frame pieces of the grid.
constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4', kVertical = '\xB3';
constexpr char kTeeDown = '\xC2', kTeeUp = '\xC1', kTeeRight = '\xC3', kTeeLeft = '\xB4';

constexpr int kSeparators[] = {23, 34, 45, 56, 67};
// Page offsets at which a new group of the page starts; each adds one separator.
constexpr int kGroupStarts[] = {9, 19, 29, 39, 49};

constexpr int kRightEdgeColumn = 79;  // the grid's right border
constexpr const char* kEmptyRow = "--------- ---------- ---------- ---------- ---------- -----------";

// The label box beside the grid head.
constexpr int kLabelColumn = 3;
constexpr int kInputLabelRow = 4;
constexpr int kOutputLabelRow = 5;

// What the map says in the free cells of row 2: a take given up on over the
// label box's caption, refusals further right.
constexpr int kNoteRow = 2;
constexpr int kNotConfirmedColumn = 2;
constexpr int kRefusalColumn = 26;
// A take sent and not yet reported.
constexpr char kPendingMark = '+';

// The pointer's cell is its pixel position over 8, plus one.
bool over_grid(int column, int row) {
    return column >= kFirstCellColumn && column <= kLastCellColumn && row >= kFirstOutputRow && row <= kLastOutputRow;
}

// The quick take and the undo ask on row 2, right of "User Alphas", and
// say their refusals where the map says its own.
constexpr RoutingLines kRoutingLines{{14, kNoteRow, 66}, kRefusalColumn, kNoteRow};

// Full redraws so far; the loop compares it around the receive pump to see
// whether a received map redrew the grid under its selection.
unsigned grid_redraws = 0;

bool on_last_input_page() { return model::session().in_page >= kLastInputPage; }

void put_char_at(int x, int y, char ch, int fg) {
    put_text_at(x, y, std::string_view(&ch, 1), fg, con::BLUE);
}

// Labels are drawn as 8 glyphs, padded with blanks; a NUL ends one early.
void put_label_at(int x, int y, const char* label) {
    std::string text(label, strnlen(label, kLabelChars));
    text.resize(kLabelChars, ' ');
    put_text_at(x, y, text, con::YELLOW, con::BLUE);
}

void show_labels(int input, int output) {
    put_label_at(kLabelColumn, kInputLabelRow, model::frame().input_alphas[input & 0xFF]);
    put_label_at(kLabelColumn, kOutputLabelRow, model::frame().output_alphas[output & 0xFF]);
}

// Labels of the selection in the box, and the cursor on its cell.
void show_selection(int input, int output, int xcur, int ycur) {
    show_labels(input, output);
    con::go_to(xcur, ycur);
}

// ---- Drawing ----------------------------------------------------------------

// A head row from column 13: an edge at 13 and 79, `fill` in the cells,
// `at_separator` above the separator columns, the shade at 80.
void draw_head_row(int row, char left, char fill, char at_separator, char right) {
    std::string line(kRightEdgeColumn - 13 + 1, fill);
    line.front() = left;
    line.back() = right;
    for (int column : kSeparators) line[column - 13] = at_separator;
    put_text_at(13, row, line, con::LIGHTGRAY, con::BLUE);
    put_char_at(80, row, glyph::light_shade, con::LIGHTGRAY);
}

// An output row with every cell empty, from the shade at column 1 to the one at 80.
void draw_empty_output_row(int row) {
    std::string line(con::kColumns, ' ');
    line[0] = glyph::light_shade;
    line[12] = kVertical;
    line.replace(kFirstCellColumn - 1, std::strlen(kEmptyRow), kEmptyRow);
    line[kRightEdgeColumn - 1] = kVertical;
    line[79] = glyph::light_shade;
    put_text_at(1, row, line, con::LIGHTGRAY, con::BLUE);
}

void draw_bottom_border() {
    std::string line(con::kColumns, ' ');
    line[0] = glyph::light_shade;
    for (int column = 13; column <= kRightEdgeColumn; ++column) line[column - 1] = kHorizontal;
    line[12] = kBottomLeft;
    line[kRightEdgeColumn - 1] = kBottomRight;
    line[79] = glyph::light_shade;
    put_text_at(1, 23, line, con::LIGHTGRAY, con::BLUE);
}

void draw_head_numbers() {
    draw_head_row(3, kTopLeft, kHorizontal, kTeeDown, kTopRight);
    char number[16];
    if (on_last_input_page()) {
        put_text_at(14, 3, "240", con::LIGHTGRAY, con::BLUE);
        put_text_at(24, 3, "250", con::LIGHTGRAY, con::BLUE);
        put_text_at(14, 5, "123456789", con::LIGHTCYAN, con::BLUE);
        put_text_at(24, 5, "0123456", con::LIGHTCYAN, con::BLUE);
        return;
    }
    constexpr int kTensColumns[] = {14, 24, 35, 46, 57, 68, 76};
    for (int k = 0; k < 7; ++k) {
        std::snprintf(number, sizeof number, "%d", model::session().in_page + 10 * k);
        put_text_at(kTensColumns[k], 3, number, con::LIGHTGRAY, con::BLUE);
    }
    put_text_at(14, 5, "123456789", con::LIGHTCYAN, con::BLUE);
    for (int column : {24, 35, 46, 57}) put_text_at(column, 5, "0123456789", con::LIGHTCYAN, con::BLUE);
    put_text_at(68, 5, "01234567890", con::LIGHTCYAN, con::BLUE);
}

void draw_output_numbers() {
    char text[24];
    for (int o = model::session().out_page; o < model::session().out_page + kOutputsPerPage; ++o) {
        std::snprintf(text, sizeof text, "Out %02d", o + 1);
        put_text_at(5, xpoint_row(o), text, con::WHITE, con::BLUE);
    }
}

void draw_label_box() {
    // A take given up on stays said over the caption until the next key.
    if (!note_showing_at(kNotConfirmedColumn, kNoteRow)) put_text_at(2, 2, "User Alphas", con::LIGHTGRAY, con::BLUE);
    con::set_colors(con::LIGHTGRAY, con::BLUE);
    draw_box(2, 3, 10, 4, BoxLines::single);
}

void draw_routed_marks() {
    for (int o = model::session().out_page; o < model::session().out_page + kOutputsPerPage; ++o) {
        int x = model::frame().outputs[o] - model::session().in_page;
        if (x >= 0 && x < kInputsPerPage) put_char_at(xpoint_cell_column(x), xpoint_row(o), 'X', con::LIGHTGREEN);
    }
}

void draw_inhibit_marks(int output) {
    for (int x = 0; x < xpoint_page_inputs(); ++x)
        if (model::frame().inhibits[output][model::session().in_page + x] == 1) put_char_at(xpoint_cell_column(x), xpoint_row(output), 'I', con::LIGHTRED);
}

void draw_pending_mark(int output) {
    std::uint8_t input = 0;
    if (take_pending(output, &input) && xpoint_input_visible(input))
        put_char_at(xpoint_cell_column(input - model::session().in_page), xpoint_row(output), kPendingMark, con::YELLOW);
}

void draw_output_links() {
    for (int k = model::session().out_page / 2; k < model::session().out_page / 2 + kOutputsPerPage / 2; ++k) {
        if (model::frame().output_links[k] != 1) continue;
        put_char_at(3, xpoint_row(2 * k), kTopLeft, con::LIGHTRED);
        put_char_at(3, xpoint_row(2 * k + 1), kBottomLeft, con::LIGHTRED);
    }
}

void draw_input_links() {
    int pairs = xpoint_page_inputs() / 2;
    for (int k = model::session().in_page / 2; k < model::session().in_page / 2 + pairs; ++k) {
        if (model::frame().input_links[k] != 1) continue;
        int first = 2 * k - model::session().in_page;
        put_char_at(xpoint_cell_column(first), 4, kTopLeft, con::LIGHTRED);
        put_char_at(xpoint_cell_column(first + 1), 4, kTopRight, con::LIGHTRED);
    }
}

void draw_panel_markers(bool any_non_zero) {
    const std::uint8_t* ports = model::frame().qmt_ports[(model::session().out_page / kOutputsPerPage) & 0x0F];
    for (int p = 0; p < kModulePorts; ++p) {
        bool present = any_non_zero ? ports[p] != 0 : ports[p] == 1;
        put_char_at(2, kFirstOutputRow + p, present ? 'p' : ' ', con::LIGHTBLUE);
    }
}

// ---- Selection ----------------------------------------------------------------

struct Selection {
    std::int16_t& in;
    std::int16_t& out;
    std::int16_t& xcur;
    std::int16_t& ycur;
};

// After a page change the selection is the page's first input and output.
void reset_selection(const Selection& s) {
    s.in = model::session().in_page;
    s.out = model::session().out_page;
    s.xcur = kFirstCellColumn;
    s.ycur = kFirstOutputRow;
}

// Pages wrap around at both ends; every page change starts the selection
// anew on the page's first input and output.
void turn_page(std::int16_t& page, int step, int last_page, const Selection& s) {
    int next = page + step;
    if (next > last_page) next = 0;
    if (next < 0) next = last_page;
    page = static_cast<std::int16_t>(next);
    reset_selection(s);
    put_crosspoints();
}

void next_input_page(const Selection& s) { turn_page(model::session().in_page, kInputsPerPage, kLastInputPage, s); }
void previous_output_page(const Selection& s) { turn_page(model::session().out_page, -kOutputsPerPage, kLastOutputPage, s); }
void next_output_page(const Selection& s) { turn_page(model::session().out_page, kOutputsPerPage, kLastOutputPage, s); }

void show_help_and_redraw(const Selection& s) {
    // An equipment report arriving under the help box leaves the grid stale.
    if (display_help(10, 3, "xpoint.hlp") == 2) {
        put_crosspoints();
        show_selection(s.in, s.out, s.xcur, s.ycur);
    }
}

// The pages that show the crosspoint, with the selection on it.
void go_to_crosspoint(const Selection& s, int output, int input) {
    model::session().out_page = static_cast<std::int16_t>(output / kOutputsPerPage * kOutputsPerPage);
    model::session().in_page = static_cast<std::int16_t>(input / kInputsPerPage * kInputsPerPage);
    put_crosspoints();
    s.in = static_cast<std::int16_t>(input);
    s.out = static_cast<std::int16_t>(output);
    s.xcur = static_cast<std::int16_t>(xpoint_cell_column(input - model::session().in_page));
    s.ycur = static_cast<std::int16_t>(xpoint_row(output));
    show_selection(s.in, s.out, s.xcur, s.ycur);
}

void quick_take(const Selection& s) {
    int output = 0, input = 0;
    // A received map redraws the grid under the prompt; the selection comes back with it.
    auto redraw = [&s] { show_selection(s.in, s.out, s.xcur, s.ycur); };
    if (quick_take_on(kRoutingLines, -1, output, input, redraw)) go_to_crosspoint(s, output, input);
}

void undo_take(const Selection& s) {
    offer_undo(kRoutingLines, s.out);
    show_selection(s.in, s.out, s.xcur, s.ycur);
}

void put_marker(char ch) {
    int x = con::where_x(), y = con::where_y();
    put_char_at(79, 1, ch, con::RED);
    con::go_to(x, y);
}

// The cursor moves; true when the selection changed (or was set anew).
bool move_cursor(std::uint8_t key, const Selection& s) {
    // Moves start from where the cursor stands on the screen.
    s.xcur = static_cast<std::int16_t>(con::where_x());
    s.ycur = static_cast<std::int16_t>(con::where_y());
    int last_column = on_last_input_page() ? kLastPageLastColumn : kLastCellColumn;
    switch (key) {
        case platform::key::home:
            s.in = model::session().in_page;
            s.xcur = kFirstCellColumn;
            return true;
        case platform::key::end:
            s.in = static_cast<std::int16_t>(on_last_input_page() ? kChannels - 1 : model::session().in_page + kInputsPerPage - 1);
            s.xcur = static_cast<std::int16_t>(last_column);
            return true;
        case platform::key::up:
            if (s.ycur <= kFirstOutputRow) return false;
            --s.ycur;
            --s.out;
            return true;
        case platform::key::down:
            if (s.ycur >= kLastOutputRow) return false;
            ++s.ycur;
            ++s.out;
            return true;
        case platform::key::left:
            if (s.xcur <= kFirstCellColumn) return false;
            --s.xcur;
            if (xpoint_separator_column(s.xcur)) --s.xcur;
            --s.in;
            return true;
        case platform::key::right:
            if (s.xcur >= last_column) return false;
            ++s.xcur;
            if (xpoint_separator_column(s.xcur)) ++s.xcur;
            ++s.in;
            return true;
        default:
            return false;
    }
}

// T and I act on the selection, whatever the pointer hovers over: the
// label box names the selection first, so it never stands beside another.
void take_selection(const Selection& s) {
    show_selection(s.in, s.out, s.xcur, s.ycur);
    take_or_say_why(kRoutingLines, s.out, s.in);
    con::go_to(s.xcur, s.ycur);
}

void toggle_selection(const Selection& s) {
    show_selection(s.in, s.out, s.xcur, s.ycur);
    if (inhibit_refused(s.out, s.in)) show_map_refusal(kRoutedNotInhibitedText);
    else toggle_inhibit(s.out, s.in);
}

// Takes the frame never answered: the map's truth comes back and the map says so.
void sweep_pending_takes() {
    for (const PendingTake& take : expire_pending_takes()) {
        if (xpoint_output_visible(take.output)) draw_take_row(take.output, model::frame().outputs[take.output]);
        char text[32];
        std::snprintf(text, sizeof text, "NOT CONFIRMED Out %02d", take.output + 1);
        int x = con::where_x(), y = con::where_y();
        show_note(kNotConfirmedColumn, kNoteRow, text, 0);
        con::go_to(x, y);
    }
    // A report for an output that showed NOT CONFIRMED: said at once, in its place.
    for (const LateTake& late : late_takes()) {
        if (xpoint_output_visible(late.output)) draw_take_row(late.output, model::frame().outputs[late.output]);
        int x = con::where_x(), y = con::where_y();
        show_note(kNotConfirmedColumn, kNoteRow, late_take_text(late), 0);
        con::go_to(x, y);
    }
    if (std::int64_t next = next_take_expiry(); next >= 0) platform::wake_at(next);
}

// A network client's lock on the selected output is said on the note row
// for as long as the selection stands on it (a refusal there goes first).
void say_lock_of_selection(int output) {
    if (note_showing_at(kRefusalColumn, kNoteRow)) return;
    const std::string holder = lock_holder_text(output);
    if (holder.empty()) return;
    const int x = con::where_x(), y = con::where_y();
    show_note(kRefusalColumn, kNoteRow, "Out " + std::to_string(output + 1) + " locked by " + holder, 0);
    con::go_to(x, y);
}

void act_on_key(std::uint8_t key, std::int16_t& screen_up, const Selection& s) {
    switch (key) {
        case platform::key::tab: next_input_page(s); break;
        case platform::key::esc: screen_up = 0; break;
        case 'I':
        case 'i': toggle_selection(s); break;
        case 'T':
        case 't': take_selection(s); break;
        case 'G':
        case 'g': quick_take(s); break;
        case 'U':
        case 'u': undo_take(s); break;
        case platform::key::f1: show_help_and_redraw(s); break;
        case platform::key::f7: send_inhibits(43, 17); break;
        case platform::key::f9: put_marker('*'); break;
        case platform::key::f10: put_marker(' '); break;
        case platform::key::pgup: previous_output_page(s); break;
        case platform::key::pgdn: next_output_page(s); break;
        case platform::key::home:
        case platform::key::end:
        case platform::key::up:
        case platform::key::down:
        case platform::key::left:
        case platform::key::right:
            if (move_cursor(key, s)) show_selection(s.in, s.out, s.xcur, s.ycur);
            break;
        default: break;  // Enter and every other key do nothing
    }
}

// The grid cell under a mouse position, when there is one.
struct GridCell {
    int input, output, column, row;
};

bool grid_cell_at(int column, int row, GridCell& cell) {
    if (!over_grid(column, row) || xpoint_separator_column(column)) return false;
    if (on_last_input_page() && column > kLastPageLastColumn) return false;
    cell = GridCell{xpoint_offset_of_column(column) + model::session().in_page, row + model::session().out_page - kFirstOutputRow, column, row};
    return true;
}

void show_help_without_redraw() { display_help(10, 3, "xpoint.hlp"); }

constexpr std::uint8_t kTakeKey = 'T', kInhibitKey = 'I';

constexpr BarEntry kBarEntries[] = {
    {1, 13, kTakeKey, Release::after, 2, "(T)ake", 2, "Take Xpoint"},
    {15, 26, kInhibitKey, Release::after, 15, "(I)nhibit", 15, "Set Inhibit"},
    {28, 38, platform::key::tab, Release::after, 28, "TAB", 28, "Input Page"},
    {40, 44, platform::key::pgup, Release::after, 40, "Pg Up/Dn", 40, "Outs -/+"},
    {45, 48, platform::key::pgdn},
    // The help key redraws a grid that a report left stale; the click does not.
    {50, 54, platform::key::f1, Release::after, 50, "F1", 50, "Help", show_help_without_redraw},
    {55, 68, platform::key::f7, Release::after, 56, "F7", 56, "Send Inhibts"},
    {0, 0, 0, Release::after, 70, "\x1A\x1B\x18\x19", 70, "Move"},
    {76, 80, platform::key::esc, Release::after, 76, "ESC", 76, "Menu"},
};
constexpr int kBarDividers[] = {14, 27, 39, 49, 55, 69, 75};
constexpr FunctionBar kBar{kBarEntries, kBarDividers};

// The pointer's cell over the grid's labels was last shown for.
struct ShownCell {
    int column = 1, row = 1;
};

void show_mouse_position(ShownCell& shown) {
    GridCell cell;
    if (!grid_cell_at(mouse_column(), mouse_row(), cell)) return;
    int x = con::where_x(), y = con::where_y();
    show_labels(cell.input, cell.output);
    con::go_to(x, y);
    shown = {cell.column, cell.row};
}

// A press off the bar; the screen waits for the release afterwards.
void do_mouse_xpoint(const Selection& s) {
    const int column = mouse_column(), row = mouse_row();
    GridCell cell;
    const bool over_numbers = column >= kFirstCellColumn && column <= kLastCellColumn && (row == 4 || row == 5);
    const bool over_names = column >= 3 && column <= 11;
    if (over_numbers) {
        next_input_page(s);
    } else if (over_names && row >= kFirstOutputRow && row <= 14) {
        previous_output_page(s);
    } else if (over_names && row >= 15 && row <= kLastOutputRow) {
        next_output_page(s);
    } else if (grid_cell_at(column, row, cell)) {
        s.in = static_cast<std::int16_t>(cell.input);
        s.out = static_cast<std::int16_t>(cell.output);
        s.xcur = static_cast<std::int16_t>(cell.column);
        s.ycur = static_cast<std::int16_t>(cell.row);
        show_selection(s.in, s.out, s.xcur, s.ycur);
    }
    platform::wait_mouse_release();
}

}  // namespace

// ---- Geometry}  // namespace

// ---- Geometry ------------------------------------------------------------------

// Never past input 255, whatever the page.
int xpoint_page_inputs() { return std::min(kInputsPerPage, kChannels - model::session().in_page); }

int xpoint_cell_column(int input_offset) {
    int column = kFirstCellColumn + input_offset;
    for (int start : kGroupStarts)
        if (input_offset >= start) ++column;
    return column;
}

bool xpoint_separator_column(int column) {
    for (int separator : kSeparators)
        if (column == separator) return true;
    return false;
}

int xpoint_offset_of_column(int column) {
    int x = column - kFirstCellColumn;
    for (int start : kGroupStarts)
        if (x >= start) --x;
    return x;
}

int xpoint_row(int output) { return output - model::session().out_page + kFirstOutputRow; }

bool xpoint_output_visible(int output) { return output >= model::session().out_page && output < model::session().out_page + kOutputsPerPage; }

bool xpoint_input_visible(int input) {
    return input >= model::session().in_page && input < model::session().in_page + xpoint_page_inputs() && input < kChannels;
}

void draw_take_row(int output, int routed_input) {
    if (!xpoint_output_visible(output) || output >= kChannels) return;
    int x = con::where_x(), y = con::where_y();
    put_text_at(kFirstCellColumn, xpoint_row(output), kEmptyRow, con::LIGHTGRAY, con::BLUE);
    draw_inhibit_marks(output);
    if (xpoint_input_visible(routed_input))
        put_char_at(xpoint_cell_column(routed_input - model::session().in_page), xpoint_row(output), 'X', con::LIGHTGREEN);
    draw_pending_mark(output);
    con::go_to(x, y);
}

// Where the map says why it did not do what was asked (row 2, from column
// 26), for 2 s or until the next key.
static void show_map_refusal(const char* text) {
    int x = con::where_x(), y = con::where_y();
    show_refusal(kRefusalColumn, kNoteRow, text);
    con::go_to(x, y);
}

// ---- The screen ----------------------------------------------------------------

void put_crosspoints() {
    ++grid_redraws;
    draw_head_row(4, kVertical, ' ', kVertical, kVertical);
    draw_head_row(5, kVertical, ' ', kVertical, kVertical);
    draw_head_row(6, kTeeRight, kHorizontal, kTeeUp, kTeeLeft);
    for (int row = kFirstOutputRow; row <= kLastOutputRow; ++row) draw_empty_output_row(row);
    draw_bottom_border();
    draw_head_numbers();
    draw_output_numbers();
    draw_label_box();
    draw_routed_marks();
    for (int o = model::session().out_page; o < model::session().out_page + kOutputsPerPage; ++o) draw_inhibit_marks(o);
    for (int o = model::session().out_page; o < model::session().out_page + kOutputsPerPage; ++o) draw_pending_mark(o);
    put_label_at(kLabelColumn, kInputLabelRow, model::frame().input_alphas[model::session().in_page]);
    put_label_at(kLabelColumn, kOutputLabelRow, model::frame().output_alphas[model::session().out_page]);
    draw_output_links();
    draw_input_links();
    draw_panel_markers(false);
    con::go_to(kFirstCellColumn, kFirstOutputRow);
}

void xpoint_screen() {
    for (int row : {1, 2}) fill_row(1, row, con::kColumns, glyph::light_shade, con::LIGHTGRAY, con::BLUE);
    for (int row = 3; row <= 6; ++row) {
        fill_row(1, row, 1, glyph::light_shade, con::LIGHTGRAY, con::BLUE);
        fill_row(2, row, con::kColumns - 1, ' ', con::LIGHTGRAY, con::BLUE);
    }
    put_crosspoints();
    put_text_at(30, 1, " DYNAMIC CROSSPOINT DISPLAY SCREEN ", con::WHITE, con::BLUE);
    draw_function_bar(kBar);
    con::go_to(kFirstCellColumn, kFirstOutputRow);
}

void show_qmtprts_xy() {
    if (model::session().screen_active != screens::crosspoint_map) return;
    int x = con::where_x(), y = con::where_y();
    draw_panel_markers(true);
    con::go_to(x, y);
}

void crosspoint_map() {
    model::session().in_page = 0;
    model::session().out_page = 0;
    model::session().screen_active = screens::crosspoint_map;
    xpoint_screen();
    con::set_cursor_shape(con::CursorShape::normal);

    std::int16_t screen_up = 1;
    std::int16_t in = 0, out = 0, xcur = kFirstCellColumn, ycur = kFirstOutputRow;
    ShownCell shown;
    const Selection s{in, out, xcur, ycur};
    // Takes given up on, and late reports, while the map was not up are old news.
    expire_pending_takes();
    late_takes();

    static constexpr LoopStep kSteps[] = {LoopStep::heartbeat, LoopStep::workstation_reader, LoopStep::receive_pump,
                                          LoopStep::mouse,     LoopStep::hover,              LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return screen_up != 0; },
        .on_key = [&](std::uint8_t code) { act_on_key(code, screen_up, s); },
        .on_click = [&] { do_mouse_xpoint(s); },
        .bar = &kBar,
        .on_hover =
            [&] {
                const int column = mouse_column(), row = mouse_row();
                if (over_grid(column, row) && (column != shown.column || row != shown.row)) show_mouse_position(shown);
            },
        .receive_pump =
            [&] {
                const unsigned redraws_before = grid_redraws;
                loop_work::receive_pump();
                // A received map redrew the grid: the selection comes back.
                if (grid_redraws != redraws_before) show_selection(in, out, xcur, ycur);
                sweep_pending_takes();
                say_lock_of_selection(out);
            },
        .on_wheel = [&](int notches) { notches < 0 ? previous_output_page(s) : next_output_page(s); },
    });
    take_down_notes();
    menu_screen();
}
