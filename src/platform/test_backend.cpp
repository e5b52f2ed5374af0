/*
 * Replaces the real terminal with a queue of scripted items and a clock that moves only when told
 * to. The script methods append items, and each wait runs the steps at the front of the queue,
 * then takes one further item and delivers it as input or as passing time. A pause instead
 * delivers the busy items at the front. Running out of script and ending the process are both
 * thrown as exceptions, so they unwind through the program's own loops back to run.
 */
#include "platform/test_backend.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace platform {

TestBackend::TestBackend() {
    // A fixed, known moment: Mon Jan  2 03:04:05 1995 UTC.
    wall_base_ms_ = 789015845LL * 1000;
    set_backend(this);
    reset_input();
    con::reset_screen();
}

TestBackend::~TestBackend() {
    // The backend is unhooked first, before the check below can end the process.
    set_backend(nullptr);
    // Input scripted but never taken means the screen left before the test
    // thought it would: its steps never ran, so it could not have failed.
    if (!script_.empty() && std::uncaught_exceptions() == 0) {
        std::fprintf(stderr, "TestBackend: %zu scripted item(s) were never used\n", script_.size());
        std::abort();
    }
}

TestBackend& TestBackend::key(std::uint8_t code) {
    Item item{Item::Kind::event, {}, {}, 0, {}};
    item.event.kind = InputEvent::Kind::key;
    item.event.key = code;
    return push(std::move(item));
}

TestBackend& TestBackend::keys(std::string_view characters) {
    // Each character becomes an item of its own, so the program needs one wait per character.
    for (char c : characters) key(static_cast<std::uint8_t>(c));
    return *this;
}

// The bytes are copied into the item, so the caller's text need not outlive the call.
TestBackend& TestBackend::raw(std::string_view terminal_bytes) {
    return push(Item{Item::Kind::raw, {}, std::string(terminal_bytes), 0, {}});
}

TestBackend& TestBackend::push_mouse(int column, int row, int bits, bool release) {
    Item item{Item::Kind::event, {}, {}, 0, {}};
    item.event.kind = InputEvent::Kind::mouse;
    item.event.mouse = MouseReport{bits, column, row, release};
    return push(std::move(item));
}

TestBackend& TestBackend::press(int column, int row) { return push_mouse(column, row, 0, false); }
TestBackend& TestBackend::release(int column, int row) { return push_mouse(column, row, 0, true); }
TestBackend& TestBackend::click(int column, int row) { return press(column, row).release(column, row); }
TestBackend& TestBackend::hover(int column, int row) { return push_mouse(column, row, 35, false); }

TestBackend& TestBackend::wheel(int column, int row, int notches) {
    // The sign picks the direction and the size the number of events: -2 queues two events with
    // bits 64, and 0 queues none.
    for (int k = 0; k < (notches < 0 ? -notches : notches); ++k) push_mouse(column, row, notches < 0 ? 64 : 65, false);
    return *this;
}

TestBackend& TestBackend::idle(int ms) {
    return push(Item{Item::Kind::idle, {}, {}, ms, {}});
}

TestBackend& TestBackend::busy_key(std::uint8_t code) {
    Item item{Item::Kind::busy, {}, {}, 0, {}};
    item.event.kind = InputEvent::Kind::key;
    item.event.key = code;
    return push(std::move(item));
}

TestBackend& TestBackend::busy_click(int column, int row) {
    // Press and release are separate items, but they stand side by side, so one pause delivers
    // both.
    for (bool release : {false, true}) {
        Item item{Item::Kind::busy, {}, {}, 0, {}};
        item.event.kind = InputEvent::Kind::mouse;
        item.event.mouse = MouseReport{0, column, row, release};
        push(std::move(item));
    }
    return *this;
}

TestBackend& TestBackend::then(std::function<void()> step) {
    return push(Item{Item::Kind::step, {}, {}, 0, std::move(step)});
}

// What a step scripts comes right after it, before the rest of the script.
TestBackend& TestBackend::push(Item item) {
    (in_step_ ? staged_ : script_).push_back(std::move(item));
    return *this;
}

// A body that returns normally also gives -1. Other exceptions, such as a failed check thrown by a
// step, pass through to the test.
int TestBackend::run(const std::function<void()>& body) {
    try {
        body();
    } catch (const ScriptEnded&) {
        return -1;
    } catch (const ProcessExited& exited) {
        return exited.status;
    }
    return -1;
}

// The elapsed time is taken off so that wall_ms gives exactly t now: with now_ms_ at 5000 and t =
// 100, the base is 95000 and the sum 100000.
void TestBackend::set_wall_time(std::time_t t) { wall_base_ms_ = static_cast<std::int64_t>(t) * 1000 - now_ms_; }

void TestBackend::advance(int ms) { now_ms_ += ms; }

std::int64_t TestBackend::wall_ms() { return wall_base_ms_ + now_ms_; }

void TestBackend::present(const con::Screen&) {
    ++presents_;
    if (on_present) on_present();
}

void TestBackend::wait(int timeout_ms) {
    ++waits_;
    // Steps run when the program waits with no input scripted before them.
    while (!script_.empty() && script_.front().kind == Item::Kind::step) {
        // The step leaves the queue before it runs, so one that throws is not counted as unused.
        auto step = std::move(script_.front().step);
        script_.pop_front();
        in_step_ = true;
        try {
            step();
        } catch (...) {
            // Without this, whatever the test scripts after a failed step would land in staged_.
            in_step_ = false;
            throw;
        }
        in_step_ = false;
        // A step that adds key a before a waiting key b leaves a, b. If the step added another
        // step first, the loop runs that one in this same wait.
        script_.insert(script_.begin(), staged_.begin(), staged_.end());
        staged_.clear();
    }
    if (script_.empty()) throw ScriptEnded{};

    Item item = std::move(script_.front());
    script_.pop_front();
    switch (item.kind) {
        case Item::Kind::event:
            // Delivered input costs one millisecond, so the clock moves on between two events.
            now_ms_ += 1;
            deliver_event(item.event);
            break;
        case Item::Kind::raw:
            now_ms_ += 1;
            deliver_bytes(reinterpret_cast<const std::uint8_t*>(item.bytes.data()), item.bytes.size());
            break;
        case Item::Kind::idle: {
            // Time passes in steps no longer than the program's own wait,
            // so a heartbeat sees every second.
            int step = std::max(1, timeout_ms);
            // With 2500 ms of idling and a timeout of 1000, three waits pass 1000, 1000 and 500.
            // The lower bound of 1 keeps a zero timeout from stalling the clock.
            if (item.ms > step) {
                item.ms -= step;
                now_ms_ += step;
                script_.push_front(std::move(item));
            } else {
                now_ms_ += item.ms;
            }
            deliver_bytes(nullptr, 0);
            break;
        }
        // The loop above has already taken the steps at the front, so none arrives here.
        case Item::Kind::step:
            break;
        case Item::Kind::busy:
            std::fprintf(stderr, "TestBackend: input scripted for a pause, but the program waited first\n");
            std::abort();
    }
}

// The clock moves first, so busy input arrives with the pause already over. Delivery stops at the
// first item of another kind, which stays for the next wait.
void TestBackend::sleep_ms(int ms) {
    now_ms_ += ms;
    slept_ms_ += ms;
    while (!script_.empty() && script_.front().kind == Item::Kind::busy) {
        deliver_event(script_.front().event);
        script_.pop_front();
    }
}

void TestBackend::exit_process(int status) { throw ProcessExited{status}; }

std::string screen_row(int y) { return screen_text(1, y, con::kColumns); }

std::string screen_text(int x, int y, int count) {
    std::string text;
    const con::Screen& s = con::screen();
    // Cells past the last column are left out, so the text can be shorter than count: from column
    // 79, a count of 5 gives two characters.
    for (int i = 0; i < count && x + i <= con::kColumns; ++i) text.push_back(static_cast<char>(s.at(x + i, y).ch));
    return text;
}

int fg_at(int x, int y) { return con::fg_of(con::screen().at(x, y).attr); }
int bg_at(int x, int y) { return con::bg_of(con::screen().at(x, y).attr); }

}  // namespace platform
