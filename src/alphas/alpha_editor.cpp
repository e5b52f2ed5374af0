// The alpha editor screen. The selected label is always on the cursor's
// row and the cursor inside it, at the edit position: the row the cursor
// stands on is where every move starts from.

#include "alphas/alpha_editor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "alphas/alpha_files.h"
#include "alphas/alpha_report.h"
#include "alphas/alphas_internal.h"
#include "alphas/channel_notes.h"
#include "alphas/transmission.h"
#include "model/configuration.h"
#include "model/frame.h"
#include "model/model.h"
#include "model/sorting.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "ui/file_prompt.h"
#include "ui/menu_screen.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"

// Defined further down.
static void do_search(const Label* alpha_table, const std::uint8_t* links_table, std::int16_t& alpha);
static void do_tab(std::int16_t& alpha, std::int16_t& chars, const Label* alpha_table, const std::uint8_t* links_table);
static void hilite_bar(int y, int alpha, const Label* alpha_table, const std::uint8_t* links_table);
static void normal_bar(int y, int alpha, const Label* alpha_table, const std::uint8_t* links_table);
static void toggle_link(std::int16_t& alpha, std::int16_t& chars, const Label* alpha_table, const std::uint8_t* links_table,
                        int inout);

namespace {

constexpr int kRowsPerPage = kAlphaLastRow - kAlphaFirstRow + 1;  // 17
// Labels are indexed from 0, so this is 255, the right-hand label of the last pair.
constexpr int kLastLabel = kChannels - 1;
// A search hit above this shows on the last page, drawn from this top.
constexpr int kLastSearchTop = 223;

// The table box and its columns.
constexpr int kBoxLeft = 2, kBoxTop = 2, kBoxWidth = 40, kBoxHeight = 21;
// Screen columns, shared with the row drawing: put_cell redraws the divider five columns into its
// cell, 3 + 5 = 8 and 25 + 5 = 30, and put_row redraws 19 and 24. If one side moves, the other
// must follow, or the lines break where rows are drawn.
constexpr int kDividers[] = {8, 19, 24, 30};
constexpr int kLeftCell = 3, kRightCell = 25, kCellWidth = 16;
constexpr int kLinkColumn = 20;

// The notes panel, and the FILENAME field in it.
constexpr int kNotesX = 49, kNotesY = 7;
// Columns 48 to 75 and rows 6 to 14. do_mouse_alphas uses the same constants for the click that
// edits the note.
constexpr int kPanelLeft = 48, kPanelTop = 6, kPanelWidth = 28, kPanelHeight = 9;
// The brackets drawn at columns 59 and 72 leave twelve columns for the name, 60 to 71.
constexpr int kFileNameColumn = 60, kFileNameRow = 13;

// Dialogs stand at the same place as the file prompts.
constexpr int kBoxX = 43, kBoxY = 17;

// Line glyphs of code page 437. The tees join the double frame of the box to the single lines
// inside it.
constexpr char kVertical = '\xB3', kHorizontal = '\xC4', kCross = '\xC5';
constexpr char kTopTee = '\xD1', kBottomTee = '\xCF', kLeftTee = '\xC7', kRightTee = '\xB6';
constexpr char kSmallDot = '\xFA';

constexpr std::uint8_t kLinkKey = platform::key::ctrl_tab;

// An even index is the left label of its pair, so the left column shows the odd channel numbers:
// index 0 is channel 1.
bool is_left(int alpha) { return alpha % 2 == 0; }
int label_column(int alpha) { return is_left(alpha) ? kAlphaLeftLabelColumn : kAlphaRightLabelColumn; }
// The selected row is stored nowhere else. Whatever moves the cursor for drawing must put it back,
// or the next move starts from the wrong row.
int current_row() { return con::where_y(); }

// Takes exactly kLabelChars characters, blanks included, so drawing a label always covers the old
// one.
std::string label_glyphs(const Label& label) { return std::string(label, kLabelChars); }

// Draws one half of a row. The label starts seven columns into the cell, at column 10 on the left
// and 32 on the right; label_column must name the same columns, since the cursor and
// redraw_label_from go by it.
void put_cell(int y, int alpha, bool highlighted, const Label* alpha_table) {
    const int left = is_left(alpha) ? kLeftCell : kRightCell;
    const int bg = highlighted ? con::LIGHTGRAY : con::BLUE;
    const int number_fg = highlighted ? con::BLUE : con::YELLOW;
    const int label_fg = highlighted ? con::BLUE : con::WHITE;
    const int line_fg = highlighted ? con::BLUE : con::LIGHTGRAY;
    char number[16];
    std::snprintf(number, sizeof number, "%-3.2d", alpha + 1);  // "%02d" in a field of three
    // The blanks come first, as the number and the label do not cover the whole cell and the old
    // highlight would show between them.
    fill_row(left, y, kCellWidth, ' ', line_fg, bg);
    put_text_at(left + 1, y, number, number_fg, bg);
    fill_row(left + 5, y, 1, kVertical, line_fg, bg);
    put_text_at(left + 7, y, label_glyphs(alpha_table[alpha]), label_fg, bg);
}

// alpha may be either label of the pair. highlighted is the index to show selected, or -1 for
// none.
void put_row(int y, int alpha, int highlighted, const Label* alpha_table, const std::uint8_t* links_table) {
    // Clears the lowest bit: 4 and 5 both give 4, the pair of channels 5 and 6, whose link is
    // links_table[2].
    const int pair = alpha & ~1;
    put_cell(y, pair, highlighted == pair, alpha_table);
    fill_row(19, y, 1, kVertical, con::LIGHTGRAY, con::BLUE);
    put_text_at(kLinkColumn, y, links_table[pair / 2] != 0 ? "<-->" : "    ", con::LIGHTRED, con::BLUE);
    fill_row(24, y, 1, kVertical, con::LIGHTGRAY, con::BLUE);
    put_cell(y, pair + 1, highlighted == pair + 1, alpha_table);
}

// ---- The screen's still parts ----------------------------------------------------

void draw_table_box() {
    con::set_colors(con::LIGHTGRAY, con::BLUE);
    draw_box(kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight, BoxLines::double_);
    const int bottom = kBoxTop + kBoxHeight - 1;
    for (int column : kDividers) {
        fill_row(column, kBoxTop, 1, kTopTee, con::LIGHTGRAY, con::BLUE);
        for (int y = kBoxTop + 1; y < bottom; ++y) fill_row(column, y, 1, kVertical, con::LIGHTGRAY, con::BLUE);
        fill_row(column, bottom, 1, kBottomTee, con::LIGHTGRAY, con::BLUE);
    }
    std::string rule(kBoxWidth, kHorizontal);
    rule.front() = kLeftTee;
    rule.back() = kRightTee;
    // The rule starts at the box's left edge, so a screen column becomes an index by taking that
    // off: column 8 is rule[6].
    for (int column : kDividers) rule[column - kBoxLeft] = kCross;
    put_text_at(kBoxLeft, 4, rule, con::LIGHTGRAY, con::BLUE);
    // Naming std::pair in the first element gives the list its type; the plain braces after it
    // follow.
    for (auto [column, heading] : {std::pair{4, "NUM"}, {11, "ALPHA"}, {20, "LINK"}, {26, "NUM"}, {33, "ALPHA"}})
        put_text_at(column, 3, heading, con::WHITE, con::BLUE);
    draw_shade_shadow(kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight);
}

// Draws the empty panel. The note is filled in by show_notes and the file name by
// show_alpha_file_name, so both must come after this.
void draw_notes_panel() {
    for (int y = kPanelTop; y < kPanelTop + kPanelHeight; ++y)
        fill_row(kPanelLeft, y, kPanelWidth, ' ', con::LIGHTGRAY, con::BLUE);
    const int right = kPanelLeft + kPanelWidth - 1, bottom = kPanelTop + kPanelHeight - 1;
    for (auto [x, y] : {std::pair{kPanelLeft, kPanelTop}, {right, kPanelTop}, {kPanelLeft, bottom}, {right, bottom}})
        fill_row(x, y, 1, kSmallDot, con::LIGHTGRAY, con::BLUE);
    put_text_at(51, 6, "SELECTED CHANNEL NOTES", con::LIGHTGRAY, con::BLUE);
    fill_row(50, 12, 24, kHorizontal, con::LIGHTGRAY, con::BLUE);
    put_text_at(50, kFileNameRow, "FILENAME", con::LIGHTGRAY, con::BLUE);
    put_text_at(59, kFileNameRow, "[", con::LIGHTGRAY, con::BLUE);
    put_text_at(72, kFileNameRow, "]", con::LIGHTGRAY, con::BLUE);
    draw_shade_shadow(kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight);
}

// The table the open editor edits: 0 inputs, 1 outputs.
int open_side = 0;

// Unlike F9, a click on SndLnk leaves the server's file alone.
void send_links_only() { transmit_links(kBoxX, kBoxY, open_side); }

// The first two numbers are the columns an entry covers, and the third value is the key it stands
// for. SndLnk also has a function, which gets no Editor and so learns the side from open_side.
constexpr BarEntry kBarEntries[] = {
    {1, 9, kLinkKey, Release::after, 2, "CTL TAB", 2, "Link"},
    {11, 17, platform::key::tab, Release::after, 11, "TAB", 11, "L-R Ch"},
    {19, 24, platform::key::f1, Release::after, 19, "F1", 19, "Help"},
    {26, 31, platform::key::f2, Release::after, 26, "F2", 26, "Notes"},
    {33, 38, platform::key::f4, Release::after, 33, "F4", 33, "Print"},
    {40, 45, platform::key::f5, Release::after, 40, "F5", 40, "Save"},
    {47, 52, platform::key::f6, Release::after, 47, "F6", 47, "Load"},
    {54, 59, platform::key::f7, Release::after, 54, "F7", 54, "Send"},
    {61, 66, platform::key::f8, Release::after, 61, "F8", 61, "Search"},
    {68, 73, platform::key::f9, Release::after, 68, "F9", 68, "SndLnk", send_links_only},
    {75, 80, platform::key::esc, Release::after, 75, "ESC", 75, "Menu"},
};
// The single columns between the entries: the first ends at 9, the divider is at 10, the second
// starts at 11. A change to an entry's width moves these too.
constexpr int kBarDividers[] = {10, 18, 25, 32, 39, 46, 53, 60, 67, 74};
constexpr FunctionBar kBar{kBarEntries, kBarDividers};

// ---- Moves -------------------------------------------------------------------------

struct Editor {
    // alpha and chars refer to the variables of edit_alphas, so even the const methods here change
    // them, and an Editor must not outlive that call.
    std::int16_t& alpha;
    // The edit position, 0 to 7 between keys. The cursor stands at label_column(alpha) + chars,
    // and code that moves one has to move the other.
    std::int16_t& chars;
    // The tables are read-only here. Changes go through the model, and the redraw that follows
    // reads them back through these pointers.
    const Label* alpha_table;
    const std::uint8_t* links_table;
    // 0 for inputs, 1 for outputs.
    int inout;

    void show_notes() const { read_channel_info(kNotesX, kNotesY, alpha, inout); }
    void page(int top, int row) const { draw_alpha_page(top, alpha, row, alpha_table, links_table); }
    // Changes the numbers only; the caller redraws. The position goes to 0 to match hilite_bar,
    // which puts the cursor on the label's first character.
    void select(int index) const {
        alpha = static_cast<std::int16_t>(index);
        chars = 0;
    }
};

// Each move answers whether the selection changed.
bool move_down(const Editor& e) {
    // Labels 254 and 255 are the last pair, with no row below them.
    if (e.alpha >= kLastLabel - 1) return false;
    const int y = current_row();
    if (y < kAlphaLastRow) {
        // The old row is drawn before select, while alpha still names the label on it.
        normal_bar(y, e.alpha, e.alpha_table, e.links_table);
        e.select(e.alpha + 2);
        hilite_bar(y + 1, e.alpha, e.alpha_table, e.links_table);
        return true;
    }
    // On the bottom row the page scrolls by one pair. With label 32 there, the page began at 0 and
    // now begins at 32 - 30 = 2. The first 16 rows take labels 2 to 32, which also removes the old
    // highlight, and label 34 goes on the bottom row.
    const int top = e.alpha - 2 * (kRowsPerPage - 2);  // the old top plus 2
    for (int r = 0; r < kRowsPerPage - 1; ++r)
        normal_bar(kAlphaFirstRow + r, top + 2 * r, e.alpha_table, e.links_table);
    e.select(e.alpha + 2);
    hilite_bar(kAlphaLastRow, e.alpha, e.alpha_table, e.links_table);
    return true;
}

bool move_up(const Editor& e) {
    // Labels 0 and 1 are the first pair, with no row above them.
    if (e.alpha <= 1) return false;
    const int y = current_row();
    if (y > kAlphaFirstRow) {
        normal_bar(y, e.alpha, e.alpha_table, e.links_table);
        e.select(e.alpha - 2);
        hilite_bar(y - 1, e.alpha, e.alpha_table, e.links_table);
        return true;
    }
    // From the top row the whole page is redrawn one pair further up. A label in the right column
    // gives an odd top, 5 going to 3, which put_row rounds down to the pair.
    e.select(e.alpha - 2);
    e.page(e.alpha, kAlphaFirstRow);
    return true;
}

// The label on the bottom row, in the selected column, tops the next page.
bool page_down(const Editor& e) {
    if (e.alpha == kAlphaLastPageTop) return false;
    // Each row down adds 2. Label 4 on the third row has 14 rows below it, so the next page starts
    // at 4 + 28 = 32. The min stops at the last page, so that no row runs past the last pair.
    const int top = std::min(e.alpha + 2 * (kAlphaLastRow - current_row()), kAlphaLastPageTop);
    e.select(top);
    e.page(top, kAlphaFirstRow);
    return true;
}

// The old top row becomes the bottom row.
bool page_up(const Editor& e) {
    if (e.alpha == 0) return false;
    // The first subtraction finds the label at the top of the page, the second goes 16 rows
    // further up. Label 40 on the fourth row: 40 - 6 = 34 is the old top and 34 - 32 = 2 the new
    // one, with 34 now at the bottom. Near the start the result is held at 0, which also moves a
    // selection from the right column to the left.
    const int top = std::max(e.alpha - 2 * (current_row() - kAlphaFirstRow) - 2 * (kRowsPerPage - 1), 0);
    e.select(top);
    e.page(top, kAlphaFirstRow);
    return true;
}

// Used for Home and End. It answers true even if the selection was already there, so the page and
// the note are redrawn in any case.
bool go_to_page_top(const Editor& e, int top) {
    e.select(top);
    e.page(top, kAlphaFirstRow);
    return true;
}

// ---- Editing a label -------------------------------------------------------------------

// Redraws the label's characters from position `from` on, the cursor left where it was.
void redraw_label_from(const Editor& e, int from) {
    // The cursor has to return because its row is what the next move goes by.
    const int x = con::where_x(), y = con::where_y();
    const std::string glyphs = label_glyphs(e.alpha_table[e.alpha]);
    // The colours are those put_cell gives a highlighted label, as the label being edited is the
    // selected one.
    put_text_at(label_column(e.alpha) + from, y, std::string_view(glyphs).substr(from), con::BLUE, con::LIGHTGRAY);
    con::go_to(x, y);
}

// The label being edited, with one change made to it by the model.
template <typename Change>
void edit_label(const Editor& e, Change change) {
    Label label;
    // The change is made to a copy, and the model gets the whole label. Nothing is drawn here;
    // callers update the screen themselves.
    std::memcpy(label, e.alpha_table[e.alpha], sizeof label);
    change(label);
    model::label_edited(channel_side(e.inout), static_cast<std::uint8_t>(e.alpha), label);
}

// The characters after `position` move one place left; the last becomes a blank.
void close_up(const Editor& e, int position) {
    edit_label(e, [position](Label& label) {
        // Position 2 in ABCDEFGH gives ABDEFGH and a blank. At the last position the loop does not
        // run and the character is just blanked.
        for (int k = position; k < kLabelChars - 1; ++k) label[k] = label[k + 1];
        label[kLabelChars - 1] = ' ';
    });
}

void type_character(const Editor& e, std::uint8_t key) {
    // Typing replaces the character at the cursor and does not push the rest to the right.
    if (e.chars > kLabelChars - 1) return;
    con::set_colors(con::BLUE, con::LIGHTGRAY);
    // Drawing the glyph moves the cursor on by one, in step with the ++ below; no redraw of the
    // label is needed.
    con::put_glyph(key);
    edit_label(e, [&](Label& label) { label[e.chars] = static_cast<char>(key); });
    if (++e.chars == kLabelChars) {
        // Further typing overwrites the last character.
        con::go_to(con::where_x() - 1, con::where_y());
        e.chars = kLabelChars - 1;
    }
}

// The position goes back first, and then the character there is removed: with the cursor on the C
// of ABC, the B goes, leaving AC and the cursor still on the C.
void backspace(const Editor& e) {
    if (e.chars == 0) return;
    con::go_to(con::where_x() - 1, con::where_y());
    --e.chars;
    close_up(e, e.chars);
    redraw_label_from(e, e.chars);
}

// The cursor stays, and the characters after it move up to it.
void delete_at_cursor(const Editor& e) {
    close_up(e, e.chars);
    redraw_label_from(e, e.chars);
}

void step_right(const Editor& e) {
    // The cursor stops on the eighth character, so the edit position remains a valid index into
    // the label.
    if (e.chars == kLabelChars - 1) return;
    ++e.chars;
    con::go_to(con::where_x() + 1, con::where_y());
}

void step_left(const Editor& e) {
    if (e.chars == 0) return;
    --e.chars;
    con::go_to(con::where_x() - 1, con::where_y());
}

// ---- Actions the keys and the mouse share ---------------------------------------------

void send_alphas_and_publish(const Editor& e) {
    transmit_alphas(kBoxX, kBoxY, e.inout);
    model::labels_sent();
}

void load(const Editor& e) {
    // If restore_alphas answers false, the selection and the note shown stay as they are. After a
    // load that worked, the selection goes back to label 0.
    if (!restore_alphas(e.alpha_table, e.links_table, e.inout)) return;
    e.select(0);
    e.show_notes();
}

void search(const Editor& e) {
    do_search(e.alpha_table, e.links_table, e.alpha);
    e.chars = 0;
    e.show_notes();
}

void tab(const Editor& e) {
    do_tab(e.alpha, e.chars, e.alpha_table, e.links_table);
    e.show_notes();
}

void edit_note(const Editor& e) { edit_channel_info(kNotesX, kNotesY, e.alpha, e.inout); }

// Runs one key, for the keyboard and for the wheel, which is passed in as PgUp or PgDn. The moves
// report whether the selection changed, and the note is then redrawn once at the end; load, search
// and tab show it themselves.
void act_on_key(const Editor& e, std::uint8_t key, std::int16_t& editing) {
    namespace k = platform::key;
    bool moved = false;
    switch (key) {
        case kLinkKey: toggle_link(e.alpha, e.chars, e.alpha_table, e.links_table, e.inout); break;
        case k::tab: tab(e); break;
        case k::backspace: backspace(e); break;
        case k::enter: break;
        // Clearing editing is what ends the editor: still_up in edit_alphas sees it and the screen
        // loop stops.
        case k::esc: editing = 0; break;
        case k::f1: display_help(10, 3, "edalph.hlp"); break;
        case k::f2: edit_note(e); break;
        case k::f4: print_alphas(e.inout); break;
        case k::f5: save_alphas(e.inout); break;
        case k::f6: load(e); break;
        case k::f7: send_alphas_and_publish(e); break;
        case k::f8: search(e); break;
        case k::f9:
            // The call to links_sent is what sets the key apart from a click on the bar, which
            // runs send_links_only and stops after the transmission.
            transmit_links(kBoxX, kBoxY, e.inout);
            model::links_sent();
            break;
        case k::home: moved = go_to_page_top(e, 0); break;
        case k::up: moved = move_up(e); break;
        case k::pgup: moved = page_up(e); break;
        case k::left: step_left(e); break;
        case k::right: step_right(e); break;
        case k::end: moved = go_to_page_top(e, kAlphaLastPageTop); break;
        case k::down: moved = move_down(e); break;
        case k::pgdn: moved = page_down(e); break;
        case k::del: delete_at_cursor(e); break;
        default:
            if (key > 20 && key < 128) type_character(e, key);
            break;  // other control and extended keys do nothing
    }
    if (moved) e.show_notes();
}

// ---- Mouse -------------------------------------------------------------------------

struct Field {
    // All four edges belong to the field, and the order is rows first: {3, 4, 2, 41} is rows 3 and
    // 4, columns 2 to 41.
    int top, bottom, left, right;
    bool holds(int column, int row) const { return row >= top && row <= bottom && column >= left && column <= right; }
};

// Selects the label of row m on the given side (or the same side, for the link column).
void select_row(const Editor& e, int m, int side) {
    // The old row must be read and drawn normal before anything else, since hilite_bar at the end
    // moves the cursor away from it.
    const int y = current_row();
    normal_bar(y, e.alpha, e.alpha_table, e.links_table);
    // The clicked row is found by its distance from the selected one, 2 labels a row. With label 4
    // selected, a click two rows down gives 8; on the right side that becomes 9. Side -1 keeps the
    // column the selection was in.
    int index = e.alpha + 2 * (m - y);
    if (side == 0 && !is_left(index)) --index;
    if (side == 1 && is_left(index)) ++index;
    e.select(std::clamp(index, 0, kLastLabel));
    hilite_bar(m, e.alpha, e.alpha_table, e.links_table);
}

}  // namespace

// ---- Rows and pages ------------------------------------------------------------------

// Row y in normal colours for the pair holding label alpha.
static void normal_bar(int y, int alpha, const Label* alpha_table, const std::uint8_t* links_table) {
    // The mask keeps the index within 0 to 255. No label has index -1, so neither half is
    // highlighted.
    put_row(y, alpha & 0xFF, -1, alpha_table, links_table);
}

// Row y with label alpha highlighted, the cursor on its first character.
static void hilite_bar(int y, int alpha, const Label* alpha_table, const std::uint8_t* links_table) {
    alpha &= 0xFF;
    put_row(y, alpha, alpha, alpha_table, links_table);
    // Leaving the cursor here keeps the rule that it stands on the selected label, so this is the
    // last step of a redraw.
    con::go_to(label_column(alpha), y);
}

// Draws all rows normal and then the selected one over them, which also places the cursor. row
// must be the row where alpha falls for this top, as nothing here checks it. An odd top is fine:
// 223 shows the same page as 222.
void draw_alpha_page(int top, int alpha, int row, const Label* alpha_table, const std::uint8_t* links_table) {
    for (int r = 0; r < kRowsPerPage; ++r) normal_bar(kAlphaFirstRow + r, top + 2 * r, alpha_table, links_table);
    hilite_bar(row, alpha, alpha_table, links_table);
}

// The whole screen, the page from label 0 with label 0 selected.
static void alpha_screen(int inout, const std::uint8_t* links_table, const Label* alpha_table) {
    // Painted from back to front: the shaded background, the box and panel with their shadows, the
    // bar, and the page last, since it leaves the cursor on label 0.
    con::reset_window();
    for (int row = 1; row <= 24; ++row) fill_row(1, row, con::kColumns, glyph::light_shade, con::BLUE, con::LIGHTGRAY);
    draw_table_box();
    put_text_at(48, 3, inout == 0 ? " EDIT INPUT ALPHA LABELS " : " EDIT OUTPUT ALPHA LABELS ", con::WHITE, con::BLACK);
    draw_notes_panel();
    draw_function_bar(kBar);
    draw_alpha_page(0, 0, kAlphaFirstRow, alpha_table, links_table);
}

void show_alpha_file_name(std::string_view name) {
    // The cursor is put back afterwards because it marks the selected label for the editor.
    const int x = con::where_x(), y = con::where_y();
    // A shorter name must not leave the end of a longer one behind.
    fill_row(kFileNameColumn, kFileNameRow, kFileNameChars, ' ', con::YELLOW, con::BLUE);
    put_text_at(kFileNameColumn, kFileNameRow, name.substr(0, kFileNameChars), con::YELLOW, con::BLUE);
    con::go_to(x, y);
}

// ---- Tab, link and search -----------------------------------------------------------

static void do_tab(std::int16_t& alpha, std::int16_t& chars, const Label* alpha_table, const std::uint8_t* links_table) {
    // The cursor's column tells the side. The labels take columns 10 to 17 and 32 to 39, so below
    // 20 the step is to the right-hand label and above 30 to the left-hand one, always within the
    // same pair.
    const int x = con::where_x();
    if (x < 20) ++alpha;
    else if (x > 30) --alpha;
    chars = 0;
    hilite_bar(current_row(), alpha, alpha_table, links_table);
}

static void toggle_link(std::int16_t& alpha, std::int16_t& chars, const Label* alpha_table, const std::uint8_t* links_table,
                        int inout) {
    // Label 5 belongs to pair 2, channels 5 and 6. Either label of a pair switches the same link.
    const int pair = (alpha & 0xFF) / 2;
    model::link_set(channel_side(inout), pair, links_table[pair] == 0);
    chars = 0;
    // Redraws the row from links_table, which shows the new link, and puts the cursor on the first
    // character to match chars = 0.
    hilite_bar(current_row(), alpha, alpha_table, links_table);
}

// The index of the first label beginning with the typed string, ignoring
// case, or kNoLabelFound.
static int search_alphas(int x, int y, const Label* alpha_table) {
    // The prompt moves the cursor, and the editor reads its row from it, so it is put back before
    // returning.
    const int saved_x = con::where_x(), saved_y = con::where_y();
    // The same 37 by 4 cells as the box drawn below, corners included. If the box grows, this area
    // must too, or part of it stays on the screen.
    remember_text1(x, y, x + 36, y + 3);
    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_box(x, y, 37, 4, BoxLines::double_);
    draw_slot(x + 8, x + 28, y, BoxLines::double_);
    put_text_at(x + 9, y, "ENTER SEARCH STRING", con::WHITE, con::BROWN);
    put_text_at(x + 4, y + 1, "STRING:", con::LIGHTGRAY, con::BROWN);
    put_text_at(x + 2, y + 2, "<Enter>", con::BLUE, con::BROWN);
    put_text_at(x + 10, y + 2, "to Search ", con::LIGHTGRAY, con::BROWN);
    put_text_at(x + 11, y + 1, std::string(23, ' '), con::WHITE, con::LIGHTGRAY);
    con::go_to(x + 12, y + 1);

    // Esc is a character here, and Left erases, as the console's line input does.
    const std::string typed(con::read_line(kLabelChars, {.left_erases = true, .controls_are_characters = true}));
    const int found = find_label(alpha_table, typed);

    restore_text1();
    con::go_to(saved_x, saved_y);
    return found;
}

int find_label(const Label* alpha_table, std::string_view prefix) {
    // The search starts at label 0 and not at the selection, so the lowest channel wins: with KICK
    // IN at 2 and KICK OUT at 3, KICK finds 2, and asking again finds 2 again.
    for (int k = 0; k < kChannels; ++k)
        if (label_begins_with(alpha_table[k], prefix)) return k;
    return kNoLabelFound;
}

// Asks for a search string and selects the first label beginning with it.
static void do_search(const Label* alpha_table, const std::uint8_t* links_table, std::int16_t& alpha) {
    const int found = search_alphas(kBoxX, kBoxY, alpha_table);
    // Nothing found leaves the selected label and the page as they are.
    if (found == kNoLabelFound) return;
    alpha = static_cast<std::int16_t>(found);
    // Up to 223 the label found goes on the top row. Beyond that the last page is shown, whose
    // first row is the pair 222 and 223, so 224 and 225 belong on the second row and 255 on the
    // last: (255 - 224) / 2 = 15, one row further down than the second row's 0 by that many.
    if (found <= kLastSearchTop) draw_alpha_page(found, found, kAlphaFirstRow, alpha_table, links_table);
    else draw_alpha_page(kLastSearchTop, found, kAlphaFirstRow + 1 + (found - 224) / 2, alpha_table, links_table);
}

namespace {

// A press off the bar; the editor waits for the release afterwards.
void do_mouse_alphas(const Editor& e) {
    // Read once, so that all the tests below judge the same position.
    const int column = mouse_column(), row = mouse_row();
    auto in = [&](Field f) { return f.holds(column, row); };

    // The heading and the rule under it turn a page back; the bottom border and the row beneath it
    // turn one forward.
    if (in({3, 4, 2, 41})) {
        if (page_up(e)) e.show_notes();
    } else if (in({22, 23, 2, 41})) {
        if (page_down(e)) e.show_notes();
    } else if (in({kAlphaFirstRow, kAlphaLastRow, 4, 19})) {
        select_row(e, row, 0);
        e.show_notes();
    } else if (in({kAlphaFirstRow, kAlphaLastRow, 26, 41})) {
        select_row(e, row, 1);
        e.show_notes();
    } else if (in({kAlphaFirstRow, kAlphaLastRow, 20, 23})) {
        // The row is selected first because toggle_link works on the selected label's pair. -1
        // keeps the selection in its column.
        select_row(e, row, -1);
        toggle_link(e.alpha, e.chars, e.alpha_table, e.links_table, e.inout);
        e.show_notes();
    } else if (in({kPanelTop, kPanelTop + kPanelHeight - 1, kPanelLeft, kPanelLeft + kPanelWidth - 1})) {
        edit_note(e);
    }
    platform::wait_mouse_release();
}

}  // namespace

// ---- The editor ------------------------------------------------------------------------

void edit_alphas(const std::uint8_t* links_table, const Label* alpha_table, int inout) {
    // The editor's whole state. e and the handlers below refer to these variables, so a key that
    // changes them is seen by still_up and by the next key.
    std::int16_t alpha = 0, chars = 0, editing = 1;
    const Editor e{alpha, chars, alpha_table, links_table, inout};
    alpha_screen(inout, links_table, alpha_table);
    con::set_cursor_shape(con::CursorShape::normal);
    con::go_to(kAlphaLeftLabelColumn, kAlphaFirstRow);
    e.show_notes();
    model::session().screen_active = screens::alpha_editor;

    // Set before the loop runs, because a click on SndLnk reads the side from here.
    open_side = inout;
    static constexpr LoopStep kSteps[] = {LoopStep::heartbeat, LoopStep::workstation_reader, LoopStep::receive_pump,
                                          LoopStep::mouse, LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return editing != 0; },
        .on_key =
            [&](std::uint8_t code) {
                model::session().keystroke = code;
                act_on_key(e, model::session().keystroke, editing);
            },
        .on_click = [&] { do_mouse_alphas(e); },
        .bar = &kBar,
        // Each notch of the wheel turns a page, as PgUp and PgDn do.
        .on_wheel = [&](int direction) { act_on_key(e, direction < 0 ? platform::key::pgup : platform::key::pgdn, editing); },
    });
    // From here the editor is closed: the cursor it needed is hidden and the menu is drawn over
    // its screen.
    con::set_cursor_shape(con::CursorShape::hidden);
    menu_screen();
}
