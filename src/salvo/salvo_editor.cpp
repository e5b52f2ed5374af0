// The salvo editor: one record edited in the list's detail panel, ten
// fields of text and marks, saved into SALVO.DAT with its salvo's label and
// pass key given to every record of that salvo. And the yes/no prompt of
// the delete and fire questions.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "model/frame.h"
#include "model/salvo_file_names.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "salvo/salvo.h"
#include "salvo/salvo_data.h"
#include "salvo/salvo_internal.h"
#include "salvo/salvo_records.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"

// Defined further down.
static void change_field(int* field, int direction);
static int check_errors(int field, int chars);
static void lookup_label();
static void set_buttons(int field);

namespace key = platform::key;
namespace field_no = salvo_field;

namespace {

// Nine bytes: the eight characters of a label and a closing zero. Fields narrower than that use
// the front of the array and leave the rest zero.
constexpr int kFieldBytes = sizeof user_strings[0];
constexpr int kNoLimit = -1;

// The editor's state while it is up (its locals, kept here so that the
// operations it calls see them).
struct Editor {
    // Nonzero when a record of the list was opened, 0 for a new one. Saving reads it to choose
    // between adding, overwriting and moving.
    int salvo_exists = 0;
    // The 0-based salvo number as it was at opening, kept because working_salvo may hold another
    // by the time of saving.
    std::uint8_t old_salvo_num = 0;
    int field = field_no::label;
    int allowed_chars = kLabelChars;
    // The cursor's cell within the field, from 0 to allowed_chars - 1.
    int chars = 0;
    // 1 while the focused field is untouched, so that the first typed key replaces its text.
    // Typing, Right and Del set it to 0; on the Number field a 0 also makes leaving it look up the
    // label.
    int first_char = 1;
    int loop = 1;
    // Becomes 1 on either way of saving and is what edit_salvo returns; Esc leaves it 0.
    int retval = 0;
} editor;

const SalvoFieldPlace& place_of(int field) { return kSalvoFieldPlaces[field]; }
int width_of(int field) { return place_of(field).width; }
bool is_text_field(int field) { return !is_toggle_field(field); }
bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

void go_to_cell(int field, int offset) { con::go_to(place_of(field).column + offset, place_of(field).row); }

// The field's cells as they stand: an empty cell shows as a blank.
std::string shown_text(int field) {
    // Takes the full width by length, zeros included, so drawing the result also covers the cells
    // of a longer text shown before.
    std::string text(user_strings[field], static_cast<std::size_t>(width_of(field)));
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

void draw_text_at(int x, int y, std::string_view text) { put_text_at(x, y, text, con::WHITE, con::BROWN); }

void draw_field(int field) {
    const SalvoFieldPlace& p = place_of(field);
    draw_text_at(p.column, p.row, shown_text(field));
}

// Changes the screen and not the text. set_mark is its counterpart for the text, so a flip needs
// both calls or the two disagree.
void draw_mark(int field, bool set) {
    const SalvoFieldPlace& p = place_of(field);
    put_text_at(p.column, p.row, std::string(1, set ? kSalvoMark : ' '), set ? con::LIGHTBLUE : con::WHITE, con::BROWN);
}

bool marked(int field) { return user_strings[field][0] == kSalvoMark; }
void set_mark(int field, bool set) {
    std::memset(user_strings[field], 0, kFieldBytes);
    user_strings[field][0] = set ? kSalvoMark : ' ';
}

void set_number_text(int field, int shown) {
    // Clearing all nine bytes first leaves no digits of an older, longer number behind the new
    // one.
    std::memset(user_strings[field], 0, kFieldBytes);
    std::snprintf(user_strings[field], kFieldBytes, "%d", shown);
}

// Zeros and blanks both count as empty, since cleared number fields hold zeros while typing fills
// the unused cells with blanks.
bool field_blank(int field) {
    for (int k = 0; k < width_of(field); ++k)
        if (user_strings[field][k] != '\0' && user_strings[field][k] != ' ') return false;
    return true;
}

// A mark switched on shows the number it will act on. A field with text
// shows its text; a blank one takes the value of the record as opened (for a
// new record, the one highlighted in the list) as its text, so that what is
// saved is what the screen shows.
void show_value_of_working_salvo(int field, std::uint8_t stored) {
    // Stored values are 0-based and shown ones 1-based: a stored 11 becomes the text "12".
    if (field_blank(field)) set_number_text(field, stored + 1);
    draw_field(field);
}

// The highest number a field accepts, as shown on screen. 256 stands for a stored 255, the most a
// byte holds, and 128 for a stored 127.
int limit_of(int field) {
    switch (field) {
        case field_no::output:
        case field_no::input:
        case field_no::relay: return 256;
        case field_no::number: return 128;
        default: return kNoLimit;
    }
}

// Blanks the screen for a new record without touching user_strings, which clear_user_strings has
// already emptied.
void blank_panel_values() {
    draw_text_at(63, 8, std::string(kLabelChars, ' '));
    for (int field : {field_no::key, field_no::number, field_no::relay, field_no::output, field_no::input})
        draw_text_at(place_of(field).column, place_of(field).row, "   ");
    for (int field : {field_no::take, field_no::momentary, field_no::latch, field_no::release}) draw_mark(field, false);
}

// ---- Editing --------------------------------------------------------------------------

void save_overwrite() {
    load_salvo();
    SalvoSave how = SalvoSave::add;
    // An opened record whose number is unchanged is overwritten; one given another number goes as
    // a move. A new record keeps the add set above.
    if (editor.salvo_exists)
        how = working_salvo->number == editor.old_salvo_num ? SalvoSave::overwrite : SalvoSave::move;
    save_salvo_record(*working_salvo, how, current_salvo);
    // Ends run_screen's loop through still_up, once the current key has been dealt with.
    editor.loop = 0;
    editor.retval = 1;
}

void save_new() {
    // Save/New adds a copy of the opened record; a new record has none to copy.
    if (!editor.salvo_exists) return show_salvo_refusal("New Salvo: Save With F10");
    // Both refusals come before load_salvo, so a refused save leaves the working record as it was,
    // and the editor stays up because loop is not cleared.
    if (number_of_salvos >= kMaxSalvoRecords) return show_salvo_refusal("Salvo File Is Full");
    load_salvo();
    save_salvo_record(*working_salvo, SalvoSave::add, current_salvo);
    editor.loop = 0;
    editor.retval = 1;
}

void show_help() {
    display_help(10, 3, "edsalvo.hlp");
    con::set_colors(con::WHITE, con::BROWN);
}

void move_focus(int direction) {
    // This stores the new field in editor.field, so the field just left has to be worked out below
    // from the new one and the direction: Take comes right after Number, the key right before it.
    change_field(&editor.field, direction);
    editor.allowed_chars = width_of(editor.field);
    // Leaving a changed Number brings in that salvo's label and key.
    const int left_number = direction == 1 ? field_no::take : field_no::key;
    if (editor.field == left_number && editor.first_char == 0) lookup_label();
    editor.first_char = 1;
    editor.chars = 0;
}

// Takes out the character at position p; the rest of the field closes up.
void delete_character(int field, int p) {
    const int width = width_of(field);
    char* text = user_strings[field];
    // Each character moves one cell left: deleting at 1 in "123" gives "13" and an empty last
    // cell. At the last cell the loop does nothing and that cell is just emptied.
    for (int k = p; k + 1 < width; ++k) text[k] = text[k + 1];
    const bool number_only = field == field_no::output || field == field_no::input || field == field_no::relay;
    text[width - 1] = number_only ? '\0' : ' ';
    draw_field(field);
}

void type_character() {
    // A nonzero result means there is nothing to type. That covers refused keys and also the space
    // bar on a mark, which check_errors has already flipped by then.
    if (check_errors(editor.field, editor.chars)) return;
    const int field = editor.field;
    char* text = user_strings[field];
    if (editor.chars == 0 && editor.first_char == 1) {
        // The first key typed in a field replaces all of it.
        std::memset(text, 0, kFieldBytes);
        // The cells after the typed character become blanks rather than zeros, while the byte past
        // the field's width stays zero as the terminator.
        std::memset(text, ' ', static_cast<std::size_t>(width_of(field)));
    }
    text[editor.chars] = static_cast<char>(model::session().keystroke);
    draw_field(field);
    ++editor.chars;
    editor.first_char = 0;
    // The cursor stays on the last cell when the field is full. In a field three wide, the third
    // digit takes chars to 3 and back to 2, so a further digit replaces the third.
    if (editor.chars == editor.allowed_chars) editor.chars = editor.allowed_chars - 1;
    go_to_cell(field, editor.chars);
    con::set_colors(con::WHITE, con::BROWN);
}

// Works on session().keystroke, which edit_salvo's key handler sets just before the call;
// type_character and check_errors read the same value.
void act_on_key() {
    const int field = editor.field;
    switch (model::session().keystroke) {
        case key::esc: editor.loop = 0; break;
        case key::f1: show_help(); break;
        case key::f5: save_new(); break;
        case key::f10: save_overwrite(); break;
        case key::tab:
        case key::enter:
        case key::down: move_focus(1); break;
        case key::up: move_focus(0); break;
        case key::left:
            if (is_text_field(field) && editor.chars > 0) go_to_cell(field, --editor.chars);
            break;
        case key::right:
            if (is_text_field(field) && editor.chars + 1 < editor.allowed_chars) {
                go_to_cell(field, ++editor.chars);
                // Moving right means the text is to be edited in place, so the next typed key must
                // not wipe the field.
                editor.first_char = 0;
            }
            break;
        case key::backspace:
            if (is_text_field(field) && editor.chars > 0) {
                // Steps back first and then deletes there, so the character before the cursor
                // goes; Del below takes the one under it.
                delete_character(field, --editor.chars);
                go_to_cell(field, editor.chars);
            }
            break;
        case key::del:
            if (is_text_field(field)) {
                delete_character(field, editor.chars);
                go_to_cell(field, editor.chars);
                editor.first_char = 0;
            }
            break;
        default: type_character(); break;
    }
}

// A press on a field gives it the focus; a press on a mark also flips it.
void focus_by_mouse(int target) {
    // Has to run before editor.field changes, as it tests the field being left. It is the mouse's
    // counterpart of the lookup in move_focus.
    if (editor.field == field_no::number && editor.first_char == 0) lookup_label();
    editor.field = target;
    editor.allowed_chars = width_of(target);
    if (is_text_field(target)) {
        editor.first_char = 1;
        editor.chars = 0;
        go_to_cell(target, 0);
    } else {
        // set_buttons also puts the cursor on the mark, so no go_to_cell is needed here.
        set_buttons(target);
    }
}

bool within(int value, int first, int last) { return value >= first && value <= last; }

// Every command of the bar waits for the release first.
constexpr BarEntry kEditorEntries[] = {
    {1, 7, key::f1, Release::first, 2, "F1", 2, "Help"},
    {9, 18, key::f5, Release::first, 9, "F5", 9, "Save/New"},
    {0, 0, 0, Release::first, 20, "  ", 20, "           "},
    {34, 49, key::f10, Release::first, 34, "F10", 34, "Save/Overwrite"},
    {0, 0, 0, Release::first, 51, "TAB/ENTER", 51, "Next Field   "},
    {0, 0, 0, Release::first, 68, "\x1A\x1B\x18\x19", 68, "Move "},
    {75, 80, key::esc, Release::first, 75, "ESC", 75, "Exit "},
};
// Columns in the gaps between the entries: Help ends at 7, the divider stands at 8 and Save/New
// begins at 9.
constexpr int kEditorDividers[] = {8, 19, 33, 50, 67, 74};
constexpr FunctionBar kEditorBar{kEditorEntries, kEditorDividers};

// A press off the bar.
void do_mouse_editor() {
    const int column = mouse_column(), row = mouse_row();
    struct Spot {
        int first, last, row, field;
    };
    static constexpr Spot kSpots[] = {
        {63, 70, 8, field_no::label}, {61, 63, 9, field_no::key},     {73, 75, 9, field_no::number},
        {61, 63, 12, field_no::output}, {69, 71, 12, field_no::input}, {63, 65, 15, field_no::relay},
        {62, 62, 11, field_no::take}, {61, 61, 14, field_no::momentary}, {67, 67, 14, field_no::latch},
        {74, 74, 14, field_no::release},
    };
    for (const Spot& spot : kSpots) {
        if (row == spot.row && within(column, spot.first, spot.last)) {
            focus_by_mouse(spot.field);
            break;
        }
    }
    // Waits after a hit and a miss alike, so that one press held down flips a mark once.
    platform::wait_mouse_release();
}

// ---- The yes/no prompt -------------------------------------------------------------------

void draw_prompt_shadow(int x, int y, bool block) {
    const char ch = block ? glyph::full_block : glyph::medium_shade;
    const int bg = block ? con::BLACK : con::BROWN;
    // The box covers x to x + 36 and y to y + 5, so the shadow takes the two columns to its right
    // and the row beneath, shifted two cells. Its far corner at x + 38, y + 6 lies within the area
    // events_prompt remembers.
    for (int row = y + 1; row <= y + 5; ++row) fill_row(x + 37, row, 2, ch, con::BLACK, bg);
    fill_row(x + 2, y + 6, 37, ch, con::BLACK, bg);
}


}  // namespace

// Asks about the salvo in working_salvo, which must be set beforehand, and returns the answer of
// answer_yes_no. The covered cells, cursor place and cursor shape are put back before returning;
// screen_active is left at the prompt's value.
int events_prompt(int x, int y, const EventsPrompt& prompt) {
    const int saved_x = con::where_x(), saved_y = con::where_y();
    const con::CursorShape saved_shape = con::screen().cursor_shape;
    // The note stands on the row above the box.
    remember_text1(x, prompt.note ? y - 1 : y, x + 39, y + 6);
    model::session().screen_active = prompt.screen_while_up;

    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_box(x, y, 37, 6, BoxLines::double_);
    draw_slot(x + 30, x + 34, y, BoxLines::double_);
    put_text_at(x + 31, y, "ESC", con::WHITE, con::BROWN);
    draw_prompt_shadow(x, y, prompt.block_shadow);
    put_text_at(x + 3, y + 1, prompt.first_line, con::WHITE, con::BROWN);
    put_text_at(x + 3, y + 2, "Salvo number[   ]           ", con::WHITE, con::BROWN);
    // The bracket of "Salvo number[" falls at x + 15, so the number fills the three blanks from x
    // + 16; the label follows the closing bracket at x + 21.
    put_salvo_number(x + 16, y + 2, working_salvo->number, con::YELLOW, con::BROWN);
    put_salvo_label(x + 21, y + 2, working_salvo->label, con::YELLOW, con::BROWN);
    if (prompt.note) put_text_at(x + 1, y - 1, prompt.note, con::WHITE, con::RED);
    con::set_cursor_shape(con::CursorShape::normal);

    static constexpr LoopStep kSteps[] = {LoopStep::receive_pump, LoopStep::workstation_reader, LoopStep::mouse,
                                          LoopStep::keys};
    // The Esc columns and row match the "ESC" drawn in the box's top edge; moving one means moving
    // the other.
    const int answer = answer_yes_no({.x = x, .row = y + 4, .esc_row = y, .esc_first = x + 31, .esc_last = x + 33,
                                      .steps = kSteps});

    restore_text1();
    con::set_cursor_shape(saved_shape);
    con::go_to(saved_x, saved_y);
    return answer;
}

int delete_prompt(int x, int y) {
    // The list's screen value is not put back: the prompt is the last to set it.
    return events_prompt(x, y, {"OK To Delete the events for", screens::salvo_delete_prompt, true});
}

// The number fields stay all zero, which field_blank counts as empty, so switching a mark on later
// fills them from working_salvo.
static void clear_user_strings() {
    for (auto& field : user_strings) std::memset(field, 0, kFieldBytes);
    std::memset(user_strings[field_no::label], ' ', kLabelChars);
    for (int field : {field_no::take, field_no::momentary, field_no::latch, field_no::release}) set_mark(field, false);
}

// Fills the texts from the opened record, with numbers shown one higher than stored. Nothing is
// drawn here.
static void update_user_strings() {
    const SALVO& s = *working_salvo;
    std::memset(user_strings[field_no::label], 0, kFieldBytes);
    std::memcpy(user_strings[field_no::label], s.label, kLabelChars);
    set_number_text(field_no::key, s.key + 1);
    set_number_text(field_no::number, s.number + 1);
    set_number_text(field_no::output, s.output + 1);
    set_number_text(field_no::input, s.input + 1);
    set_number_text(field_no::relay, s.relay + 1);
    set_mark(field_no::take, s.take);
    set_mark(field_no::momentary, s.momentary);
    set_mark(field_no::latch, s.latch);
    set_mark(field_no::release, s.release);
}

static void change_field(int* field, int direction) {
    if (!field) return;
    // Wraps at both ends. Going back adds count - 1 instead of subtracting 1, so that from field 0
    // the remainder is the last field and not a negative number.
    const int target = direction == 1 ? (*field + 1) % field_no::count : (*field + field_no::count - 1) % field_no::count;
    go_to_cell(target, 0);
    *field = target;
}

// Returns 1 when the keystroke must not be entered as text, 0 when type_character may place it. A
// space on a mark is acted on here and still returns 1.
static int check_errors(int field, int chars) {
    if (model::session().keystroke < 32 || model::session().keystroke > 127) return 1;
    if (is_toggle_field(field)) {
        if (model::session().keystroke != ' ') return 1;
        set_buttons(field);
        return 1;
    }
    if (field == field_no::label) return 0;
    if (!is_digit(model::session().keystroke)) return 1;
    const int limit = limit_of(field);
    if (limit == kNoLimit) return 0;  // the pass key takes any three digits
    // The field as it would read with the digit in place, the characters after it included.
    char& cell = user_strings[field][std::clamp(chars, 0, width_of(field) - 1)];
    // The digit is put in just for the test and taken out again, since placing it is
    // type_character's work. With "25" in the Output field and the cursor after it, a 6 makes 256
    // and passes, while a 7 makes 257 and is refused.
    const char old = cell;
    cell = static_cast<char>(model::session().keystroke);
    const int value = field_number(field);
    cell = old;
    return value > limit ? 1 : 0;
}

static void set_buttons(int field) {
    const bool was_set = marked(field);
    if (field == field_no::take) {
        if (was_set) {
            // The dashes go to the screen alone. The texts keep their numbers, so switching the
            // mark on again shows what was there.
            draw_text_at(place_of(field_no::output).column, place_of(field_no::output).row, "---");
            draw_text_at(place_of(field_no::input).column, place_of(field_no::input).row, "---");
        } else {
            show_value_of_working_salvo(field_no::output, working_salvo->output);
            show_value_of_working_salvo(field_no::input, working_salvo->input);
        }
        set_mark(field, !was_set);
        draw_mark(field, !was_set);
    } else if (field == field_no::momentary || field == field_no::latch || field == field_no::release) {
        if (was_set) {
            draw_text_at(place_of(field_no::relay).column, place_of(field_no::relay).row, "---");
        } else {
            show_value_of_working_salvo(field_no::relay, working_salvo->relay);
            // The three relay actions exclude one another: switching one on clears the other two
            // in text and on screen. Switching the set one off leaves none.
            for (int other : {field_no::momentary, field_no::latch, field_no::release}) {
                if (other == field) continue;
                set_mark(other, false);
                draw_mark(other, false);
            }
        }
        set_mark(field, !was_set);
        draw_mark(field, !was_set);
    }
    go_to_cell(field, 0);
    con::set_colors(con::WHITE, con::BROWN);
}

// Brings the label and pass key of the salvo named in the Number field into the texts and the
// panel. If no record has that number, both stay as they are.
static void lookup_label() {
    const int saved_x = con::where_x(), saved_y = con::where_y();
    salvo_records::Records records;
    const salvo_records::Loaded loaded = salvo_records::load(kSalvoFile, records);
    if (loaded == salvo_records::Loaded::unreadable) show_salvo_file_message(kSalvoOpenError);
    const std::uint8_t number = field_stored_value(field_no::number);
    // Positions count from 1. In a record, byte 0 is the salvo number, bytes 1 to 8 the label and
    // byte 9 the pass key. The first match is enough, because saving gives all records of a salvo
    // the same label and key.
    for (int p = 1; p <= records.count(); ++p) {
        const std::uint8_t* record = records.at(p);
        if (record[0] != number) continue;
        std::memset(user_strings[field_no::label], 0, kFieldBytes);
        std::memcpy(user_strings[field_no::label], record + 1, kLabelChars);
        set_number_text(field_no::key, record[9] + 1);
        // Blanks the three cells first, as the key's text is drawn at its own length: "7" over
        // "123" would otherwise read "723".
        draw_text_at(61, 9, "   ");
        draw_text_at(61, 9, user_strings[field_no::key]);
        put_salvo_label(63, 8, user_strings[field_no::label], con::WHITE, con::BROWN);
        break;
    }
    con::set_colors(con::WHITE, con::BROWN);
    // The drawing above moves the cursor, and callers may already have placed it in the newly
    // focused field.
    con::go_to(saved_x, saved_y);
}

// Runs the editor on working_salvo until a save or Esc, and returns 1 if a save was made, else 0.
// For a new record working_salvo is still the list's highlighted one, whose values serve as
// defaults when a mark is switched on.
int edit_salvo(int salvo_exists) {
    // Starts from fresh state on every call; otherwise loop would still be 0 from the last edit
    // and the screen would end at once.
    editor = Editor{};
    editor.salvo_exists = salvo_exists;
    editor.old_salvo_num = working_salvo->number;
    clear_user_strings();

    if (salvo_exists) update_user_strings();  // the panel already shows the record
    else blank_panel_values();
    draw_function_bar(kEditorBar);
    con::set_colors(con::WHITE, con::BROWN);
    go_to_cell(field_no::label, 0);
    con::set_cursor_shape(con::CursorShape::normal);

    static constexpr LoopStep kSteps[] = {LoopStep::receive_pump, LoopStep::workstation_reader, LoopStep::mouse,
                                          LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [] { return editor.loop != 0; },
        .on_key =
            [](std::uint8_t code) {
                model::session().keystroke = code;
                act_on_key();
            },
        .on_click = do_mouse_editor,
        .bar = &kEditorBar,
    });

    // The list is on screen again from here, so its own function bar returns and the cursor is
    // hidden.
    draw_function_bar(kSalvoListBar);
    con::set_cursor_shape(con::CursorShape::hidden);
    return editor.retval;
}
