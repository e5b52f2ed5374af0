// The routing list screen: which input is on each output, by name.

#include "xpoint/routing_list.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "model/frame.h"
#include "model/sorting.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "ui/loop_work.h"
#include "ui/menu_screen.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"
#include "ui/screen_notes.h"
#include "net/net_service.h"
#include "xpoint/routing_text.h"
#include "xpoint/routing_tools.h"
#include "xpoint/take_tracking.h"
#include "xpoint/undo.h"

namespace key = platform::key;

namespace routing_list {

namespace {

// Must divide kChannels evenly: page tops are multiples of it, and the page count in the panel is
// a plain division, 256 / 16 = 16.
constexpr int kRowsPerPage = 16;
constexpr int kFirstDataRow = 6;
// Row 21, directly above the box's bottom edge on row 22.
constexpr int kLastDataRow = kFirstDataRow + kRowsPerPage - 1;

// The list box and its columns.
constexpr int kListLeft = 2, kListRight = 45, kListTop = 2, kListBottom = 22;
// Screen columns; code that writes them into a string must first subtract the column where that
// string starts.
constexpr int kDividers[] = {8, 19, 25, 36};
constexpr int kOutputNumber = 4, kOutputLabel = 10, kInputNumber = 21, kInputLabel = 27, kState = 38;

// The detail panel beside it.
constexpr int kPanelLeft = 50, kPanelRight = 77, kPanelTop = 6, kPanelBottom = 16;

// The search box under the panel.
constexpr int kSearchLeft = 50, kSearchTop = 18, kSearchWidth = 28, kSearchHeight = 4;
constexpr int kSearchField = 59;

// Prompts and notes stand on the free row under the list.
constexpr int kNoteRow = 23;
constexpr RoutingLines kRoutingLines{{2, kNoteRow, 58}, 2, kNoteRow};
// A take sent and not yet reported, in the row's TAKE STATE column.
constexpr const char* kPendingText = "PENDING";
// An output a network client holds locked; the detail panel names the holder.
constexpr const char* kLockedText = "LOCKED";
// The free row between the output's own line on row 8 and the "Routed from" heading on row 10.
constexpr int kLockRow = 9;

constexpr char kVertical = '\xB3';

// Page and selection; every entry starts on output 1.
int top = 0;
// Stays on the shown page, top <= selected < top + kRowsPerPage. Code that moves one of the two
// must keep this true, because the highlight is drawn with its page.
int selected = 0;
// What each row of the page showed in its state column, to see a take settle.
bool shown_pending[kRowsPerPage] = {};
// Who held each row's output locked when it was drawn, to see a lock change.
std::string shown_lock[kRowsPerPage];

bool within(int value, int first, int last) { return value >= first && value <= last; }

// Holds for outputs on the page: with top at 16, output index 18 stands on row 8.
int row_of(int output) { return output - top + kFirstDataRow; }
bool on_page(int output) { return output >= top && output < top + kRowsPerPage; }

// Turns an index from 0 into the number shown, padded to three cells: 6 gives "  7". The fixed
// width lets a short number cover a longer one.
std::string number3(int index) {
    char text[16];
    std::snprintf(text, sizeof text, "%3d", index + 1);
    return text;
}

// Covers the 42 cells between the box's side borders. The string starts one column right of the
// border, so the divider at column 8 lands at position 5.
std::string row_template() {
    std::string row(kListRight - kListLeft - 1, ' ');
    for (int column : kDividers) row[column - kListLeft - 1] = kVertical;
    return row;
}

// An output off the page is ignored, so callers may pass one without checking. Colours follow the
// current selection, which must therefore be updated before the row is drawn.
void draw_row(int output) {
    if (!on_page(output)) return;
    const bool highlighted = output == selected;
    const int bg = highlighted ? con::LIGHTGRAY : con::BLUE;
    const int frame = highlighted ? con::DARKGRAY : con::LIGHTGRAY;
    const int out_fg = highlighted ? con::BLUE : con::WHITE;
    const int in_fg = highlighted ? con::BLUE : con::YELLOW;
    const int row = row_of(output);
    const int input = model::frame().outputs[output];
    // Goes first: it blanks the whole row, old state text included, before the columns are written
    // over it.
    put_text_at(kListLeft + 1, row, row_template(), frame, bg);
    put_text_at(kOutputNumber, row, number3(output), out_fg, bg);
    put_text_at(kOutputLabel, row, label_glyphs(model::frame().output_alphas[output]), out_fg, bg);
    put_text_at(kInputNumber, row, number3(input), in_fg, bg);
    put_text_at(kInputLabel, row, label_glyphs(model::frame().input_alphas[input]), in_fg, bg);
    const bool pending = take_pending(output);
    const bool locked = !net::lock_holder(output).empty();
    // The column holds one word, so a pending take hides a lock on the same output; the detail
    // panel still names the holder.
    if (pending) put_text_at(kState, row, kPendingText, highlighted ? con::BLUE : con::YELLOW, bg);
    else if (locked) put_text_at(kState, row, kLockedText, highlighted ? con::RED : con::LIGHTRED, bg);
    // Records what was just drawn for sweep_pending_takes to compare with. Showing a state
    // elsewhere without updating these two would make the sweep miss a change or redraw for
    // nothing.
    shown_pending[output - top] = pending;
    shown_lock[output - top] = lock_holder_text(output);
}

// Clears up to the panel's right edge first, so a shorter label leaves nothing of the last one. A
// negative index is shown as dashes.
void draw_channel(int x, int y, int index, const Label* labels, int fg) {
    fill_row(x, y, kPanelRight - x, ' ', fg, con::BROWN);
    if (index < 0) {
        put_text_at(x, y, "---", fg, con::BROWN);
        return;
    }
    put_text_at(x, y, number3(index) + " " + label_glyphs(labels[index]), fg, con::BROWN);
}

void draw_detail() {
    draw_channel(kPanelLeft + 2, 8, selected, model::frame().output_alphas, con::WHITE);
    draw_channel(kPanelLeft + 2, 11, model::frame().outputs[selected], model::frame().input_alphas, con::YELLOW);
    draw_channel(kPanelLeft + 2, 14, undo::previous_input(selected), model::frame().input_alphas, con::YELLOW);
    // Blanked on each call, since the holder's name is written only when there is one.
    fill_row(kPanelLeft + 1, kLockRow, kPanelRight - kPanelLeft - 1, ' ', con::LIGHTGRAY, con::BROWN);
    // Cut to 25 characters, which fill columns 52 to 76 and spare the panel's right edge.
    if (const std::string holder = lock_holder_text(selected); !holder.empty())
        put_text_at(kPanelLeft + 2, kLockRow, holder.substr(0, kPanelRight - kPanelLeft - 2), con::LIGHTRED, con::BROWN);
    char page[32];
    // Works on whole pages: top at 32 gives 32 / 16 + 1, page 3 of 16.
    std::snprintf(page, sizeof page, "%2d of %d", top / kRowsPerPage + 1, kChannels / kRowsPerPage);
    put_text_at(kPanelLeft + 7, 16, page, con::WHITE, con::BROWN);
}

void draw_list_box() {
    const int width = kListRight - kListLeft + 1, height = kListBottom - kListTop + 1;
    con::set_colors(con::LIGHTGRAY, con::BLUE);
    draw_box(kListLeft, kListTop, width, height, BoxLines::double_);
    for (int column : kDividers) {
        fill_row(column, kListTop, 1, '\xD1', con::LIGHTGRAY, con::BLUE);     // ╤
        fill_row(column, kListBottom, 1, '\xCF', con::LIGHTGRAY, con::BLUE);  // ╧
    }
    // Puts the dividers through the two heading rows; the heading texts are written over them
    // further down.
    for (int row : {3, 4}) put_text_at(kListLeft + 1, row, row_template(), con::LIGHTGRAY, con::BLUE);
    std::string separator(width, '\xC4');
    separator.front() = '\xC7';  // ╟
    separator.back() = '\xB6';   // ╢
    // This string includes the box's borders, so positions count from kListLeft itself, one more
    // than in row_template.
    for (int column : kDividers) separator[column - kListLeft] = '\xC5';
    put_text_at(kListLeft, 5, separator, con::LIGHTGRAY, con::BLUE);
    struct Heading {
        int column, row;
        const char* text;
    };
    static constexpr Heading kHeadings[] = {
        {4, 3, "OUT"}, {10, 3, "OUTPUT"}, {21, 3, "IN"},  {27, 3, "INPUT"}, {38, 3, "TAKE"},
        {4, 4, "NUM"}, {10, 4, "LABEL"},  {21, 4, "NUM"}, {27, 4, "LABEL"}, {38, 4, "STATE"},
    };
    for (const Heading& h : kHeadings) put_text_at(h.column, h.row, h.text, con::LIGHTGRAY, con::BLUE);
    draw_shade_shadow(kListLeft, kListTop, width, height);
}

void draw_detail_panel() {
    const int width = kPanelRight - kPanelLeft + 1;
    for (int row = kPanelTop; row <= kPanelBottom; ++row) fill_row(kPanelLeft, row, width, ' ', con::LIGHTGRAY, con::BROWN);
    for (int row : {kPanelTop, kPanelBottom})
        for (int column : {kPanelLeft, kPanelRight}) fill_row(column, row, 1, '\xFA', con::LIGHTGRAY, con::BROWN);
    put_text_at(kPanelLeft + 1, 7, "Output", con::LIGHTGRAY, con::BROWN);
    put_text_at(kPanelLeft + 1, 10, "Routed from", con::LIGHTGRAY, con::BROWN);
    put_text_at(kPanelLeft + 1, 13, "Before its last change", con::LIGHTGRAY, con::BROWN);
    put_text_at(kPanelLeft + 2, 16, "Page", con::LIGHTGRAY, con::BROWN);
    draw_shade_shadow(kPanelLeft, kPanelTop, width, kPanelBottom - kPanelTop + 1);
}

// The "Pg Up/Dn" text stands in the pgup entry and spans both halves, so the pgdn entry beside it
// carries a key and columns but no text. "Move" is a caption with no key.
constexpr BarEntry kBarEntries[] = {
    {1, 9, key::enter, Release::first_and_after, 2, "Enter", 2, "Take"},
    {11, 18, '/', Release::first_and_after, 11, "/", 11, "Search"},
    {20, 25, 'U', Release::first_and_after, 20, "U", 20, "Undo"},
    {27, 31, key::pgup, Release::after, 27, "Pg Up/Dn", 27, "Page -/+"},
    {32, 36, key::pgdn, Release::after},
    {0, 0, 0, Release::after, 38, "\x18\x19", 38, "Move"},
    {69, 73, key::esc, Release::first_and_after, 69, "ESC", 69, "Menu"},
};
// Columns 75 to 77 of row 25 stay free for the connection flag.
constexpr int kBarDividers[] = {10, 19, 26, 37, 44, 68, 74};
constexpr FunctionBar kBar{kBarEntries, kBarDividers};

// Declared ahead because moving and searching call them before they are defined.
void draw_page();
int find_next(const char* text, int from, int step);

// ---- Moving ----------------------------------------------------------------------

void select(int output) {
    // Callers may pass an index beyond either end; it lands on the first or last output.
    output = std::clamp(output, 0, kChannels - 1);
    if (on_page(output)) {
        // The selection changes before either row is drawn, since draw_row takes the highlight
        // from it. In the other order the old row would stay lit.
        const int was = selected;
        selected = output;
        draw_row(was);
        draw_row(selected);
        draw_detail();
        return;
    }
    selected = output;
    // Rounds down to the start of the page: output index 37 gives top 32 and stands on its sixth
    // row.
    top = output / kRowsPerPage * kRowsPerPage;
    draw_page();
}

// Pages keep the highlight on its row.
void turn_page(int pages) {
    // At the first or last page the clamp gives the same top back, and the call ends without
    // touching the highlight.
    const int next_top = std::clamp(top + pages * kRowsPerPage, 0, kChannels - kRowsPerPage);
    if (next_top == top) return;
    // Moves by the same distance as the page: from top 16 with 20 selected, one page on gives top
    // 32 and 36 selected.
    selected += next_top - top;
    top = next_top;
    draw_page();
}

// Looks at the output's label and at the label of the input now routed to it, so the same text can
// match differently after a take.
bool matches(int output, const char* text) {
    return label_begins_with(model::frame().output_alphas[output], text) || label_begins_with(model::frame().input_alphas[model::frame().outputs[output]], text);
}

// ---- Search ----------------------------------------------------------------------

void draw_search(const std::string& typed, bool found) {
    put_text_at(kSearchField, kSearchTop + 1, std::string(kLabelChars, ' '), con::BLUE, con::LIGHTGRAY);
    put_text_at(kSearchField, kSearchTop + 1, typed, con::BLUE, con::LIGHTGRAY);
    fill_row(kSearchLeft + 2, kSearchTop + 2, kSearchWidth - 4, ' ', con::LIGHTGRAY, con::BROWN);
    if (!typed.empty()) {
        if (found) put_text_at(kSearchLeft + 2, kSearchTop + 2, "Tab: next  Enter: keep", con::LIGHTGRAY, con::BROWN);
        else put_text_at(kSearchLeft + 2, kSearchTop + 2, "no match", con::YELLOW, con::BROWN);
    }
    // With 8 characters typed the cursor rests on the last one, inside the field.
    con::go_to(kSearchField + std::min<int>(static_cast<int>(typed.size()), kLabelChars - 1), kSearchTop + 1);
}

// "/": the highlight follows the first row, from the highlighted one on,
// whose output or routed input has a label beginning with what is typed.
void search() {
    // The box is 28 by 4 cells; the two extra columns and the extra row hold its shadow. That
    // makes columns 50 to 79 and rows 18 to 22, the same area as the copy below. Moving the
    // highlight redraws list rows and the panel, neither of which reaches into it.
    std::vector<con::Cell> saved(static_cast<std::size_t>(kSearchWidth + 2) * (kSearchHeight + 1));
    const int right = kSearchLeft + kSearchWidth + 1, bottom = kSearchTop + kSearchHeight;
    con::copy_out(kSearchLeft, kSearchTop, right, bottom, saved.data());
    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_box(kSearchLeft, kSearchTop, kSearchWidth, kSearchHeight, BoxLines::double_);
    put_text_at(kSearchLeft + 2, kSearchTop, "[ SEARCH A LABEL ]", con::WHITE, con::BROWN);
    put_text_at(kSearchLeft + 2, kSearchTop + 1, "LABEL:", con::LIGHTGRAY, con::BROWN);
    draw_shade_shadow(kSearchLeft, kSearchTop, kSearchWidth, kSearchHeight);
    con::set_cursor_shape(con::CursorShape::normal);

    // Typing and Backspace search from here, not from the current match, so taking a letter away
    // can bring the highlight back to an earlier row. Esc returns here too.
    const int started_on = selected;
    std::string typed;
    bool found = false;
    draw_search(typed, found);
    bool done = false;
    auto act = [&](std::uint8_t code) {
        int next = -1;
        switch (code) {
            case key::esc:
                select(started_on);
                done = true;
                return;
            case key::enter: done = true; return;
            // Starts one past the highlight, so the current row comes last in the round and is
            // found again when it is the sole match.
            case key::tab: next = find_next(typed.c_str(), selected + 1, 1); break;
            // One before the highlight, with kChannels added to keep it from going negative: from
            // 0 it starts at 255.
            case key::shift_tab: next = find_next(typed.c_str(), selected + kChannels - 1, -1); break;
            case key::backspace:
                if (!typed.empty()) typed.pop_back();
                // When the last letter is removed nothing is found, and the highlight stays on the
                // row it had reached.
                next = find_next(typed.c_str(), started_on, 1);
                break;
            default:
                // Control codes, bytes from 127 up and a ninth character are dropped without a new
                // search.
                if (code < 32 || code >= 127 || typed.size() >= static_cast<std::size_t>(kLabelChars)) return;
                typed.push_back(static_cast<char>(code));
                next = find_next(typed.c_str(), started_on, 1);
                break;
        }
        found = next >= 0;
        // Without a match the highlight keeps its place and the box says so.
        if (found) select(next);
        draw_search(typed, found);
    };
    static constexpr LoopStep kSteps[] = {LoopStep::heartbeat, LoopStep::workstation_reader, LoopStep::receive_pump,
                                          LoopStep::mouse, LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return !done; },
        .on_key = act,
        .on_click = [] { platform::wait_mouse_release(); },  // the box takes keys only
    });

    // Takes the box and its shadow away but leaves the highlight where the search put it. The
    // cursor is hidden again, as the list keeps it.
    con::copy_in(kSearchLeft, kSearchTop, right, bottom, saved.data());
    con::set_cursor_shape(con::CursorShape::hidden);
}

// ---- Keys and the mouse ------------------------------------------------------------

// Enter asks for the source of the highlighted output; G, as on the map, for both.
void quick_take(int destination) {
    int output = 0, input = 0;
    // The output taken may differ from the highlighted one, even lie on another page, so the
    // highlight moves to it.
    if (quick_take_on(kRoutingLines, destination, output, input)) select(output);
}

void undo_on_selected() {
    offer_undo(kRoutingLines, selected);
    // The row is drawn again so that its state column shows how things stand after the undo
    // prompt.
    draw_row(selected);
}

// Takes the frame never answered are said, and every row whose take
// settled (by a report, a map, or its time running out) drawn anew.
void sweep_pending_takes() {
    // Runs after the receive pump in the list's own loop. While a search or prompt runs its own
    // loop, the page arrays keep what was last drawn, so changes made meanwhile still differ at
    // the next sweep and get their redraw.
    for (const PendingTake& take : expire_pending_takes()) {
        char text[32];
        std::snprintf(text, sizeof text, "NOT CONFIRMED Out %02d", take.output + 1);
        show_note(2, kNoteRow, text, 0);
    }
    for (const LateTake& late : late_takes()) show_note(2, kNoteRow, late_take_text(late), 0);
    for (int output = top; output < top + kRowsPerPage; ++output) {
        // Compares the lock holder's text, not just whether there is a lock, so the panel also
        // follows a lock that passes from one client to another.
        if (take_pending(output) == shown_pending[output - top] && lock_holder_text(output) == shown_lock[output - top])
            continue;
        draw_row(output);
        // The panel repeats the selected output's input and lock holder, so it must change along
        // with its row.
        if (output == selected) draw_detail();
    }
    // Asks to be woken at the next expiry, so a take that gets no answer is reported even if no
    // key or message arrives. A negative time means there is nothing to wait for.
    if (std::int64_t next = next_take_expiry(); next >= 0) platform::wake_at(next);
}

// Esc clears the flag that keeps the list's loop running; the other keys leave it alone.
void act_on_key(std::uint8_t code, bool& up) {
    switch (code) {
        case key::esc: up = false; break;
        case key::enter: quick_take(selected); break;
        case 'G':
        case 'g': quick_take(-1); break;
        case '/': search(); break;
        case 'U':
        case 'u': undo_on_selected(); break;
        case key::up: if (selected > 0) select(selected - 1); break;
        case key::down: if (selected < kChannels - 1) select(selected + 1); break;
        case key::pgup: turn_page(-1); break;
        case key::pgdn: turn_page(1); break;
        case key::home: select(0); break;
        case key::end: select(kChannels - 1); break;
        default: break;
    }
}

// A press off the bar: a row selects its output, the heading and the bottom edge turn pages.
void act_on_click() {
    const int column = mouse_column(), row = mouse_row();
    if (within(column, kListLeft, kListRight)) {
        // Row 8 with top at 16 selects output index 18. Rows 2 to 5 turn a page back and row 22
        // turns one forward.
        if (within(row, kFirstDataRow, kLastDataRow)) select(top + row - kFirstDataRow);
        else if (within(row, kListTop, kFirstDataRow - 1)) turn_page(-1);
        else if (row == kListBottom) turn_page(1);
    }
    platform::wait_mouse_release();
}

// The first output, from `from` on in steps of `step` and round past either
// end, whose label or whose routed input's label begins with text; -1 when
// none does or nothing is typed.
int find_next(const char* text, int from, int step) {
    // Empty text would match every label, so it is answered before the loop.
    if (!text || !*text) return -1;
    for (int k = 0; k < kChannels; ++k) {
        // The remainder of a negative number is negative in C++, hence the second addition: from 0
        // with step -1, the second try is -1, which becomes 255. With steps of 1 or -1 the loop
        // visits each output once, starting with `from` itself.
        const int output = ((from + step * k) % kChannels + kChannels) % kChannels;
        if (matches(output, text)) return output;
    }
    return -1;
}

void draw_page() {
    for (int output = top; output < top + kRowsPerPage; ++output) draw_row(output);
    draw_detail();
}

// Paints from back to front: the shaded background, the boxes with their shadows, then the data.
// The fill stops at row 24 because row 25 belongs to the function bar.
void draw_screen() {
    con::reset_window();
    for (int row = 1; row <= 24; ++row) fill_row(1, row, con::kColumns, glyph::light_shade, con::BLUE, con::LIGHTGRAY);
    draw_list_box();
    put_text_at(kPanelLeft + 2, 3, " ROUTING LIST ", con::WHITE, con::BLACK);
    draw_detail_panel();
    draw_function_bar(kBar);
    draw_page();
}

}  // namespace

// Does nothing unless the list is the active screen. The cursor goes back to where it was, so an
// open prompt keeps its typing position; the quick take's loop then sees no movement and does not
// redraw, which is fine because list rows and panel stay clear of the prompt's row.
void show_output(int output) {
    if (model::session().screen_active != screens::routing_list || output < 0 || output >= kChannels) return;
    const int x = con::where_x(), y = con::where_y();
    draw_row(output);
    if (output == selected) draw_detail();
    con::go_to(x, y);
}

// Redraws the page's rows and the panel, not the boxes around them, and keeps the cursor in place
// as show_output does.
void show_all() {
    if (model::session().screen_active != screens::routing_list) return;
    const int x = con::where_x(), y = con::where_y();
    draw_page();
    con::go_to(x, y);
}

void run() {
    top = 0;
    selected = 0;
    // Takes given up on, and late reports, while the list was not up are old news.
    expire_pending_takes();
    late_takes();
    // Set before the first drawing and the loop, because show_output and show_all ignore calls
    // made while another screen is active.
    model::session().screen_active = screens::routing_list;
    draw_screen();
    con::set_cursor_shape(con::CursorShape::hidden);

    bool up = true;
    static constexpr LoopStep kSteps[] = {LoopStep::heartbeat, LoopStep::workstation_reader, LoopStep::receive_pump,
                                          LoopStep::mouse, LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return up; },
        .on_key = [&](std::uint8_t code) { act_on_key(code, up); },
        .on_click = act_on_click,
        .bar = &kBar,
        .receive_pump =
            [] {
                loop_work::receive_pump();
                // Follows the pump so that a take settled by a message just received is redrawn in
                // the same pass.
                sweep_pending_takes();
            },
        .on_wheel = [](int direction) { turn_page(direction); },
    });
    // Notes are taken down before the menu draws, so none of this screen's notes is still up when
    // it appears.
    take_down_notes();
    menu_screen();
}

}  // namespace routing_list
