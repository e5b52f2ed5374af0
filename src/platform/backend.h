// The seam between the program and what it runs on. The terminal backend
// drives a real terminal (ncursesw output, raw input, poll()); the test
// backend scripts input, fakes the clock and lets tests read the grid.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

#include "platform/screen.h"

namespace platform {

class Backend {
public:
    virtual ~Backend() = default;

    // Makes the terminal show the grid (only what changed since the last call).
    virtual void present(const con::Screen& screen) = 0;
    // Waits at most timeout_ms for input or a wait source, handing what
    // arrives to the input queue (deliver_bytes / deliver_event). Returns
    // early as soon as anything arrives.
    virtual void wait(int timeout_ms) = 0;
    // Hands the input that has already arrived (bytes the terminal holds,
    // unread) to the input queue without waiting, so that it can be dropped.
    virtual void drain_input() {}
    // The window's title, where the terminal has one; a bell.
    virtual void set_title(std::string_view) {}
    virtual void bell() {}
    // Milliseconds of a steady clock.
    virtual std::int64_t monotonic_ms() = 0;
    // Milliseconds since the epoch, for the wall clock.
    virtual std::int64_t wall_ms() = 0;
    // Blocks for ms milliseconds (nothing is read meanwhile).
    virtual void sleep_ms(int ms) = 0;
    // A pause of the program (a gap between frames): ms milliseconds in
    // which only the wait sources served in pauses are served.
    virtual void pause(int ms) { sleep_ms(ms); }
    // Puts the terminal back as it was found. Safe to call more than once.
    virtual void restore_terminal() = 0;
    // Ends the process; the terminal is restored first.
    [[noreturn]] virtual void exit_process(int status) = 0;
};

// The backend in use; the program installs one at start, tests their own.
Backend& backend();
void set_backend(Backend* backend);
// The backend in use, or nullptr before one is installed.
Backend* installed_backend();

}  // namespace platform
