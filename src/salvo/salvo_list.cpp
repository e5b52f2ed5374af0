// The salvo list: the records of SALVO.DAT sixteen to a window, the
// highlighted one in the detail panel beside it, and the keys and buttons
// that open the editor, delete a record, send the salvos and fire one.

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "model/frame.h"
#include "model/link_state.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "salvo/salvo.h"
#include "salvo/salvo_capture.h"
#include "salvo/salvo_data.h"
#include "salvo/salvo_internal.h"
#include "model/salvos_held.h"
#include "ui/loop_work.h"
#include "ui/loop_work.h"
#include "ui/menu_screen.h"
#include "ui/menu_screen.h"
#include "ui/screen_kit.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"
#include "ui/screen_loop.h"
#include "ui/screen_notes.h"
#include "ui/screen_notes.h"

// Defined further down.
static void put_salvo(const SALVO* put_salvo, int display, int position);
static void salvo_down_key();
static void salvo_page_down();
static void salvo_page_up();
static void salvo_up_key();

namespace key = platform::key;

namespace {

// The window height is tied to the rows below: with the offset of 5, window rows 1 to 16 are
// screen rows 6 to 21, so kWindowRows, kRowOffset, kFirstDataRow and kLastDataRow must change
// together.
constexpr int kWindowRows = 16;
constexpr int kRowOffset = 5;  // window row r is screen row r + 5
constexpr int kFirstDataRow = 6, kLastDataRow = 21;

// The list box, its column dividers and the inside of a data row.
constexpr int kListLeft = 2, kListRight = 51, kListTop = 2, kListBottom = 22;
// These are screen columns. Each user subtracts the column where its own string starts, so column
// 8 is index 5 in a data row and index 6 in the separator line.
constexpr int kDividers[] = {8, 19, 25};
constexpr int kRowFirstColumn = kListLeft + 1, kRowLastColumn = kListRight - 1;

// Columns of a data row.
constexpr int kNumberColumn = 4, kLabelColumn = 10, kKeyColumn = 21;
// The value columns fall inside the brackets of kActionText: with its first letter at column 26,
// the three gaps start at 30, 38 and 47 and the last bracket lands on column 50, the end of the
// row. A change to the text moves them.
constexpr int kActionColumn = 26, kOutputColumn = 30, kInputColumn = 38, kRelayColumn = 47;
constexpr const char* kActionText = "Out[   ] In[   ] Rel[   ]";

// The detail panel.
constexpr int kPanelLeft = 56, kPanelRight = 77, kPanelTop = 6, kPanelBottom = 16;
// The first cell after " Total Salvos[", which is 14 cells long and starts at column 57.
constexpr int kCountColumn = 71;
// The cells between the parentheses of " Mom( ) On( ) Off( )" when that line is drawn from
// kPanelLeft.
constexpr int kMomentaryMark = 61, kLatchMark = 67, kReleaseMark = 74, kRelayMarkRow = 14;

constexpr char kSingleVertical = '\xB3';
constexpr char kSmallDot = '\xFA';

// Beside the title and below the panel's shadow, in cells the layout leaves as background.
constexpr int kNotSentColumn = 61, kNotSentRow = 4;
// Ten cells long, the same width that show_sent_state fills with background to take the mark away
// again.
constexpr const char* kNotSentText = " NOT SENT ";
constexpr int kRefusalColumn = 56, kRefusalRow = 19;
constexpr const char* kLinkDownNotSentText = "Link Down - Not Sent";
constexpr const char* kLinkLostNotSentText = "Link Lost - Not All Sent";
constexpr const char* kLinkDownNotFiredText = "Link Down - Not Fired";

// Where the prompts and the sending box stand.
constexpr int kPromptX = 26, kPromptY = 7;
constexpr int kSendBoxX = 27, kSendBoxY = 4;

std::uint16_t n() { return number_of_salvos; }

// The record in the first window row, worked out from the selection because it is not stored:
// record 20 highlighted in row 5 gives 16. The lower limit of 1 keeps the result a usable record
// number when the row is larger than the record.
std::uint16_t top_record() {
    return static_cast<std::uint16_t>(std::max(1, current_salvo - salvo_curpos + 1));
}

// The padding to three cells lets a short number wipe a longer one drawn before it: a stored 9
// gives "10 ", a stored 255 gives "256".
std::string number_text(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%-3d", value + 1);
    return text;
}

// A data row's cells from column 3 to 50: blanks and the dividers.
std::string row_template() {
    // Columns 3 to 50 make 48 cells. The borders at 2 and 51 are left out, so redrawing a row
    // cannot damage the box.
    std::string row(kRowLastColumn - kRowFirstColumn + 1, ' ');
    for (int column : kDividers) row[column - kRowFirstColumn] = kSingleVertical;
    return row;
}

// The box comes first, because the tees and the separator overwrite cells of its border. The two
// heading rows are laid down as empty data rows before the heading texts go over them.
void draw_list_box() {
    con::set_colors(con::LIGHTGRAY, con::BLUE);
    draw_box(kListLeft, kListTop, kListRight - kListLeft + 1, kListBottom - kListTop + 1, BoxLines::double_);
    for (int column : kDividers) {
        fill_row(column, kListTop, 1, '\xD1', con::LIGHTGRAY, con::BLUE);     // ╤
        fill_row(column, kListBottom, 1, '\xCF', con::LIGHTGRAY, con::BLUE);  // ╧
    }
    for (int row : {3, 4}) put_text_at(kRowFirstColumn, row, row_template(), con::LIGHTGRAY, con::BLUE);
    // Unlike a data row this string includes both border columns, 50 cells from column 2 to 51, so
    // that its ends can join the double frame.
    std::string separator(kListRight - kListLeft + 1, '\xC4');
    separator.front() = '\xC7';  // ╟
    separator.back() = '\xB6';   // ╢
    for (int column : kDividers) separator[column - kListLeft] = '\xC5';
    put_text_at(kListLeft, 5, separator, con::LIGHTGRAY, con::BLUE);

    struct Heading {
        int column, row;
        const char* text;
    };
    static constexpr Heading kHeadings[] = {
        {3, 3, "SALVO"}, {11, 3, "ALPHA"}, {20, 3, "PASS"}, {35, 3, "ACTION"},
        {4, 4, "NUM"},   {11, 4, "LABEL"}, {21, 4, "KEY"},  {31, 4, "XPOINT"}, {44, 4, "RELAY"},
    };
    for (const Heading& h : kHeadings) put_text_at(h.column, h.row, h.text, con::LIGHTGRAY, con::BLUE);
    draw_shade_shadow(kListLeft, kListTop, kListRight - kListLeft + 1, kListBottom - kListTop + 1);
}

// Draws only the fixed parts: the brackets stay empty until put_detail fills them, and the total
// in the top row comes from draw_count.
void draw_detail_panel() {
    const int width = kPanelRight - kPanelLeft + 1;
    for (int row = kPanelTop; row <= kPanelBottom; ++row) fill_row(kPanelLeft, row, width, ' ', con::LIGHTGRAY, con::BROWN);
    for (int row : {kPanelTop, kPanelBottom})
        for (int column : {kPanelLeft, kPanelRight}) fill_row(column, row, 1, kSmallDot, con::LIGHTGRAY, con::BROWN);
    struct Line {
        int row;
        const char* text;
    };
    static constexpr Line kLines[] = {
        {8, " Label:"},  {9, " Key[   ] Number[   ] "},  {11, " Take( )"},
        {12, " Out[   ] In[   ]"}, {14, " Mom( ) On( ) Off( )"}, {15, " Relay[   ]"},
    };
    for (const Line& line : kLines) put_text_at(kPanelLeft, line.row, line.text, con::LIGHTGRAY, con::BROWN);
    draw_shade_shadow(kPanelLeft, kPanelTop, width, kPanelBottom - kPanelTop + 1);
}

void draw_count() {
    put_text_at(57, kPanelTop, " Total Salvos[", con::WHITE, con::BROWN);
    // Columns 71 to 76 are blanked first, so that going from 10 records to 9 leaves no old digit
    // or bracket behind. Six cells hold the largest 16-bit count and its bracket, and the corner
    // dot at column 77 survives.
    fill_row(kCountColumn, kPanelTop, kPanelRight - kCountColumn, ' ', con::WHITE, con::BROWN);
    const std::string count = std::to_string(n());
    put_text_at(kCountColumn, kPanelTop, count, con::YELLOW, con::BROWN);
    put_text_at(kCountColumn + static_cast<int>(count.size()), kPanelTop, "]", con::WHITE, con::BROWN);
}

// Output and input are shown only for a take, and the relay only when one of its three actions is
// set; otherwise dashes replace the stored number, which would read as a real choice, since a
// stored 0 is shown as 1.
void put_detail(const SALVO& s) {
    const int fg = con::WHITE, bg = con::BROWN;
    put_salvo_label(63, 8, s.label, fg, bg);
    put_salvo_number(61, 9, s.key, fg, bg);
    put_salvo_number(73, 9, s.number, fg, bg);
    if (s.take) {
        fill_row(62, 11, 1, kSalvoMark, con::LIGHTBLUE, bg);
        put_salvo_number(61, 12, s.output, fg, bg);
        put_salvo_number(69, 12, s.input, fg, bg);
    } else {
        fill_row(62, 11, 1, ' ', fg, bg);
        put_text_at(61, 12, "---", fg, bg);
        put_text_at(69, 12, "---", fg, bg);
    }
    // Holds the column of the one mark to draw, 0 for none. If a record has several relay flags
    // set, momentary wins over latch and latch over release, the same order load_salvo uses for
    // the control bits.
    int marked = 0;
    if (s.momentary) marked = kMomentaryMark;
    else if (s.latch) marked = kLatchMark;
    else if (s.release) marked = kReleaseMark;
    // All three cells are written each time, so the mark of the record shown before is erased.
    for (int column : {kMomentaryMark, kLatchMark, kReleaseMark})
        fill_row(column, kRelayMarkRow, 1, column == marked ? kSalvoMark : ' ', column == marked ? con::LIGHTBLUE : fg, bg);
    if (marked) put_salvo_number(63, 15, s.relay, fg, bg);
    else put_text_at(63, 15, "---", fg, bg);
}

// ---- What the keys and the buttons do -----------------------------------------------

void redraw_from_top() { display_salvos(top_record()); }

void new_salvo() {
    // The limit is tested before the editor opens, so nobody fills in a record for which there is
    // no room.
    if (n() >= kMaxSalvoRecords) {
        show_salvo_refusal("Salvo File Is Full");
        return;
    }
    edit_salvo(0);
    redraw_from_top();
}

void edit_highlighted() {
    if (n() == 0) {
        show_salvo_refusal("No Salvo To Edit");
        return;
    }
    edit_salvo(1);
    redraw_from_top();
}

void delete_highlighted() {
    if (n() == 0) {
        show_salvo_refusal("No Salvo To Delete");
        return;
    }
    if (!delete_prompt(kPromptX, kPromptY)) return;
    // The count drops only if the file was really replaced. The redraw then works from that count
    // and pulls the selection back if the last record went.
    delete_salvo(current_salvo);
    redraw_from_top();
}

void show_help() {
    display_help(10, 3, "edsalvo.hlp");
    con::set_cursor_shape(con::CursorShape::hidden);
}

// There are two ways to fail, and they are reported differently: when create_salvo_alphas returns
// false its message has already been shown, so the && skips both the sending and the refusal; when
// send_salvos returns false the refusal is shown here.
void send_all() {
    // Nothing goes into a dead link; what was sent before stays recorded.
    if (!link_up()) {
        show_salvo_refusal(kLinkDownNotSentText);
        return;
    }
    // Nothing is sent from a file that could not be read.
    if (create_salvo_alphas() && !send_salvos(kSendBoxX, kSendBoxY)) show_salvo_refusal(kLinkLostNotSentText);
    // Redrawn after success and failure alike, since the mark depends on what is now recorded as
    // sent.
    show_sent_state();
}

// Relies on working_salvo being the highlighted record. The functions that move the highlight or
// redraw the list therefore finish by reading current_salvo into it.
void fire_highlighted() {
    if (n() == 0) {
        show_salvo_refusal("Nothing To Fire");
        return;
    }
    // What was sent last did not hold this salvo: the frame has nothing to fire.
    if (!salvo_sent(working_salvo->number)) {
        show_salvo_refusal("Nothing To Fire: Not Sent");
        return;
    }
    if (!link_up()) {
        show_salvo_refusal(kLinkDownNotFiredText);
        return;
    }
    if (!trigger_prompt(kPromptX, kPromptY)) return;
    // The link may have gone while the question stood.
    if (link_up()) trigger_salvo();
    else show_salvo_refusal(kLinkDownNotFiredText);
}

// "C": the routes of a range of outputs become a salvo, shown from its first record.
void capture_routes() {
    // A result of 0 means there is no record to show, and the selection stays as it was. Otherwise
    // the result is a record number, and that record becomes the top row; if it is 18 of 20, only
    // three rows are filled.
    const int first = capture_salvo(kPromptX, kPromptY);
    if (first == 0) return;
    current_salvo = static_cast<std::uint16_t>(first);
    salvo_curpos = 1;
    display_salvos(current_salvo);
}

void go_home() {
    if (current_salvo <= 1 || n() <= 1) return;
    current_salvo = 1;
    salvo_curpos = 1;
    display_salvos(1);
}

void go_end() {
    // Nothing moves when the selection is already among the last 16 records. With 40 records, 24 +
    // 16 is not above 40, so End still acts from record 24, but from 25 on it does not.
    if (n() <= 1 || n() < kWindowRows || current_salvo + kWindowRows > n()) return;
    // Puts the highlight on the top row of the last full window, not on the last record: 40
    // records give 25, and the window shows 25 to 40.
    current_salvo = static_cast<std::uint16_t>(n() - (kWindowRows - 1));
    salvo_curpos = 1;
    display_salvos(current_salvo);
}

// Keys and wheel notches both end up here. The movement keys need at least two records; the other
// actions make their own checks, because they have to tell the user why nothing happened.
void act_on_key(std::uint8_t code, std::uint8_t& screen_up) {
    switch (code) {
        case key::enter: edit_highlighted(); break;
        // Only clears the flag that the screen loop tests through still_up; edit_salvos does the
        // leaving once the loop has returned.
        case key::esc: screen_up = 0; break;
        case key::f1: show_help(); break;
        case key::f7: send_all(); break;
        case key::f8: fire_highlighted(); break;
        case key::home: go_home(); break;
        case key::up: if (n() > 1) salvo_up_key(); break;
        case key::pgup: if (n() > 1) salvo_page_up(); break;
        case key::end: go_end(); break;
        case key::down: if (n() > 1) salvo_down_key(); break;
        case key::pgdn: if (n() > 1) salvo_page_down(); break;
        case key::ins: new_salvo(); break;
        case key::del: delete_highlighted(); break;
        case 'C':
        case 'c': capture_routes(); break;
        default: break;
    }
}

// Moves the highlight to window row `row` when a record stands there.
void select_row(int row) {
    // The distance between the rows is also the distance between the records: with record 20 in
    // row 5, a press on row 8 selects 23. Rows below the last record give a target above the count
    // and are ignored.
    const int target = current_salvo + (row - salvo_curpos);
    if (n() == 0 || target < 1 || target > n()) return;
    // The old row has to be redrawn while working_salvo still holds its record. The highlighted
    // call comes last because put_salvo also fills the detail panel, which must end up showing the
    // new record.
    put_salvo(working_salvo, 0, salvo_curpos);
    current_salvo = static_cast<std::uint16_t>(target);
    salvo_curpos = static_cast<std::int16_t>(row);
    read_a_record(current_salvo, working_salvo);
    put_salvo(working_salvo, 1, salvo_curpos);
}

bool within(int value, int first, int last) { return value >= first && value <= last; }

// Whatever opens a dialog waits for the button first, so the release
// cannot land in the dialog.
constexpr BarEntry kListEntries[] = {
    {1, 11, key::ins, Release::first_and_after, 2, "INS", 2, "New Salvo"},
    {13, 25, key::del, Release::first_and_after, 13, "DEL", 13, "Delete Salvo"},
    {27, 37, key::enter, Release::first_and_after, 27, "Enter", 27, "Edit Salvo"},
    {39, 43, key::pgup, Release::after, 39, "Pg Up/Dn", 39, "Page -/+"},
    {44, 47, key::pgdn, Release::after},
    {49, 53, key::f1, Release::first_and_after, 49, "F1", 49, "Help"},
    {55, 66, key::f7, Release::first_and_after, 55, "F7", 55, "Send Salvos"},
    {68, 73, key::f8, Release::first_and_after, 68, "F8", 68, "Fire"},
    {75, 80, key::esc, Release::first_and_after, 75, "ESC", 75, "Menu "},
};
// Each divider stands in the one-column gap between two entries. There is none between 43 and 44,
// because Pg Up and Pg Dn share a single label whose two halves send different keys.
constexpr int kListDividers[] = {12, 26, 38, 48, 54, 67, 74};

// A press off the bar; the list waits for the release afterwards.
void do_mouse_salvos() {
    const int column = mouse_column(), row = mouse_row();
    // The areas do not overlap: data rows select, the panel opens the editor, the heading rows 2
    // to 5 page up and the bottom border pages down.
    if (within(column, kListLeft, kListRight) && within(row, kFirstDataRow, kLastDataRow)) {
        select_row(row - kRowOffset);
    } else if (within(column, 56, 76) && within(row, kPanelTop, kPanelBottom)) {
        // The editor must not open while the button is still down, or it would receive the release
        // of this press.
        platform::wait_mouse_release();
        if (n() > 0) edit_highlighted();
        else new_salvo();
    } else if (within(column, kListLeft, kListRight) && within(row, kListTop, 5)) {
        if (n() > 1) salvo_page_up();
    } else if (within(column, kListLeft, kListRight) && row == kListBottom) {
        if (n() > 1) salvo_page_down();
    }
    platform::wait_mouse_release();
}

}  // namespace

// The extern declaration in salvo_internal.h gives this constant external linkage; without that
// include a namespace-scope const would be private to this source and others could not link to it.
const FunctionBar kSalvoListBar{kListEntries, kListDividers};

// ---- Shared drawing ----------------------------------------------------------------------

void put_salvo_label(int x, int y, const char* label, int fg, int bg) {
    // The length is fixed and no terminator is looked for, so `label` must have kLabelChars
    // readable characters.
    put_text_at(x, y, std::string_view(label, kLabelChars), fg, bg);
}

void put_salvo_number(int x, int y, int value, int fg, int bg) { put_text_at(x, y, number_text(value), fg, bg); }

// ---- The screen ---------------------------------------------------------------------------

void salvo_screen() {
    // Paints the fixed picture only, background first because it covers rows 1 to 24 in full. The
    // records, the count and the sent mark need display_salvos afterwards.
    con::reset_window();
    for (int row = 1; row <= 24; ++row) fill_row(1, row, con::kColumns, glyph::light_shade, con::BLUE, con::LIGHTGRAY);
    draw_list_box();
    put_text_at(56, 3, " EDIT SYSTEM SALVOS ", con::WHITE, con::BLACK);
    draw_detail_panel();
    draw_function_bar(kSalvoListBar);
}

// Draws one record in window row `position`, highlighted when `display` is 1, and fills the detail
// panel in either case. Whoever draws several rows must therefore draw the highlighted one last.
static void put_salvo(const SALVO* put_salvo, int display, int position) {
    if (n() == 0 || !put_salvo) return;
    const SALVO& s = *put_salvo;
    // The clamp keeps a stray position inside the data rows, so the frame and headings cannot be
    // overwritten.
    const int row = std::clamp(position, 1, kWindowRows) + kRowOffset;
    const bool highlighted = display == 1;
    const int frame_fg = highlighted ? con::DARKGRAY : con::LIGHTGRAY;
    const int bg = highlighted ? con::LIGHTGRAY : con::BLUE;
    const int value_fg = highlighted ? con::BLUE : con::WHITE;
    const int action_fg = highlighted ? con::BLUE : con::YELLOW;

    // The empty row goes down first and wipes the old record; the bracket text and then the values
    // are laid over it.
    put_text_at(kRowFirstColumn, row, row_template(), frame_fg, bg);
    put_text_at(kActionColumn, row, kActionText, frame_fg, bg);
    put_salvo_number(kNumberColumn, row, s.number, value_fg, bg);
    put_salvo_label(kLabelColumn, row, s.label, value_fg, bg);
    put_salvo_number(kKeyColumn, row, s.key, value_fg, bg);
    if (s.take) {
        put_salvo_number(kOutputColumn, row, s.output, action_fg, bg);
        put_salvo_number(kInputColumn, row, s.input, action_fg, bg);
    } else {
        put_text_at(kOutputColumn, row, "---", action_fg, bg);
        put_text_at(kInputColumn, row, "---", action_fg, bg);
    }
    if (s.momentary || s.latch || s.release) put_salvo_number(kRelayColumn, row, s.relay, action_fg, bg);
    else put_text_at(kRelayColumn, row, "---", action_fg, bg);
    put_detail(s);
}

void show_sent_state() {
    // The cursor and the colour attribute are put back at the end, so this can be called in the
    // middle of other drawing without changing where or how the next text appears.
    const int x = con::where_x(), y = con::where_y();
    const std::uint8_t attr = con::screen().attr;
    if (salvos_differ_from_sent()) put_text_at(kNotSentColumn, kNotSentRow, kNotSentText, con::WHITE, con::RED);
    else fill_row(kNotSentColumn, kNotSentRow, 10, glyph::light_shade, con::BLUE, con::LIGHTGRAY);
    con::screen().attr = attr;
    con::go_to(x, y);
}

void show_salvo_refusal(const char* text) {
    const int x = con::where_x(), y = con::where_y();
    show_refusal(kRefusalColumn, kRefusalRow, text);
    con::go_to(x, y);
}

// Redraws the window with `start_salvo` in its first row. The rows are blanked first, so those
// past the last record stay empty, and the count and the sent mark are refreshed even when there
// are no records.
void display_salvos(std::uint16_t start_salvo) {
    for (int row = kFirstDataRow; row <= kLastDataRow; ++row)
        put_text_at(kRowFirstColumn, row, row_template(), con::LIGHTGRAY, con::BLUE);
    draw_count();
    show_sent_state();
    if (n() == 0) return;

    // The selection stays within the records, however many went since the
    // last redraw (one deletion, or a count the controller sent).
    salvo_curpos = static_cast<std::int16_t>(std::clamp<int>(salvo_curpos, 1, kWindowRows));
    if (current_salvo < 1) current_salvo = 1;
    if (current_salvo > n()) {
        // The highlight moves up by as many rows as records are missing, which holds the window
        // still where possible: deleting record 20 of 20 in row 16 selects 19 in row 15, and the
        // top stays at 5. The caller's start may no longer fit, so it is worked out again.
        const int gone = current_salvo - n();
        current_salvo = n();
        salvo_curpos = static_cast<std::int16_t>(salvo_curpos - gone);
        if (salvo_curpos < 1) salvo_curpos = 1;
        start_salvo = top_record();
    }

    for (int r = 1; r <= kWindowRows && start_salvo + r - 1 <= n(); ++r) {
        read_a_record(static_cast<std::uint16_t>(start_salvo + r - 1), working_salvo);
        put_salvo(working_salvo, 0, r);
    }
    // The loop leaves the last visible record in working_salvo and in the detail panel, so the
    // selected one is read again and drawn highlighted over its plain row.
    read_a_record(current_salvo, working_salvo);
    put_salvo(working_salvo, 1, salvo_curpos);
}

// Inside the window only two rows are redrawn. In the bottom row the highlight stays put and the
// list scrolls under it: from record 16 in row 16 the selection becomes 17 and the window starts
// at 2.
static void salvo_down_key() {
    if (current_salvo >= n()) return;
    if (salvo_curpos < kWindowRows) {
        put_salvo(working_salvo, 0, salvo_curpos);
        ++salvo_curpos;
        ++current_salvo;
        read_a_record(current_salvo, working_salvo);
        put_salvo(working_salvo, 1, salvo_curpos);
        return;
    }
    ++current_salvo;
    display_salvos(static_cast<std::uint16_t>(current_salvo - (kWindowRows - 1)));
}

static void salvo_up_key() {
    if (current_salvo <= 1) return;
    if (salvo_curpos > 1) {
        put_salvo(working_salvo, 0, salvo_curpos);
        --salvo_curpos;
        --current_salvo;
        read_a_record(current_salvo, working_salvo);
        put_salvo(working_salvo, 1, salvo_curpos);
        return;
    }
    // In the top row the window scrolls by one record: the new selection becomes its first record
    // and salvo_curpos stays 1.
    --current_salvo;
    display_salvos(current_salvo);
}

static void salvo_page_down() {
    const int top = top_record();
    if (top + (kWindowRows - 1) >= n()) return;  // no record below the window
    // The old bottom record becomes the new top one, so consecutive pages share a record: a window
    // from 1 is followed by one from 16.
    current_salvo = static_cast<std::uint16_t>(top + (kWindowRows - 1));
    salvo_curpos = 1;
    display_salvos(current_salvo);
}

static void salvo_page_up() {
    const int top = top_record();
    if (top <= 1) return;
    const int above = top - 1;
    // The old top record becomes the bottom one where there is room: a top of 31 gives 30 - 14 =
    // 16, a window of 16 to 31. With 16 or fewer records above, the window starts at 1.
    current_salvo = static_cast<std::uint16_t>(above <= kWindowRows ? 1 : above - (kWindowRows - 2));
    salvo_curpos = 1;
    display_salvos(current_salvo);
}

// The selection is reset and the count taken from the file before anything is drawn, because
// display_salvos relies on all three. The call stays in the screen loop until Esc, then hands over
// to the menu.
void edit_salvos() {
    current_salvo = 1;
    salvo_curpos = 1;
    count_salvos();
    model::session().screen_active = screens::salvo_list;
    salvo_screen();
    con::set_cursor_shape(con::CursorShape::hidden);
    display_salvos(1);

    // The handlers below hold this local by reference, so it has to outlive the loop; run_screen
    // is the only place they are used.
    std::uint8_t screen_up = 1;
    // No heartbeat draws the clock here; the screen loop still judges and polls the link.
    static constexpr LoopStep kSteps[] = {LoopStep::receive_pump, LoopStep::workstation_reader, LoopStep::mouse,
                                          LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return screen_up != 0; },
        .on_key = [&](std::uint8_t code) { act_on_key(code, screen_up); },
        .on_click = do_mouse_salvos,
        .bar = &kSalvoListBar,
        // Each notch of the wheel turns a page, as PgUp and PgDn do.
        .on_wheel = [&](int notches) { act_on_key(notches < 0 ? key::pgup : key::pgdn, screen_up); },
    });
    take_down_notes();
    menu_screen();
}
