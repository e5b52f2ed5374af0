// A backend for tests: scripted keys and mouse, a fake clock, the grid
// readable directly, and a way to run a real screen loop step by step.
//
// Each time the program waits, the backend hands it the next scripted
// input. When the script is empty the next step runs (it may assert on the
// grid and script more input); when no step is left, the run unwinds back
// to the test by throwing ScriptEnded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/input_decoder.h"

namespace platform {

struct ScriptEnded {};
struct ProcessExited {
    int status;
};

class TestBackend : public Backend {
public:
    TestBackend();
    ~TestBackend() override;

    // ---- Script ----
    TestBackend& key(std::uint8_t code);
    TestBackend& keys(std::string_view characters);  // one key per character
    TestBackend& raw(std::string_view terminal_bytes);  // through the decoder
    TestBackend& press(int column, int row);    // left button down
    TestBackend& release(int column, int row);  // left button up
    TestBackend& click(int column, int row);    // press, then release
    TestBackend& hover(int column, int row);    // motion without a button
    // Wheel notches at a cell: negative up (away from the user), positive down.
    TestBackend& wheel(int column, int row, int notches);
    TestBackend& idle(int ms);  // time passes with no input
    // Input that arrives while the program is busy: delivered during its next
    // pause (a send's wait between frames, a box shown for a second) instead
    // of at its next wait. A wait that comes first is a fault of the test.
    TestBackend& busy_key(std::uint8_t code);
    TestBackend& busy_click(int column, int row);
    TestBackend& then(std::function<void()> step);

    // Runs body (a screen function, or main's loop) until the script and its
    // steps are done, or the program ends the process. Returns the exit
    // status, or -1 when the script ran out.
    int run(const std::function<void()>& body);

    // ---- Fake clock ----
    void set_wall_time(std::time_t t);
    void advance(int ms);

    // Runs whenever the program shows the screen: before every wait, and
    // before every pause, so a test sees what a pause leaves up.
    std::function<void()> on_present;

    // ---- What the program did ----
    int presents() const { return presents_; }
    int waits() const { return waits_; }
    int slept_ms() const { return slept_ms_; }
    const std::vector<std::string>& titles() const { return titles_; }
    int bells() const { return bells_; }

    // ---- Backend ----
    void present(const con::Screen& screen) override;
    void wait(int timeout_ms) override;
    std::int64_t monotonic_ms() override { return now_ms_; }
    std::int64_t wall_ms() override;
    void sleep_ms(int ms) override;
    void restore_terminal() override {}
    [[noreturn]] void exit_process(int status) override;
    void set_title(std::string_view title) override { titles_.emplace_back(title); }
    void bell() override { ++bells_; }

private:
    struct Item {
        enum class Kind { event, raw, idle, step, busy } kind;
        InputEvent event;
        std::string bytes;
        int ms = 0;
        std::function<void()> step;
    };
    TestBackend& push_mouse(int column, int row, int bits, bool release);
    TestBackend& push(Item item);

    std::deque<Item> script_;
    std::deque<Item> staged_;
    bool in_step_ = false;
    std::int64_t now_ms_ = 0;
    std::int64_t wall_base_ms_ = 0;
    int presents_ = 0;
    int waits_ = 0;
    int slept_ms_ = 0;
    std::vector<std::string> titles_;
    int bells_ = 0;
};

// Text of row y (1-based), 80 characters, each cell's byte as a char.
std::string screen_row(int y);
// Text of the cells from (x, y) on, count cells.
std::string screen_text(int x, int y, int count);
// Foreground and background of one cell.
int fg_at(int x, int y);
int bg_at(int x, int y);

}  // namespace platform
