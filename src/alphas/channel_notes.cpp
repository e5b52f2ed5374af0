/*
 * Shows and edits one channel's note inside a temporary text window. Both entry points open the
 * window through a guard object that resets it and puts the cursor back on return. Editing works
 * on a local string kept in step with the screen, and the model is given the text only when Enter
 * is pressed.
 */
#include "alphas/channel_notes.h"

#include <cstring>
#include <string>
#include <string_view>

#include "alphas/alphas_internal.h"
#include "model/configuration.h"
#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "ui/screen_loop.h"

namespace {

// A stored note ends within its field whatever a file put there.
std::string_view note_text(const Note& note) { return {note, strnlen(note, kNoteChars)}; }

// The mask keeps the index within the 256 notes: 256 gives 0 and -1 gives 255.
const Note& note_of(const std::int16_t& alpha, int inout) { return notes_of(inout)[alpha & 0xFF]; }

// The note window made current and cleared, with the cursor where the
// caller had it kept for the end.
struct NoteWindow {
    int saved_x, saved_y;
    NoteWindow(int x, int y) : saved_x(con::where_x()), saved_y(con::where_y()) {
        con::set_colors(con::YELLOW, con::BLUE);
        con::set_window(x, y, x + kNoteWindowColumns - 1, y + kNoteWindowRows - 1);
        con::clear();
    }
    ~NoteWindow() {
        // The window is reset first, because go_to counts from the current window's corner and the
        // saved position was taken before this window was set.
        con::reset_window();
        con::go_to(saved_x, saved_y);
    }
};

// One place back, from the first column of a row to the last of the row above.
void step_back() {
    // Positions count from 1 within the window: (1, 3) becomes (26, 2), and (1, 1) stays put.
    int x = con::where_x(), y = con::where_y();
    if (x > 1) {
        --x;
    } else if (y > 1) {
        --y;
        x = kNoteWindowColumns;
    }
    con::go_to(x, y);
}

}  // namespace

const Note* notes_of(int inout) { return inout == 0 ? model::frame().input_chan_notes : model::frame().output_chan_notes; }

void read_channel_info(int x, int y, const std::int16_t& alpha, int inout) {
    NoteWindow window(x, y);
    con::write(note_text(note_of(alpha, inout)));
}

void edit_channel_info(int x, int y, const std::int16_t& alpha, int inout) {
    NoteWindow window(x, y);
    const Note& note = notes_of(inout)[alpha & 0xFF];
    const std::string old_note(note_text(note));
    std::string text = old_note;
    con::write(text);

    bool open = true;
    static constexpr LoopStep kSteps[] = {LoopStep::receive_pump, LoopStep::workstation_reader, LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return open; },
        .on_key =
            [&](std::uint8_t key) {
                if (key == platform::key::backspace) {
                    if (text.empty()) return;
                    step_back();
                    const int bx = con::where_x(), by = con::where_y();
                    // Writing the blank moves the cursor on, so it is set back to the cell where
                    // the next character belongs.
                    con::put_glyph(' ');
                    con::go_to(bx, by);
                    text.pop_back();
                } else if (key == platform::key::enter) {
                    model::note_set(channel_side(inout), static_cast<std::uint8_t>(alpha & 0xFF), text);
                    open = false;
                } else if (key == platform::key::esc) {
                    con::clear();
                    con::write(old_note);
                    // Tested after the named keys because Esc, code 27, also lies in this range. A
                    // key typed at the length limit is ignored, and the window's 26 * 5 = 130
                    // cells have room for a full note.
                    open = false;
                } else if (key > 20 && key < 128 && static_cast<int>(text.size()) < kNoteChars) {
                    con::put_glyph(key);
                    text.push_back(static_cast<char>(key));
                }
            },
    });
}
