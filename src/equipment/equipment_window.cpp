// The installed-equipment window: four tabs over the main menu, each
// showing what the controller reports. Two of them switch modules and XY
// buses, through the controller only.

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "equipment/equipment.h"
#include "equipment/equipment_internal.h"
#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "ui/menu_screen.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"

namespace key = platform::key;

namespace {

// The window, light grey on blue, and the region it covers with its shadow.
constexpr int kLeft = 4, kRight = 77, kTop = 6, kBottom = 22;
// The shadow drawn by draw_window reaches column 79 and row 23, so the remembered region has to
// extend past the box itself; a smaller one would leave shadow on the menu after the window
// closes.
constexpr int kCoveredRight = 80, kCoveredBottom = 23;

constexpr char kDiamond = '\x04';
constexpr char kLowerHalf = '\xDC';

// What each tab returns: the tab to show next.
enum TabNumber { kLeave = 0, kSocPanels = 1, kXyPanels = 2, kQmts = 3, kInfo = 4 };

// Both ends are inclusive and serve twice: first places the text, and the pair bounds the columns
// where a press counts as a press on the title.
struct Title {
    int first, last;  // columns of the text on the top border
    const char* text;
};
// Indexed by tab number minus 1, so the order must follow TabNumber: kQmts is 3 and finds its
// title at index 2.
constexpr Title kTabTitles[] = {{7, 16, "SOC PANELS"}, {22, 30, "XY PANELS"}, {36, 40, "QMT'S"}, {63, 66, "INFO"}};
constexpr Title kEscTitle{72, 74, "ESC"};

constexpr const char* kInstruction = "Use Arrow Keys To Select And Spacebar To Toggle On/Off";
// Padded with blanks to kDescriptionChars, because not_defined reads all 16 positions and the INFO
// tab writes it over a full description.
constexpr const char* kNotDefined = "Not Defined     ";
constexpr int kDescriptionChars = 16;
// Descriptions 0 to 15 belong to the modules; this one, after them, is the controller's.
constexpr int kControllerLine = 16;

void put_char_at(int x, int y, char ch, int fg) { put_text_at(x, y, std::string_view(&ch, 1), fg, con::BLUE); }

// The format must take exactly one int. Text beyond 63 characters would be cut off.
void put_number_at(int x, int y, const char* format, int n, int fg) {
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    put_text_at(x, y, text, fg, con::BLUE);
}

// An on/off pair of fields: the diamond in the field that holds, the other blank.
void put_switch_marker(int row, bool on, int on_column, int off_column) {
    // Both fields are written each time, so a change of state also wipes the diamond left in the
    // opposite field.
    put_char_at(on ? on_column : off_column, row, kDiamond, on ? con::LIGHTGREEN : con::LIGHTRED);
    put_char_at(on ? off_column : on_column, row, ' ', con::LIGHTGRAY);
}

void draw_window(int current) {
    con::set_colors(con::LIGHTGRAY, con::BLUE);
    draw_box(kLeft, kTop, kRight - kLeft + 1, kBottom - kTop + 1, BoxLines::single);
    auto put_title = [](const Title& t, bool lit) {
        con::set_colors(con::LIGHTGRAY, con::BLUE);
        draw_slot(t.first - 1, t.last + 1, kTop, BoxLines::single);
        put_text_at(t.first, kTop, t.text, lit ? con::LIGHTGREEN : con::LIGHTBLUE, con::BLUE);
    };
    for (int tab = kSocPanels; tab <= kInfo; ++tab) put_title(kTabTitles[tab - 1], tab == current);
    put_title(kEscTitle, true);
    // The bottom shadow starts two columns in and runs from column 6 to 79, which includes the
    // corner; the side strips below therefore stop at the window's last row.
    fill_row(kLeft + 2, kBottom + 1, kRight - kLeft + 1, glyph::light_shade, con::BLACK, con::LIGHTGRAY);
    for (int row = kTop + 1; row <= kBottom; ++row)
        fill_row(kRight + 1, row, 2, glyph::light_shade, con::BLACK, con::LIGHTGRAY);
}

// ---- The rules every tab shares -----------------------------------------------------

// A tab whose fields switch modules or buses: `groups` columns of fields
// over rows first_row to last_row; fields in even groups switch on, in odd
// groups off.
struct SwitchGrid {
    // Screen columns in ascending order, one per group; act_on_press takes the first and last as
    // the edges of the grid.
    const int* columns;
    int groups;
    int first_row, last_row;
    int (*index_of)(int group, int row);
    void (*send)(int index, int active);
};

// Row 0 lies outside both grids, so run_tab sets the row to the grid's first before the cursor is
// shown.
struct GridCursor {
    int group = 0;
    int row = 0;
};

void put_cursor(const SwitchGrid& grid, const GridCursor& c) { con::go_to(grid.columns[c.group], c.row); }

// On the QMT'S tab, group 2 at row 12 gives module 12 - 10 + 8 = 10 and an even group, so module
// index 10 (QMT 11) is asked to switch on.
void switch_field(const SwitchGrid& grid, int group, int row) {
    grid.send(grid.index_of(group, row), group % 2 == 0 ? 1 : 0);
}

// A press on a field switches at the release, on the field released over.
void release_on_grid(const SwitchGrid& grid, int column, int row) {
    // The column must match a field exactly: a release on a bracket or between two groups sends
    // nothing.
    if (row < grid.first_row || row > grid.last_row) return;
    for (int group = 0; group < grid.groups; ++group)
        if (grid.columns[group] == column) switch_field(grid, group, row);
}

// Down and up run through the fields as one long column, going on into the neighbouring group at
// either end, while left and right keep the row. All four wrap: on the QMT'S tab, down from group
// 3, row 17 lands on group 0, row 10.
void move_on_grid(const SwitchGrid& grid, GridCursor& c, std::uint8_t code) {
    const int last_group = grid.groups - 1;
    switch (code) {
        case key::tab:
        case key::enter:
        case key::down:
            if (c.row < grid.last_row) {
                ++c.row;
            } else {
                c.row = grid.first_row;
                c.group = c.group == last_group ? 0 : c.group + 1;
            }
            break;
        case key::up:
            if (c.row > grid.first_row) {
                --c.row;
            } else {
                c.row = grid.last_row;
                c.group = c.group == 0 ? last_group : c.group - 1;
            }
            break;
        case key::left:
            c.group = c.group == 0 ? last_group : c.group - 1;
            break;
        case key::right:
            c.group = c.group == last_group ? 0 : c.group + 1;
            break;
        case key::home:
            c = {0, grid.first_row};
            break;
        case key::end:
            c = {last_group, grid.last_row};
            break;
        case ' ':
            // The cursor has not moved, so this returns without placing it again.
            switch_field(grid, c.group, c.row);
            return;
        default:
            return;
    }
    put_cursor(grid, c);
}

// The tab a title press asks for, or -1.
int title_pressed(int own, int column) {
    // Leaving is the value 0 and staying is -1, so callers must test for a negative result, not
    // for zero.
    if (column >= kEscTitle.first && column <= kEscTitle.last) return kLeave;
    for (int tab = kSocPanels; tab <= kInfo; ++tab) {
        const Title& t = kTabTitles[tab - 1];
        // A press on the tab's own title falls through to -1, which avoids redrawing the tab that
        // is already up.
        if (tab != own && column >= t.first && column <= t.last) return tab;
    }
    return -1;
}

// Acts on a press once the button is up; the tab to show next, or -1 to stay.
int act_on_press(int own, const SwitchGrid* grid, void (*show_markers)()) {
    // The press position must be taken before the wait, because the mouse is read again after the
    // release. Titles and the top line go by where the button went down; the grid needs the press
    // inside its rectangle but switches the field under the release. Pressing at column 17, row 10
    // and releasing at column 27, row 12 switches QMT 3 off.
    const int column = mouse_column(), row = mouse_row();
    platform::wait_mouse_release();
    read_mouse_words();
    const int released_column = mouse_column(), released_row = mouse_row();

    if (row == kTop) return title_pressed(own, column);
    if (row == 3 && column >= 5 && column <= 55) {
        // Reports that arrive meanwhile must not draw over the box; the
        // markers show them once it has closed.
        const std::int16_t tab_screen = model::session().screen_active;
        // The marker routines return at once unless their own tab is the active screen, so
        // borrowing the main menu's value silences them while the box is up.
        model::session().screen_active = screens::main_menu;
        display_about(10, 5);
        // The tab must be active again before show_markers runs, or that call would draw nothing.
        model::session().screen_active = tab_screen;
        show_markers();
        return -1;
    }
    if (grid && row >= grid->first_row && row <= grid->last_row && column >= grid->columns[0] &&
        column <= grid->columns[grid->groups - 1])
        release_on_grid(*grid, released_column, released_row);
    return -1;
}

int act_on_key(int own, const SwitchGrid* grid, GridCursor& cursor, std::uint8_t code) {
    if (code == key::esc) return kLeave;
    // Relies on the codes of F1 to F4 being consecutive: F3 gives 3, the QMT'S tab.
    if (code >= key::f1 && code <= key::f4) {
        const int tab = code - key::f1 + 1;
        return tab == own ? -1 : tab;
    }
    // Without a grid, as on SOC PANELS and INFO, the remaining keys do nothing.
    if (grid) move_on_grid(*grid, cursor, code);
    return -1;
}

// The loop of every tab, after the tab is drawn.
int run_tab(int own, const SwitchGrid* grid, void (*show_markers)()) {
    // Any result of 0 or more from a key or a press ends the loop and is handed to set_system as
    // the next tab. The receive pump runs inside this loop, so reports can redraw markers while
    // the operator is moving about.
    GridCursor cursor;
    if (grid) {
        cursor.row = grid->first_row;
        put_cursor(*grid, cursor);
        // Only a tab with fields shows the cursor, since there it marks the field the spacebar
        // will switch.
        con::set_cursor_shape(con::CursorShape::normal);
    }
    int next = -1;
    static constexpr LoopStep kSteps[] = {LoopStep::receive_pump, LoopStep::heartbeat, LoopStep::workstation_reader,
                                          LoopStep::mouse, LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return next < 0; },
        .on_key = [&](std::uint8_t code) { next = act_on_key(own, grid, cursor, code); },
        .on_click = [&] { next = act_on_press(own, grid, show_markers); },
    });
    con::set_cursor_shape(con::CursorShape::hidden);
    return next;
}

// ---- QMT'S ------------------------------------------------------------------------

constexpr int kQmtColumns[] = {17, 27, 56, 66};  // modules 1 to 8 on, off; 9 to 16 on, off
constexpr int kFirstModuleRow = 10;

// Groups 0 and 1 are the on and off fields of the same module, as are 2 and 3. Group 3 at row 17
// gives 7 + 8 = 15, the last module.
int module_of(int group, int row) { return row - kFirstModuleRow + (group >= 2 ? 8 : 0); }

constexpr SwitchGrid kQmtGrid{kQmtColumns, 4, kFirstModuleRow, kFirstModuleRow + 7, module_of, send_qmt_active};

// ---- XY PANELS ----------------------------------------------------------------------

constexpr int kXyColumns[] = {36, 55};  // active, inactive
constexpr int kFirstBusRow = 11;
constexpr int kXyBuses = 6;

// Both columns of a row stand for the same bus, so the group is ignored; rows 11 to 16 give buses
// 0 to 5.
int bus_of(int, int row) { return row - kFirstBusRow; }

constexpr SwitchGrid kXyGrid{kXyColumns, 2, kFirstBusRow, kFirstBusRow + kXyBuses - 1, bus_of, send_xy_active};

// ---- SOC PANELS ----------------------------------------------------------------------

// The port fields of modules 1 to 8 and 9 to 16, bracketed; a port pair
// (left and right output) is two columns with a blank after it.
constexpr int kPortFieldColumns[] = {15, 51};
constexpr const char* kEmptyPortField = "-- -- -- -- -- -- -- --";

// Adding port / 2 skips the blank after each pair. Module 9, port 5 stands at 51 + 5 + 2 = 58.
int port_column(int module, int port) { return kPortFieldColumns[module / 8] + port + port / 2; }

// ---- INFO -----------------------------------------------------------------------------

// A description as 16 glyphs: a NUL from the wire shows as a blank.
std::string description_text(int line) {
    // The explicit length copies all 16 bytes, so the field needs no terminator and an embedded
    // NUL does not cut the text short. A full-width result also overwrites whatever the line
    // showed before.
    std::string text(model::frame().system_defstr[line], kDescriptionChars);
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

// Ignores case but compares the trailing blanks too, so the text must hold 16 characters. "Not
// Defined" padded with NULs still matches, since description_text has already turned those into
// blanks. The casts keep bytes above 127 within what toupper accepts.
bool not_defined(const std::string& text) {
    for (int c = 0; c < kDescriptionChars; ++c) {
        if (std::toupper(static_cast<unsigned char>(text[c])) != std::toupper(static_cast<unsigned char>(kNotDefined[c])))
            return false;
    }
    return true;
}

}  // namespace

// ---- Drawing the tabs ---------------------------------------------------------------------

void draw_qmt_screen() {
    // The caller must have made this the active screen first; otherwise the final show_qmt_active
    // draws nothing and the brackets stay empty.
    draw_window(kQmts);
    put_text_at(15, 8, kInstruction, con::WHITE, con::BLUE);
    put_text_at(15, 9, "Active   Inactive                      Active   Inactive", con::YELLOW, con::BLUE);
    for (int k = 0; k < 8; ++k) {
        const int row = kFirstModuleRow + k;
        put_number_at(8, row, "QMT %d", k + 1, con::WHITE);
        put_number_at(47, row, "QMT %d", k + 9, con::WHITE);
        for (int column : kQmtColumns) put_text_at(column - 1, row, "( )", con::LIGHTGRAY, con::BLUE);
    }
    put_text_at(8, 19, "Modules", con::WHITE, con::BLUE);
    put_text_at(8, 20, "Responding", con::WHITE, con::BLUE);
    // The same 25 + 3 * k places the responding blocks in show_qmt_active, one row higher; change
    // the two together.
    for (int k = 0; k < kModules; ++k) put_number_at(25 + 3 * k, 20, "%d", k + 1, con::LIGHTGRAY);
    show_qmt_active();
}

static void draw_xy_screen() {
    draw_window(kXyPanels);
    put_text_at(15, 8, kInstruction, con::WHITE, con::BLUE);
    for (int k = 0; k < kXyBuses; ++k) {
        const int row = kFirstBusRow + k;
        put_number_at(14, row, "XY-BUS %d       ACTIVE           INACTIVE", k + 1, con::WHITE);
        put_text_at(23, row, "->", con::LIGHTGRAY, con::BLUE);
        for (int column : kXyColumns) put_text_at(column - 1, row, "( )", con::LIGHTGRAY, con::BLUE);
    }
    put_text_at(14, 19, "MCU Acknowledges", con::WHITE, con::BLUE);
    // These numbers line up with the blocks that show_xy_active draws on row 19 with the same
    // step.
    for (int k = 0; k < kXyBuses; ++k) put_number_at(31 + 3 * k, 20, "%d", k + 1, con::LIGHTGRAY);
    show_xy_active();
}

// A whole tab: the window, its texts, then its markers.
static void draw_panel_screen() {
    draw_window(kSocPanels);
    // The port letters stand over the first column of each pair.
    for (int field : kPortFieldColumns) {
        // The offsets equal the length of each heading's lead-in: "PORT -> " is 8 characters,
        // which puts A on the pair's first column, and the R line has one blank more, which puts 2
        // on its second.
        put_text_at(field - 8, 8, "PORT -> A  B  C  D  E  F  G  H", con::LIGHTGRAY, con::BLUE);
        put_text_at(field - 10, 18, "L Outputs 1  3  5  7  9  11 13 15", con::LIGHTGRAY, con::BLUE);
        put_text_at(field - 10, 19, "R Outputs  2  4  6  8  10 12 14 16", con::LIGHTGRAY, con::BLUE);
    }
    for (int k = 0; k < 8; ++k) {
        const int row = 10 + k;
        put_number_at(9, row, "QMT %d", k + 1, con::WHITE);
        put_number_at(44, row, "QMT %d", k + 9, con::WHITE);
        for (int field : kPortFieldColumns)
            put_text_at(field - 1, row, std::string("[") + kEmptyPortField + "]", con::LIGHTGRAY, con::BLUE);
    }
    put_char_at(6, 21, kDiamond, con::LIGHTGREEN);
    put_text_at(8, 21, "Indicates control panel present.", con::LIGHTGRAY, con::BLUE);
    show_qmtprt_active();
}

void draw_info_screen() {
    // Checked before the window is drawn, because this repaints the whole box and would otherwise
    // cover another tab.
    if (model::session().screen_active != screens::equipment_info) return;
    draw_window(kInfo);
    put_text_at(10, 9, "MCU-77 Info:", con::WHITE, con::BLUE);
    for (int k = 0; k < 8; ++k) {
        put_number_at(6, 11 + k, "Output Module %d:", k + 1, con::WHITE);
        put_number_at(42, 11 + k, "Output Module %d:", k + 9, con::WHITE);
    }
    show_info_info();
}

// ---- Markers -------------------------------------------------------------------------------

void show_qmt_active() {
    if (model::session().screen_active != screens::equipment_qmts) return;
    // The position is put back at the end, since a report can arrive while the cursor marks a
    // field.
    const int x = con::where_x(), y = con::where_y();
    for (int k = 0; k < 8; ++k) {
        const int row = kFirstModuleRow + k;
        // Bit 0 is the first module of each mask: a qmt1_8 of 5 marks QMT 1 and QMT 3 active and
        // the other six inactive.
        put_switch_marker(row, (model::frame().qmt1_8 >> k) & 1, kQmtColumns[0], kQmtColumns[1]);
        put_switch_marker(row, (model::frame().qmt9_16 >> k) & 1, kQmtColumns[2], kQmtColumns[3]);
    }
    // Responding comes from its own table, not from the masks, so a module can be marked active
    // above and still have a red block here.
    for (int k = 0; k < kModules; ++k)
        put_char_at(25 + 3 * k, 19, kLowerHalf, model::frame().active_qmts[k] ? con::LIGHTGREEN : con::LIGHTRED);
    con::go_to(x, y);
}

void show_xy_active() {
    if (model::session().screen_active != screens::equipment_xys) return;
    const int x = con::where_x(), y = con::where_y();
    for (int k = 0; k < kXyBuses; ++k) {
        const bool on = (model::frame().xy1_6 >> k) & 1;
        put_switch_marker(kFirstBusRow + k, on, kXyColumns[0], kXyColumns[1]);
        // Unlike the responding row of the QMT'S tab, this block follows the same mask bit as the
        // marker, so the two always agree.
        put_char_at(31 + 3 * k, 19, kLowerHalf, on ? con::LIGHTGREEN : con::LIGHTRED);
    }
    con::go_to(x, y);
}

void show_qmtprt_active() {
    if (model::session().screen_active != screens::equipment_panels) return;
    const int x = con::where_x(), y = con::where_y();
    for (int m = 0; m < kModules; ++m) {
        for (int p = 0; p < kModulePorts; ++p) {
            // An empty port gets its dash back, so a panel that has gone away does not leave its
            // diamond behind. Module 9 is on row 10 + 1 = 11 of the right-hand field.
            if (model::frame().qmt_ports[m][p]) put_char_at(port_column(m, p), 10 + m % 8, kDiamond, con::LIGHTGREEN);
            else put_char_at(port_column(m, p), 10 + m % 8, '-', con::LIGHTGRAY);
        }
    }
    con::go_to(x, y);
}

void show_info_info() {
    if (model::session().screen_active != screens::equipment_info) return;
    const std::string controller = description_text(kControllerLine);
    // A missing description is red for the controller but only grey for a module.
    put_text_at(23, 9, controller, not_defined(controller) ? con::RED : con::YELLOW, con::BLUE);
    for (int m = 0; m < kModules; ++m) {
        const int column = m < 8 ? 23 : 60, row = 11 + m % 8;
        const std::string text = description_text(m);
        // A module that does not answer has no description worth showing.
        if (!model::frame().active_qmts[m]) put_text_at(column, row, kNotDefined, con::LIGHTGRAY, con::BLUE);
        else put_text_at(column, row, text, not_defined(text) ? con::LIGHTGRAY : con::LIGHTGREEN, con::BLUE);
    }
    // The cursor is parked at a fixed place instead of being put back, as this tab has no field
    // for it to mark.
    con::go_to(17, 10);
}

// ---- Tabs and the window ---------------------------------------------------------------------

int set_qmts() {
    // Set before drawing, because the markers at the end of the drawing depend on it; the other
    // tabs keep the same order.
    model::session().screen_active = screens::equipment_qmts;
    draw_qmt_screen();
    return run_tab(kQmts, &kQmtGrid, show_qmt_active);
}

static int set_xys() {
    model::session().screen_active = screens::equipment_xys;
    draw_xy_screen();
    return run_tab(kXyPanels, &kXyGrid, show_xy_active);
}

// Each tab runs until the operator leaves it; the result is the tab to show
// next: 0 leave, 1 SOC PANELS, 2 XY PANELS, 3 QMT'S, 4 INFO.
static int set_panels() {
    model::session().screen_active = screens::equipment_panels;
    draw_panel_screen();
    // With no grid this tab only displays: its ports cannot be switched, and only Esc, F1 to F4
    // and the mouse act.
    return run_tab(kSocPanels, nullptr, show_qmtprt_active);
}

static int set_info() {
    model::session().screen_active = screens::equipment_info;
    draw_info_screen();
    return run_tab(kInfo, nullptr, show_info_info);
}

void set_system() {
    const int x = con::where_x(), y = con::where_y();
    // One save covers the whole visit, since each tab draws its window over the same rectangle.
    remember_text1(kLeft, kTop, kCoveredRight, kCoveredBottom);
    // Each tab returns before the next one starts, so moving between tabs any number of times does
    // not nest calls.
    for (int next = set_qmts(); next != kLeave;) {
        switch (next) {
            case kSocPanels: next = set_panels(); break;
            case kXyPanels: next = set_xys(); break;
            case kQmts: next = set_qmts(); break;
            case kInfo: next = set_info(); break;
            default: next = kLeave; break;
        }
    }
    restore_text1();
    con::go_to(x, y);
    // From here on the marker routines and draw_info_screen return early, so a later report
    // changes the tables without drawing over the menu.
    model::session().screen_active = screens::main_menu;
}
