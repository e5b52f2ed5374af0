// What the screens use of the platform besides the text screen: the
// keyboard queue, the mouse state, the clock, the wait that keeps every
// loop idle, and the process exit.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "platform/input_decoder.h"

namespace platform {

// ---- Keyboard ----------------------------------------------------------
// True when a key is waiting. When none is, shows the screen and waits
// (in poll) for input, a wait source, the next wall-clock second, or a
// lone Esc's deadline. This is the one place where loops wait.
bool key_waiting();
// The next key code, or 0 when none is waiting; never waits.
std::uint8_t next_key();
// Waits (without spinning) for a key and returns it: the "hit any key" prompts.
std::uint8_t wait_for_key();

// ---- Mouse -------------------------------------------------------------
struct MouseState {
    bool left = false;  // left button down (or a press not yet read)
    int column = 1;     // 1..80
    int row = 1;        // 1..25
};
// The polled state. A press is latched until read once, so a quick click is never lost.
MouseState read_mouse();
// Without a mouse (or with mouse reporting off) reads never report a button.
bool mouse_present();
// Waits without spinning until the left button is up.
void wait_mouse_release();

// ---- Input from backends -----------------------------------------------
// Terminal bytes as they arrive; decoded here.
void deliver_bytes(const std::uint8_t* bytes, std::size_t count);
void deliver_event(const InputEvent& event);
// Time the key decoder needs to be asked again (lone Esc), or -1.
int decoder_timeout_ms();
// Clears the key queue, the mouse state, the decoder, a termination
// request and the console transcript (a fresh start, for tests).
void reset_input();

// ---- Waiting -----------------------------------------------------------
// Shows the screen and waits for anything (input, a wait source, the next
// wall-clock second), and at most max_ms when one is given. An idle
// program therefore wakes only on the second and when something arrives.
void wait_for_event(int max_ms = -1);
// A file descriptor the wait also watches (the serial device), with the
// work to do when it is readable. Registering fd -1 removes the source.
struct WaitSource {
    int fd = -1;
    std::function<void(short revents)> on_ready;
};
void set_wait_source(int slot, WaitSource source);
constexpr int kWaitSlots = 2;
constexpr int kSerialWaitSlot = 0;     // the serial device
constexpr int kDirectoryWaitSlot = 1;  // changes in the current directory
const WaitSource& wait_source(int slot);
// Counts registrations of a slot, so a backend can tell a source registered
// anew from the one it watched, even on the same descriptor number.
unsigned wait_source_generation(int slot);

// ---- Clock -------------------------------------------------------------
std::int64_t now_ms();
std::time_t wall_time();
// The local broken-down time in the user's own time zone.
std::tm local_time(std::time_t t);
// Blocks for ms milliseconds; the screen is shown first, so a progress
// box drawn before a pause is visible during it.
void delay_ms(int ms);
// Shows the screen now, between waits: a progress bar as a long send goes on.
void show_screen();

// ---- Process -----------------------------------------------------------
// SIGHUP and SIGTERM ask the program to end through its normal exit path;
// the request is taken inside the next wait by calling this handler once.
void set_termination_handler(std::function<void()> handler);
bool termination_requested();
void request_termination();  // async-signal-safe part lives in the terminal backend
// True once a termination request is being served: key waits then end at
// once, so "hit any key" prompts cannot hang a process without a terminal.
bool terminating();

// Console lines shown before or after the screens (fatal start-up errors):
// written to the grid and, after the terminal is restored at exit, to stdout.
void console_write(std::string_view text);
// A line for standard error, written at exit once the terminal is restored
// and the console lines are out: what the user can do about a fatal
// start-up error. Empty lines are not kept.
void console_note(std::string_view line);
// A line for standard error now: a warning at start that the program goes
// on after. Written before the screens take the terminal, it stays in the
// shell above them. Empty lines are not written.
void console_warning(std::string_view line);
[[noreturn]] void exit_process(int status);

// Free memory available to the program, in bytes.
unsigned long long free_memory_bytes();

}  // namespace platform
