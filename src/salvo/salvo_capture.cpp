// Capturing the routing into a salvo, and the preview beside F8's prompt.

#include "salvo/salvo_capture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "model/frame.h"
#include "model/link_state.h"
#include "model/salvo_file_names.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "salvo/salvo.h"
#include "salvo/salvo_internal.h"
#include "model/salvos_held.h"
#include "ui/loop_work.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"

using salvo_records::Records;
namespace key = platform::key;

namespace salvo_capture {

namespace {

// The label may fill all its cells with no terminator, so strnlen bounds the read. A short one is
// padded with spaces to the fixed width that both the records and the preview columns need.
std::string label_cells(const char* label) {
    std::string text(label, strnlen(label, kLabelChars));
    text.resize(kLabelChars, ' ');
    return text;
}

}  // namespace

// Works only on the records in memory; saving is the caller's job. The two outputs may come in
// either order, and both ends of the range are included: 9 and 4 capture outputs 4 to 9. Returns
// the 1-based position of the first new take, which leaves 0 free to mean that the takes do not
// fit.
int add_takes(Records& records, const Capture& capture, const std::uint8_t* routes) {
    const int first = std::clamp(std::min(capture.first_output, capture.last_output), 0, kChannels - 1);
    const int last = std::clamp(std::max(capture.first_output, capture.last_output), 0, kChannels - 1);
    // Checked for the whole range before anything is touched, so a refusal leaves the records
    // exactly as they were, with no part of the range added and no label changed.
    if (records.count() + (last - first + 1) > kMaxSalvoRecords) return 0;

    // Zeroed first, so a number that no record carries yet gets a pass key of zero, and the fields
    // not set below stay zero.
    SALVO take{};
    std::memcpy(take.label, label_cells(capture.label).data(), kLabelChars);
    take.number = capture.number;
    for (int p = 1; p <= records.count(); ++p)
        if (records.number_at(p) == capture.number) {
            take.key = records.at(p)[9];  // the salvo keeps its pass key
            break;
        }
    take.take = 1;
    take.control = salvo_control::take;

    // The label and key belong to the salvo as a whole but are stored in each record, so the
    // records already under this number are brought in line with the new takes.
    salvo_records::relabel(records, take.number, take.label, take.key);
    // Found once, before the first insertion. Each take then goes one place further on, which
    // keeps them side by side in ascending order of output: position 5 with outputs 3 to 5 fills
    // positions 5, 6 and 7.
    const int position = salvo_records::sorted_position(records, take.number);
    for (int output = first; output <= last; ++output) {
        take.output = static_cast<std::uint8_t>(output);
        // The input is whatever the output is routed to now, so firing the salvo later brings this
        // routing back.
        take.input = routes[output];
        salvo_records::insert_at(records, position + (output - first), take);
    }
    return position;
}

// Plays the salvo's takes in record order against a copy of the routing, leaving the caller's
// routes alone. Records of the salvo that are not takes are passed over.
Preview preview(const Records& records, std::uint8_t number, const std::uint8_t* routes) {
    std::array<int, kChannels> routing{};
    std::copy(routes, routes + kChannels, routing.begin());
    Preview result;
    for (int p = 1; p <= records.count(); ++p) {
        if (records.number_at(p) != number) continue;
        SALVO s{};
        salvo_records::decode(records.at(p), s);
        if (!s.take) continue;
        Step step{s.output, routing[s.output], s.input};
        // With output 4 on input 2 and takes of 7 and then 2, the steps read 2 to 7 and 7 to 2,
        // not 2 to 7 and 2 to 2.
        routing[s.output] = s.input;  // a later take of the same output starts from this one
        if (step.changes()) ++result.changes;
        result.takes.push_back(step);
    }
    return result;
}

// Turns the steps into box lines: one per take, then a line with the totals. A salvo without takes
// gives a single line saying so, and no rows give no lines.
std::vector<std::string> preview_lines(const Preview& preview, int rows) {
    std::vector<std::string> lines;
    if (rows < 1) return lines;
    const int takes = static_cast<int>(preview.takes.size());
    if (takes == 0) {
        lines.push_back("no takes in this salvo");
        return lines;
    }
    // One row is kept for the totals, and a second for the "more" line when the takes do not all
    // fit. With 7 rows, 6 takes are all listed; 9 takes list 5, then "and 4 more", then the
    // totals.
    const int shown = takes <= rows - 1 ? takes : std::max(0, rows - 2);
    char text[64];
    for (int k = 0; k < shown; ++k) {
        const Step& s = preview.takes[static_cast<std::size_t>(k)];
        // Outputs are stored from 0 and shown from 1.
        std::string line = std::to_string(s.output + 1);
        // Right-aligns the number in three cells. The min keeps the unsigned subtraction from
        // wrapping should the number ever be longer.
        line.insert(0, 3 - std::min<std::size_t>(3, line.size()), ' ');
        line += " " + label_cells(model::frame().output_alphas[s.output]) + " " + label_cells(model::frame().input_alphas[s.from]);
        // Character 1A is the right arrow in the console's character set. The space after it also
        // ends the hex escape.
        line += s.changes() ? " \x1A " + label_cells(model::frame().input_alphas[s.to]) : "  no change";
        lines.push_back(line);
    }
    if (shown < takes) lines.push_back("and " + std::to_string(takes - shown) + " more");
    std::snprintf(text, sizeof text, "%d take%s, %d to change", takes, takes == 1 ? "" : "s", preview.changes);
    lines.push_back(text);
    return lines;
}

}  // namespace salvo_capture

// ---- The preview box ---------------------------------------------------------------------

namespace {

constexpr int kBoxWidth = 37;
constexpr int kPreviewRows = 7;  // lines inside the box at most
constexpr const char* kFrameCopyUnknownText = "The frame's copy is unknown";
constexpr const char* kFrameCopyOlderText = "Frame holds an older copy: F7 first";

// The records of one salvo, as a file holds them.
std::vector<std::uint8_t> salvo_bytes(const Records& records, std::uint8_t number) {
    // Joined in record order, so comparing two results finds a changed byte, an added or missing
    // record, or a different order. A salvo with no records gives an empty result.
    std::vector<std::uint8_t> bytes;
    for (int p = 1; p <= records.count(); ++p)
        if (records.number_at(p) == number) bytes.insert(bytes.end(), records.at(p), records.at(p) + kSalvoRecordBytes);
    return bytes;
}

}  // namespace

// F8 fires the frame's copy of the salvo, so that is what the box previews:
// the records last sent, with a word when the file's salvo is not what the
// frame holds, and no promise at all when the frame's copy is unknown.
SalvoPreviewBox::SalvoPreviewBox(int x, int y) : x_(x), y_(y) {
    const std::uint8_t number = working_salvo->number;
    Records on_frame, in_file;
    std::vector<std::string> lines;
    bool warned = false;
    if (!salvos_on_frame(on_frame)) {
        lines.push_back(kFrameCopyUnknownText);
        warned = true;
    } else {
        // The comparison needs a file that loads; without one there is nothing to compare, and the
        // frame's copy is previewed without the warning.
        const bool older = salvo_records::load(kSalvoFile, in_file) == salvo_records::Loaded::ok &&
                           salvo_bytes(in_file, number) != salvo_bytes(on_frame, number);
        if (older) lines.push_back(kFrameCopyOlderText);
        warned = older;
        // The warning takes one of the box's rows, so the preview then gets 6 instead of 7.
        for (std::string& line :
             salvo_capture::preview_lines(salvo_capture::preview(on_frame, number, model::frame().outputs), kPreviewRows - (older ? 1 : 0)))
            lines.push_back(std::move(line));
    }
    height_ = static_cast<int>(lines.size()) + 2;
    // The saved area is two columns wider and one row taller than the box, because the shadow
    // falls outside it. The copy here and the one in the destructor must use the same corners as
    // this size.
    saved_.resize(static_cast<std::size_t>(kBoxWidth + 2) * (height_ + 1));
    con::copy_out(x_, y_, x_ + kBoxWidth + 1, y_ + height_, saved_.data());

    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_box(x_, y_, kBoxWidth, height_, BoxLines::double_);
    put_text_at(x_ + 3, y_, "[ FIRING WOULD TAKE ]", con::WHITE, con::BROWN);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const bool count_line = k + 1 == lines.size() && !(warned && lines.size() == 1);
        // The warning is red, the closing line yellow and the takes between them white.
        const int fg = warned && k == 0 ? con::LIGHTRED : count_line ? con::YELLOW : con::WHITE;
        put_text_at(x_ + 2, y_ + 1 + static_cast<int>(k), lines[k], fg, con::BROWN);
    }
    draw_shade_shadow(x_, y_, kBoxWidth, height_);
}

// Puts back the cells as they stood at construction, so anything drawn over this area since then
// is lost. Boxes that overlap must therefore go in the reverse order of their opening.
SalvoPreviewBox::~SalvoPreviewBox() {
    if (height_ == 0) return;
    con::copy_in(x_, y_, x_ + kBoxWidth + 1, y_ + height_, saved_.data());
}

// ---- The capture prompt ------------------------------------------------------------------

namespace {

// The order is the Tab order, and the values index both the form's texts and the table of places,
// so a new field needs its entry in that table at the same position.
enum CaptureField { number_field, label_field, first_field, last_field, field_count };

struct FieldPlace {
    int offset, row, width;  // from the box's x and y
};
// The offsets point just inside the brackets of the prompt texts drawn by capture_salvo; moving a
// bracket there means changing the offset here.
constexpr FieldPlace kFieldPlaces[field_count] = {{15, 2, 3}, {26, 2, 8}, {10, 3, 3}, {18, 3, 3}};

// What the user has entered, kept as text until Enter. Numbers are as shown on screen, from 1.
// Once label_typed is set, the label is the user's own and is no longer replaced by that of an
// existing salvo.
struct CaptureForm {
    std::string text[field_count];
    int focus = number_field;
    bool fresh = true;  // the next character replaces the field
    bool label_typed = false;
};

// Characters other than digits are skipped, and an empty field gives 0, which check_form refuses.
// The fields hold at most three digits, so the value cannot overflow.
int number_of(const std::string& text) {
    int value = 0;
    for (char c : text)
        if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
    return text.empty() ? 0 : value;
}

// The lowest salvo number no record carries, from 1.
int free_salvo_number(const Records& records) {
    // Marked by stored number, which counts from 0, while the result counts from 1: with 0, 1 and
    // 3 in use the answer is 3. When every number is taken the prompt starts at 1, an existing
    // salvo.
    std::array<bool, kSalvoLabels + 1> used{};
    for (int p = 1; p <= records.count(); ++p)
        if (records.number_at(p) < kSalvoLabels) used[records.number_at(p)] = true;
    for (int n = 0; n < kSalvoLabels; ++n)
        if (!used[n]) return n + 1;
    return 1;
}

// A salvo that exists lends its label to a capture that names its number.
void take_existing_label(CaptureForm& form, const Records& records) {
    // A label the user has edited wins over the stored one.
    if (form.label_typed) return;
    const int number = number_of(form.text[number_field]) - 1;
    for (int p = 1; p <= records.count(); ++p)
        if (records.number_at(p) == number) {
            // The label starts at the record's second byte and has no terminator, hence the
            // explicit length.
            form.text[label_field] = std::string(reinterpret_cast<const char*>(records.at(p)) + 1, kLabelChars);
            return;
        }
}

// Pads each field to its width so that deleted characters vanish from the screen. The cursor
// stands on the first cell while the next character would replace the field, otherwise after the
// text, but no further than the last cell.
void draw_form(int x, int y, const CaptureForm& form) {
    for (int f = 0; f < field_count; ++f) {
        const FieldPlace& place = kFieldPlaces[f];
        std::string cells = form.text[f];
        cells.resize(static_cast<std::size_t>(place.width), ' ');
        put_text_at(x + place.offset, y + place.row, cells, con::WHITE, con::LIGHTGRAY);
    }
    const FieldPlace& at = kFieldPlaces[form.focus];
    const int typed = form.fresh ? 0 : static_cast<int>(form.text[form.focus].size());
    con::go_to(x + at.offset + std::min(typed, at.width - 1), y + at.row);
}

// Clears the message row first, so that a shorter text leaves nothing of a longer one behind.
void say(int x, int y, const char* text, int fg) {
    fill_row(x + 2, y + 4, kBoxWidth - 3, ' ', fg, con::BROWN);
    put_text_at(x + 2, y + 4, text, fg, con::BROWN);
}

// Leaving the number field is the moment its salvo's label is looked up. Adding field_count keeps
// the remainder from going negative: one step back from the first field gives (0 - 1 + 4) % 4 = 3,
// the last.
void move_focus(CaptureForm& form, int step, const Records& records) {
    if (form.focus == number_field) take_existing_label(form, records);
    form.focus = (form.focus + step + field_count) % field_count;
    form.fresh = true;
}

void type_into(CaptureForm& form, std::uint8_t code) {
    std::string& text = form.text[form.focus];
    const bool label = form.focus == label_field;
    // Tested before the field is cleared, so a key that does not belong here leaves a fresh
    // field's text as it was. Labels take printable ASCII, the other fields digits only.
    if (label ? (code < 32 || code >= 127) : (code < '0' || code > '9')) return;
    if (form.fresh) text.clear();
    form.fresh = false;
    if (label) form.label_typed = true;
    // Once the field is full, further characters are dropped.
    if (static_cast<int>(text.size()) < kFieldPlaces[form.focus].width) text.push_back(static_cast<char>(code));
}

// The capture the form asks for, or the reason it cannot be made.
const char* check_form(const CaptureForm& form, salvo_capture::Capture& capture) {
    // The capture is filled in only after every check has passed; on a refusal it is left
    // untouched.
    const int number = number_of(form.text[number_field]);
    const int first = number_of(form.text[first_field]), last = number_of(form.text[last_field]);
    if (number < 1 || number > kSalvoLabels) return "SALVO NUMBER 1 TO 128 NEEDED";
    if (first < 1 || first > kChannels || last < 1 || last > kChannels) return "OUTPUTS 1 TO 256 NEEDED";
    // The capture copies the routes held in the model, which mean nothing until the frame has sent
    // its map.
    if (model::link().got_mcu_xmap == 0) return "NO MAP FROM THE FRAME YET";
    // From here on numbers count from 0: salvo 128 is stored as 127, and outputs 1 to 16 become 0
    // to 15.
    capture.number = static_cast<std::uint8_t>(number - 1);
    std::string label = form.text[label_field];
    label.resize(kLabelChars, ' ');
    std::memcpy(capture.label, label.data(), kLabelChars);
    capture.first_output = first - 1;
    capture.last_output = last - 1;
    return nullptr;
}

constexpr const char* kHint = "Tab: next field   Enter: capture";

}  // namespace

// Runs the prompt with its box at x, y and returns the position of the first captured take, or 0
// when the user escapes or the file cannot be read or saved. The records are loaded once and
// changed in memory, so the file stays as it is until the save after a valid Enter.
int capture_salvo(int x, int y) {
    Records records;
    if (salvo_records::load(kSalvoFile, records) == salvo_records::Loaded::unreadable) {
        show_salvo_file_message(kSalvoOpenError);
        return 0;
    }
    // The prompt moves the cursor and changes its shape; both are put back for the calling screen
    // at the end.
    const int saved_x = con::where_x(), saved_y = con::where_y();
    const con::CursorShape saved_shape = con::screen().cursor_shape;
    remember_text1(x, y, x + 39, y + 6);
    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_box(x, y, kBoxWidth, 6, BoxLines::double_);
    put_text_at(x + 3, y, "[ CAPTURE ROUTES ]", con::WHITE, con::BROWN);
    draw_slot(x + 30, x + 34, y, BoxLines::double_);
    put_text_at(x + 31, y, "ESC", con::WHITE, con::BROWN);
    draw_shade_shadow(x, y, kBoxWidth, 6);
    put_text_at(x + 2, y + 1, "Into salvo, the routes of outputs", con::WHITE, con::BROWN);
    put_text_at(x + 2, y + 2, "Salvo number[   ] Label[        ]", con::WHITE, con::BROWN);
    put_text_at(x + 2, y + 3, "Outputs[   ] to[   ]", con::WHITE, con::BROWN);
    say(x, y, kHint, con::LIGHTGRAY);

    CaptureForm form;
    form.text[number_field] = std::to_string(free_salvo_number(records));
    form.text[label_field] = std::string(kLabelChars, ' ');
    form.text[first_field] = "1";
    form.text[last_field] = "16";
    con::set_cursor_shape(con::CursorShape::normal);
    draw_form(x, y, form);

    int added = 0;
    bool open = true;
    bool file_failed = false;
    auto click = [&] {
        // Read before waiting for the release, since the mouse may have moved by then; the press
        // decides what was clicked.
        const int column = mouse_column(), row = mouse_row();
        platform::wait_mouse_release();
        if (row == y && column >= x + 31 && column <= x + 33) {
            open = false;
            return;
        }
        for (int f = 0; f < field_count; ++f) {
            const FieldPlace& place = kFieldPlaces[f];
            if (row == y + place.row && column >= x + place.offset && column < x + place.offset + place.width)
                move_focus(form, f - form.focus, records);
        }
        draw_form(x, y, form);
    };
    auto capture_now = [&] {
        // Enter pressed in the number field never passes through move_focus, so the existing
        // salvo's label is picked up here as well.
        if (form.focus == number_field) take_existing_label(form, records);
        salvo_capture::Capture capture;
        if (const char* why = check_form(form, capture)) {
            say(x, y, why, con::YELLOW);
            return;
        }
        // The routes are those at the moment of Enter, not those when the prompt opened. A result
        // of 0 has changed nothing, so the prompt stays up and a smaller range can be tried.
        const int position = salvo_capture::add_takes(records, capture, model::frame().outputs);
        if (position == 0) {
            say(x, y, "SALVO FILE FULL: 1000 RECORDS", con::YELLOW);
            return;
        }
        // The prompt closes whether or not the save succeeds. A failure is only noted here and is
        // reported once the box is gone.
        open = false;
        // The same one replacement of the file as every other change of it.
        if (!salvo_records::save(kSalvoFile, records)) {
            file_failed = true;
            return;
        }
        // The shared count follows only after a successful save, so it never counts captured
        // records that did not reach the file.
        number_of_salvos = static_cast<std::uint16_t>(std::min(records.count(), 0xFFFF));
        added = position;
    };
    auto act = [&](std::uint8_t code) {
        switch (code) {
            case key::esc: open = false; return;
            case key::tab:
            case key::down: move_focus(form, 1, records); break;
            case key::shift_tab:
            case key::up: move_focus(form, -1, records); break;
            case key::backspace:
                if (!form.text[form.focus].empty()) form.text[form.focus].pop_back();
                // Backspace means editing what is there, so the next character adds to the field
                // instead of replacing it: from 16, Backspace and then 4 gives 14.
                form.fresh = false;
                if (form.focus == label_field) form.label_typed = true;
                break;
            case key::enter: capture_now(); break;
            default: type_into(form, code); break;
        }
        // Esc and a finished capture close the prompt, and then there is no form left to redraw.
        if (open) draw_form(x, y, form);
    };
    // The salvo screens run no heartbeat.
    static constexpr LoopStep kSteps[] = {LoopStep::receive_pump, LoopStep::workstation_reader, LoopStep::mouse,
                                          LoopStep::keys};
    run_screen({.steps = kSteps, .still_up = [&] { return open; }, .on_key = act, .on_click = click});

    // The screen under the box comes back before the failure message, so that the message does not
    // appear over the closed prompt or get wiped by the restore.
    restore_text1();
    if (file_failed) show_salvo_file_message(kSalvoOpenError);
    con::set_cursor_shape(saved_shape);
    con::go_to(saved_x, saved_y);
    return added;
}
