// The one loop every screen and dialog runs, and the function bar of rows
// 24 and 25.
//
// A screen describes its loop and hands it to run_screen: the work of one
// pass in its own order (`steps`), what a press of the left button does
// (`on_click`), what a key does (`on_key`), and whether the screen is still
// up (`still_up`, asked before every step, so once a press or a key ends
// the screen nothing more of that pass runs).
//
// A screen with a function bar gives its table as `bar`: a press on rows
// 24 and 25 is then the bar's, and becomes the key of the entry under it,
// handled by the same `on_key` (or the entry's own `click` where a click
// must do something else than the key). So adding a command to a screen
// is one row of its bar table (click columns, key, texts, release rule)
// and one case of its key handler; draw_function_bar draws the new row.
//
// Adding a step to a screen's loop is one value in its `steps`: work of the
// screen's own (a clock, a notice) is LoopStep::own with `own_step`; a step
// any screen may take is one more LoopStep, done in run_screen_pass.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

// ---- Function bar ----------------------------------------------------------

// When a click on a bar entry waits for the button to come up. Whatever
// opens a box or ends an editor waits first, so the release cannot land in
// what comes next.
enum class Release : std::uint8_t {
    after,         // act, then wait
    first,         // wait, then act
    first_and_after,
    none,          // act; the next pass sees the button still down
};

struct BarEntry {
    int first = 0, last = 0;  // columns a click covers; 0 and 0 for an entry drawn only
    std::uint8_t key = 0;     // the key a click stands for
    Release release = Release::after;
    // Drawn: the key's name in red on row 24, the command's in dark grey on
    // row 25; a null text is not drawn (a second click field of one entry).
    int key_column = 0;
    const char* key_text = nullptr;
    int name_column = 0;
    const char* name = nullptr;
    void (*click)() = nullptr;  // a click that does something else than the key
};

struct FunctionBar {
    std::span<const BarEntry> entries{};
    std::span<const int> dividers{};  // columns of the dark-grey lines on both rows
};

// Rows 24 and 25: light grey, the dividers, then each entry's texts.
void draw_function_bar(const FunctionBar& bar);
// The key a click at `column` stands for, or -1 where a click does nothing.
int bar_key_at(const FunctionBar& bar, int column);

// ---- The loop --------------------------------------------------------------

enum class LoopStep : std::uint8_t {
    heartbeat,           // the clock and the link poll
    workstation_reader,  // take requests and files of other workstations
    receive_pump,        // what the controller sent
    mouse,               // read the mouse; a press goes to the bar or on_click
    hover,               // on_hover, with the mouse as the mouse step read it
    keys,                // wait for input; a waiting key goes to on_key
    own,                 // own_step: the screen's own work of each pass
};

struct ScreenLoop {
    std::span<const LoopStep> steps{};
    std::function<bool()> still_up{};
    std::function<void(std::uint8_t code)> on_key{};
    std::function<void()> on_click{};  // a press off the bar, mouse words read
    const FunctionBar* bar = nullptr;
    std::function<void()> on_hover{};
    // While true a press is ignored, bar included.
    std::function<bool()> clicks_held{};
    // The receive step, where the screen does more around the pump.
    std::function<void()> receive_pump{};
    // A press ends its pass: the keys wait for the next one.
    bool press_ends_pass = false;
    std::function<void()> own_step{};
    // Called once per notch of the mouse wheel the mouse step read, with -1
    // for a notch up (away from the user) and 1 for one down; screens
    // without it ignore the wheel.
    std::function<void(int direction)> on_wheel{};
};

// Runs passes until still_up answers false.
void run_screen(const ScreenLoop& screen);
// One pass: its steps while still_up answers true.
void run_screen_pass(const ScreenLoop& screen);

// "Hit Any Key": waits for a key pressed from now on, on the one loop, so
// that the link is still judged and polled and the receive pump, the
// workstation files and the network still run meanwhile. Not for receive
// handlers: what they have to say goes in a note.
std::uint8_t wait_for_any_key();
