/*
 * Draws a small box and runs a screen loop in it until Enter or Esc ends the entry of a file name.
 * Clicks on the two hints are turned into the same key codes as the keyboard's, so one handler
 * edits the name, echoes it and closes the box. The screen area and cursor position are saved
 * before drawing and put back after the loop.
 */
#include "ui/file_prompt.h"

#include "model/frame.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"

// A 37 x 4 double-line box at (x, y) in light grey on brown: the header in
// its top border, "FILENAME:" and a 23-cell input field, the Enter and ESC
// hints. The cursor is left where typing starts, (x + 12, y + 1).
static void put_file_box(int x, int y, const char* header) {
    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_box(x, y, 37, 4, BoxLines::double_);
    draw_slot(x + 10, x + 26, y, BoxLines::double_);
    put_text_at(x + 11, y, header, con::WHITE, con::BROWN);
    put_text_at(x + 2, y + 1, "FILENAME:", con::LIGHTGRAY, con::BROWN);
    put_text_at(x + 11, y + 1, std::string(23, ' '), con::WHITE, con::LIGHTGRAY);
    // This string spans the row and blanks the gaps between the key names; the next two writes
    // fill those gaps, so they have to come after it.
    put_text_at(x + 2, y + 2, "<Enter>             <ESC>        ", con::BLUE, con::BROWN);
    put_text_at(x + 10, y + 2, "to Continue", con::LIGHTGRAY, con::BROWN);
    put_text_at(x + 28, y + 2, "to Quit", con::LIGHTGRAY, con::BROWN);
    con::go_to(x + 12, y + 1);
}

void show_file_error(int x, int y) {
    put_message_box(x, y, "   FILE ERROR", " Unable To Open Specified File");
}

namespace {

constexpr std::uint8_t kBackspace = 8, kEnter = 13, kEsc = 27;

// The lower bound of 46 also shuts out control keys, the space (32) and the hyphen (45).
bool accepted_name_character(std::uint8_t key) { return key >= 46 && key <= 126 && key != '/'; }

// The columns are absolute screen columns, both ends included, while the row follows the box.
bool on_hot_spot(const FilePrompt& p, int first, int last) {
    return mouse_row() == p.y + 2 && mouse_column() >= first && mouse_column() <= last;
}

// The key a press stands for, or 0.
std::uint8_t clicked_key(const FilePrompt& p) {
    // Both spots are tested before any wait for the release, so where the press began decides,
    // even if the mouse moves off meanwhile.
    bool enter = on_hot_spot(p, p.enter_first, p.enter_last);
    bool esc = on_hot_spot(p, p.esc_first, p.esc_last);
    if (p.act_on_press) {
        if (enter) return kEnter;
        if (esc) return kEsc;
        platform::wait_mouse_release();
        return 0;
    }
    if (!enter && !esc) return 0;
    platform::wait_mouse_release();
    return enter ? kEnter : kEsc;
}

}  // namespace

bool prompt_file_name(const FilePrompt& p, const std::function<void(const std::string&)>& on_enter) {
    int saved_x = con::where_x(), saved_y = con::where_y();
    std::string name;
    con::set_cursor_shape(con::CursorShape::normal);
    // Has to run before the box is drawn, or the box itself would be saved as the background.
    remember_text1(p.x, p.y, p.x + 36, p.y + 3);
    put_file_box(p.x, p.y, p.header);
    con::set_colors(con::BLACK, con::LIGHTGRAY);

    bool entered = false, open = true;
    auto act_on_key = [&](std::uint8_t key) {
        model::session().keystroke = key;
        if (key == kBackspace) {
            // With nothing typed the cursor stays put, so it cannot back out of the field's start.
            if (name.empty()) return;
            name.pop_back();
            con::go_to(con::where_x() - 1, con::where_y());
            con::write(" ");
            con::go_to(con::where_x() - 1, con::where_y());
        } else if (key == kEnter) {
            entered = true;
            // Cleared whatever on_enter does with the name: a failed open still ends the prompt,
            // and the caller has to ask again.
            open = false;
            on_enter(name);
        } else if (key == kEsc) {
            // The typed name is dropped and entered stays false.
            open = false;
        } else if (accepted_name_character(key) && name.size() < kFileNameChars) {
            con::set_colors(con::BLACK, con::LIGHTGRAY);
            con::put_glyph(key);
            name.push_back(static_cast<char>(key));
        }
    };
    static constexpr LoopStep kWithHeartbeat[] = {LoopStep::receive_pump, LoopStep::heartbeat,
                                                  LoopStep::workstation_reader, LoopStep::mouse, LoopStep::keys};
    static constexpr LoopStep kWithoutHeartbeat[] = {LoopStep::receive_pump, LoopStep::workstation_reader,
                                                     LoopStep::mouse, LoopStep::keys};
    run_screen({
        .steps = p.run_heartbeat ? std::span<const LoopStep>(kWithHeartbeat) : kWithoutHeartbeat,
        .still_up = [&] { return open; },
        .on_key = act_on_key,
        .on_click =
            [&] {
                // A click that stands for no key gives 0 and is dropped here, so it does not
                // overwrite the session's last keystroke.
                if (const std::uint8_t key = clicked_key(p)) act_on_key(key);
            },
    });

    restore_text1();
    con::go_to(saved_x, saved_y);
    con::set_cursor_shape(con::CursorShape::hidden);
    return entered;
}
