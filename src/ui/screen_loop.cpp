/*
 * Runs the loop that screens and dialogs share and handles the function bar on the two bottom
 * rows. While still_up() holds, each pass walks the caller's steps in their listed order:
 * background work, mouse, keys and the screen's own step. A callback ends the loop by changing
 * what still_up() reads, which is checked before every step, so the rest of that pass is skipped
 * too.
 */
#include "ui/screen_loop.h"

#include "platform/platform.h"
#include "platform/screen.h"
#include "ui/link_marker.h"
#include "ui/loop_work.h"
#include "ui/screen_kit.h"
#include "ui/screen_notes.h"

namespace {

constexpr int kFirstBarRow = 24;
constexpr char kDivider = '\xB3';

// Together with waits_after() this splits the release rule into a wait before the action and one
// after it; first_and_after asks for both.
bool waits_first(Release r) { return r == Release::first || r == Release::first_and_after; }
bool waits_after(Release r) { return r == Release::after || r == Release::first_and_after; }

}  // namespace

void draw_function_bar(const FunctionBar& bar) {
    for (int row : {kFirstBarRow, kFirstBarRow + 1}) {
        fill_row(1, row, con::kColumns, ' ', con::DARKGRAY, con::LIGHTGRAY);
        for (int column : bar.dividers) fill_row(column, row, 1, kDivider, con::DARKGRAY, con::LIGHTGRAY);
    }
    for (const BarEntry& e : bar.entries) {
        if (e.key_text) put_text_at(e.key_column, kFirstBarRow, e.key_text, con::RED, con::LIGHTGRAY);
        if (e.name) put_text_at(e.name_column, kFirstBarRow + 1, e.name, con::DARKGRAY, con::LIGHTGRAY);
    }
}

// The entry whose click field holds `column`, or null.
static const BarEntry* bar_entry_at(const FunctionBar& bar, int column) {
    // An entry whose first column is 0 is drawn but cannot be clicked. Where fields overlap, the
    // earlier entry wins.
    for (const BarEntry& e : bar.entries)
        if (e.first > 0 && column >= e.first && column <= e.last) return &e;
    return nullptr;
}

int bar_key_at(const FunctionBar& bar, int column) {
    const BarEntry* e = bar_entry_at(bar, column);
    // No entry gives -1, which no key code, being an unsigned byte, can equal.
    return e ? e->key : -1;
}

namespace {

// The bar's part of a press at the mouse's column: the entry's release rule
// around its action; a press on no entry waits for the release only.
void click_bar(const FunctionBar& bar, const std::function<void(std::uint8_t)>& on_key) {
    const BarEntry* e = bar_entry_at(bar, mouse_column());
    if (!e) {
        platform::wait_mouse_release();
        return;
    }
    // Waiting first lets the action start with the button up; waiting after keeps a button still
    // held from being read as another press on the next pass.
    if (waits_first(e->release)) platform::wait_mouse_release();
    if (e->click) e->click();
    else on_key(e->key);
    if (waits_after(e->release)) platform::wait_mouse_release();
}

}  // namespace

void run_screen_pass(const ScreenLoop& s) {
    bool pressed = false;
    bool beats = false;
    // The whole list is searched beforehand because the keys step may stand ahead of the heartbeat
    // in it.
    for (LoopStep step : s.steps) beats = beats || step == LoopStep::heartbeat;
    for (LoopStep step : s.steps) {
        // With press_ends_pass set, the steps after a press are dropped, so a key waiting at that
        // moment is left for the next pass.
        if (!s.still_up() || (pressed && s.press_ends_pass)) return;
        switch (step) {
            case LoopStep::heartbeat: loop_work::heartbeat(); break;
            case LoopStep::workstation_reader: loop_work::workstation_reader(); break;
            case LoopStep::receive_pump:
                if (s.receive_pump) s.receive_pump();
                else loop_work::receive_pump();
                break;
            case LoopStep::mouse:
                read_mouse_words();
                // Each notch is a call of its own: -3 gives three calls with -1, fewer if one of
                // them closes the screen.
                if (s.on_wheel)
                    for (int notches = mouse_wheel(); notches != 0 && s.still_up(); notches -= notches < 0 ? -1 : 1)
                        s.on_wheel(notches < 0 ? -1 : 1);
                // While clicks are held back the press is not counted either, so the later steps
                // of the pass still run.
                if (!left_button() || (s.clicks_held && s.clicks_held())) break;
                pressed = true;
                // With a bar, rows 24 and below belong to it and on_click never sees them; without
                // one, on_click gets every press.
                if (s.bar && mouse_row() >= kFirstBarRow) click_bar(*s.bar, s.on_key);
                else if (s.on_click) s.on_click();
                break;
            case LoopStep::hover:
                if (s.on_hover) s.on_hover();
                break;
            case LoopStep::keys:
                // The link is judged on every screen, whether it shows the clock or not.
                if (!beats) loop_work::link_keeper();
                // What every screen shows on air, brought up to date before it waits.
                notes_pass();
                link_marker_pass();
                // Takes at most one key a pass. on_key is called without a check, so a screen that
                // lists this step must supply it.
                if (platform::key_waiting()) s.on_key(platform::next_key());
                break;
            case LoopStep::own:
                if (s.own_step) s.own_step();
                break;
        }
    }
}

void run_screen(const ScreenLoop& s) {
    while (s.still_up()) run_screen_pass(s);
}

// Returns the key pressed, or 0 when the program is terminating before one comes, so a caller
// cannot take every return as an answer.
std::uint8_t wait_for_any_key() {
    platform::result_box_appears();
    static constexpr LoopStep kSteps[] = {LoopStep::receive_pump, LoopStep::workstation_reader, LoopStep::keys};
    std::uint8_t key = 0;
    bool answered = false;
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return !answered && !platform::terminating(); },
        .on_key =
            [&](std::uint8_t code) {
                key = code;
                answered = true;
            },
    });
    return key;
}
