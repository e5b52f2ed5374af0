// What the screens use of the platform besides the text screen: the
// keyboard queue, the mouse state, the clock, the wait that keeps every
// loop idle, and the process exit.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// ---- Keyboard ----------------------------------------------------------
// True when a key is waiting. When none is, shows the screen and waits
// (in poll) for input, a wait source, the next wall-clock second, or a
// lone Esc's deadline. This is the one place where loops wait.
bool key_waiting();
// The next key code, or 0 when none is waiting; never waits.
std::uint8_t next_key();
// Waits (without spinning) for a key and returns it: the "hit any key"
// prompts. Keys typed before the prompt appeared do not answer it.
std::uint8_t wait_for_key();

// ---- Late input -------------------------------------------------------------
// Keys and presses that arrive while the program is busy (a send behind a
// progress box, a pause, a box that shows itself for a second) were typed at
// a screen that was not listening: they must not act on what comes after.
// Every pause (delay_ms) marks the input as stale, and the next read of a
// key or of the mouse first drops everything that arrived up to then, the
// terminal's unread bytes included. A wait that reads keys itself (an Esc
// that aborts) reads them as they come and is not affected.
void discard_pending_input();
// A box that shows a result calls this as it appears, so that only a key
// pressed after it appeared can dismiss it. Without a keyboard (headless)
// the box is dismissed at once: one key is queued for it.
void result_box_appears();
// Headless: no key is ever typed, so nothing may wait for one.
void set_keyboard_absent(bool absent);
bool keyboard_absent();
// Runs whenever a key is read or a new press of the left button is reported:
// what the screen kit shows "until the next key" goes away here, before the
// key acts.
void set_input_observer(std::function<void()> observer);

// ---- Mouse -------------------------------------------------------------
struct MouseState {
    bool left = false;  // left button down (or a press not yet read)
    int column = 1;     // 1..80
    int row = 1;        // 1..25
    int wheel = 0;      // wheel notches since the last read: negative up (away), positive down
};
// The polled state. A press is latched until read once, so a quick click is never lost.
MouseState read_mouse();
// Without a mouse (or with mouse reporting off) reads never report a button.
bool mouse_present();
// Waits without spinning until the left button is up.
void wait_mouse_release();

// ---- Input ----------------------------------------------------------------
// Clears the key queue, the mouse state, the decoder, a termination
// request and the console transcript (a fresh start, for tests).
void reset_input();

// ---- Waiting -----------------------------------------------------------
// Shows the screen and waits for anything (input, a wait source, the next
// wall-clock second), and at most max_ms when one is given. An idle
// program therefore wakes only on the second and when something arrives.
void wait_for_event(int max_ms = -1);
// A file descriptor the wait also watches (the serial device, the current
// directory, the network's listening sockets and clients), with the work
// to do when it is ready. Registering a source without a handler frees
// its slot.
struct WaitSource {
    int fd = -1;  // -1: none (a source may be a deadline only)
    std::function<void(short revents)> on_ready;
    bool want_output = false;  // also ready when fd can take output (POLLOUT)
    // A now_ms() time by which the wait ends and on_ready(0) runs; -1 for
    // none. Cleared before the handler runs: a deadline fires once.
    std::int64_t deadline_ms = -1;
    // Also served while a pause blocks the program (a bulk send's gaps),
    // for sources that never touch the line or the screen.
    bool serve_in_pauses = false;
};
void set_wait_source(int slot, WaitSource source);
// The next waits end by this moment of the steady clock (now_ms) at the
// latest, so that something due then (a message's time running out) is done
// on time. The earliest of the moments asked for counts; once it has passed
// it is forgotten, and whoever still needs a wake-up asks again.
void wake_at(std::int64_t when_ms);
constexpr int kWaitSlots = 80;
constexpr int kSerialWaitSlot = 0;     // the serial device
constexpr int kDirectoryWaitSlot = 1;  // changes in the current directory
constexpr int kFirstFreeWaitSlot = 2;  // from here on, slots are handed out
// Registers a source in a free slot: the slot, or -1 when none is left.
int add_wait_source(WaitSource source);
// Moves a source's deadline without registering it anew (-1: none).
void set_wait_deadline(int slot, std::int64_t deadline_ms);
const WaitSource& wait_source(int slot);

// ---- Clock -------------------------------------------------------------
std::int64_t now_ms();
std::time_t wall_time();
// The local broken-down time in the user's own time zone.
std::tm local_time(std::time_t t);
// Blocks for ms milliseconds; the screen is shown first, so a progress
// box drawn before a pause is visible during it. A termination request
// cuts the pause short and is served at once.
void delay_ms(int ms);
// Shows the screen now, between waits: a progress bar as a long send goes on.
void show_screen();

// ---- Terminal ------------------------------------------------------------
// The title of the terminal's window (xterm, tmux, screen), where it has one.
void set_window_title(std::string_view title);
// One audible bell.
void ring_bell();

// ---- Process -----------------------------------------------------------
// SIGHUP and SIGTERM ask the program to end through its normal exit path;
// the request is taken inside the next wait by calling this handler once.
void set_termination_handler(std::function<void()> handler);
// True from the moment SIGHUP or SIGTERM arrives (or the terminal is
// lost), even before a wait has taken the request: anything that blocks
// for a while (draining the line, waiting for a command) gives up on it,
// so the exit path runs within a second in every state.
bool termination_requested();
void request_termination();
// True once a termination request is being served: key waits then end at
// once, so "hit any key" prompts cannot hang a process without a terminal.
bool terminating();
// Headless, SIGHUP asks for the configuration to be read again: true once
// for each such request (several before one look count once).
bool take_reload_request();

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
// Where such warnings go instead (headless: the log, with its priority).
void set_warning_sink(std::function<void(std::string_view line)> sink);
[[noreturn]] void exit_process(int status);

// Free memory available to the program, in bytes.
unsigned long long free_memory_bytes();

}  // namespace platform
