/*
 * Keeps the input queue, mouse state, timers, watched descriptors and console text that the
 * screens share, on top of one installed backend. Bytes enter through deliver_bytes, pass the
 * decoder into `decoded`, and take_events sorts them into key_queue and mouse, which next_key and
 * read_mouse empty. Loops block in wait_for_event, which shows the screen, waits in the backend up
 * to the nearest limit and serves a termination request before and after. All of this is
 * file-level state without locks, and set_backend must come before anything that calls backend().
 */
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>

#include "platform/backend.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace platform {
namespace {

Backend* current_backend = nullptr;

std::deque<std::uint8_t> key_queue;
InputDecoder decoder;
std::vector<InputEvent> decoded;  // reused, so decoding allocates nothing per byte

// The mouse as the program polls it.
struct {
    bool down = false;
    bool latched = false;  // a press not read yet
    int column = 1, row = 1;
    // Where the last left press landed, kept apart from column and row because the pointer may
    // have moved on before a latched click is read.
    int press_column = 1, press_row = 1;
    bool seen = false;  // any report ever arrived
    bool ignore_until_release = false;  // a press made while the program was busy
    int wheel = 0;      // notches not read yet
} mouse;

// SGR reports the wheel as buttons 64 (up) and 65 (down); 66 and 67 are the
// sideways wheel, which no screen uses.
constexpr int kWheelBit = 64;
// Shift, meta and control in an SGR report. They are masked off before buttons are compared, so a
// wheel-up with control, 64 + 16 = 80, still counts as 64.
constexpr int kModifierBits = 4 | 8 | 16;
constexpr int kWheelNotchLimit = 1000;  // a flood of reports cannot overflow the count

// Set by every pause: what arrives before the next read was typed at a busy screen.
bool input_stale = false;
std::function<void()> input_observer;
std::int64_t wake_deadline = -1;  // the earliest wake-up asked for, or -1

WaitSource wait_sources[kWaitSlots];
// Raised on every registration in the slot, so a holder of an older number can tell that the
// source was replaced even when the descriptor number is the same.
unsigned wait_generations[kWaitSlots];

std::function<void()> termination_handler;
bool termination_pending = false;
// A signal handler may portably write only a flag of this type, so the signal path has its own
// flag beside termination_pending.
volatile std::sig_atomic_t termination_signalled = 0;
// Once set it stays set until reset_input: key waits return at once and an empty queue reads as
// Esc.
bool termination_running = false;
bool reload_pending = false;
bool no_keyboard = false;

std::string console_transcript;
std::string console_notes;
std::function<void(std::string_view)> warning_sink;

// Empties `decoded` into the key queue and the mouse state, in order of arrival. Clearing the
// vector at the end keeps its capacity for the next batch.
void take_events() {
    for (const InputEvent& e : decoded) {
        if (e.kind == InputEvent::Kind::key) {
            key_queue.push_back(e.key);
            continue;
        }
        const MouseReport& m = e.mouse;
        mouse.seen = true;
        mouse.column = m.column;
        mouse.row = m.row;
        const int button = m.button_bits & ~kModifierBits;
        if (button == kWheelBit || button == kWheelBit + 1) {
            // Only the press form counts, so a release report adds no second notch. Up subtracts
            // and down adds: three up and one down leave -2.
            if (!m.release) mouse.wheel = std::clamp(mouse.wheel + (button == kWheelBit ? -1 : 1),
                                                     -kWheelNotchLimit, kWheelNotchLimit);
            continue;
        }
        // Bit 32 is masked too, so a left drag (32) still gives 0 here and is told apart by
        // `motion`. A right press (2) or a move with no button held (35, leaving 3) is not the
        // left button.
        bool left_button = (m.button_bits & ~(32 | kModifierBits)) == 0;  // modifiers aside
        bool motion = (m.button_bits & 32) != 0;
        if (!left_button || motion) continue;  // hover and drags only move the pointer
        if (m.release) {
            // `latched` stays set, so a click that ends before the next read is still reported.
            // Lifting the ignore flag lets the next press count again.
            mouse.down = false;
            mouse.ignore_until_release = false;
        } else {
            mouse.down = true;
            mouse.latched = true;
            mouse.press_column = m.column;
            mouse.press_row = m.row;
        }
    }
    decoded.clear();
}

void drop_stale_input() {
    if (input_stale) discard_pending_input();
}

void notify_input() {
    if (input_observer) input_observer();
}

// Runs a pending termination request once, from a safe place (a wait).
void serve_termination() {
    // The running flag keeps a wait made inside the handler from starting the exit a second time.
    // exit_process does not return, so the caller of the wait never resumes.
    if (!termination_requested() || termination_running) return;
    termination_running = true;
    if (termination_handler) termination_handler();
    exit_process(0);
}

// Milliseconds until the next wall-clock second starts, so the heartbeat
// fires on time even though loops only wake on input.
int ms_to_next_second() {
    // At 250 ms past the second this gives 750. Exactly on the second it gives 1000, never 0, so
    // an idle loop cannot spin.
    std::int64_t ms = backend().wall_ms() % 1000;
    return static_cast<int>(1000 - ms);
}

}  // namespace

// Aborts instead of returning null, so callers use the reference unchecked. Code that may run with
// no backend tests current_backend itself, as discard_pending_input does.
Backend& backend() {
    if (!current_backend) {
        std::fputs("tmrterm: no platform backend installed\n", stderr);
        std::abort();
    }
    return *current_backend;
}

void set_backend(Backend* b) { current_backend = b; }

Backend* installed_backend() { return current_backend; }

// ---- Keyboard ----------------------------------------------------------

bool key_waiting() {
    drop_stale_input();
    if (!key_queue.empty()) return true;
    if (termination_running) return true;  // prompts during the exit path must not hang
    // Waits once only. The wait may end on the second or for a wait source with no key typed, so
    // false means "not yet" and callers loop.
    wait_for_event();
    return !key_queue.empty() || termination_running;
}

std::uint8_t next_key() {
    drop_stale_input();
    // 0 is also the code of key::ctrl_tab, so a caller that must tell the two apart asks
    // key_waiting first.
    if (key_queue.empty()) return termination_running ? key::esc : 0;
    std::uint8_t k = key_queue.front();
    key_queue.pop_front();
    notify_input();
    return k;
}

std::uint8_t wait_for_key() {
    // Drops keys typed earlier and, without a keyboard, queues an Enter, so the loop below ends at
    // once in that case.
    result_box_appears();
    while (!key_waiting()) {
    }
    return next_key();
}

// ---- Mouse -------------------------------------------------------------

MouseState read_mouse() {
    drop_stale_input();
    MouseState state;
    if (mouse.ignore_until_release) {
        // Held down since the program was busy: it is not a press for what came after.
        state.column = mouse.column;
        state.row = mouse.row;
        return state;
    }
    // Must come before the latch is cleared below: the observer runs once per press, not on every
    // read while the button is held.
    if (mouse.latched) notify_input();
    if (mouse.latched && !mouse.down) {
        // Pressed and released between two reads: report the press once.
        state.left = true;
        state.column = mouse.press_column;
        state.row = mouse.press_row;
    } else {
        state.left = mouse.down;
        state.column = mouse.column;
        state.row = mouse.row;
    }
    mouse.latched = false;
    state.wheel = mouse.wheel;
    mouse.wheel = 0;
    return state;
}

bool mouse_present() { return mouse.seen; }

// The first read uses up the latch, so a click that is already over costs at most one wait before
// the loop ends.
void wait_mouse_release() {
    while (read_mouse().left && !termination_running) wait_for_event();
}

// ---- Late input ---------------------------------------------------------

void discard_pending_input() {
    input_stale = false;
    // Comes before the clears below, so anything delivered while draining is dropped with the
    // rest.
    if (current_backend) current_backend->drain_input();
    key_queue.clear();
    decoder = InputDecoder{};  // half a key sequence goes too
    decoded.clear();
    mouse.latched = false;
    // A button still held now belongs to the old screen; read_mouse reports it as up until its
    // release arrives.
    mouse.ignore_until_release = mouse.down;
}

void result_box_appears() {
    discard_pending_input();
    // Queued after the discard, which would otherwise remove it.
    if (no_keyboard) key_queue.push_back(key::enter);
}

void set_keyboard_absent(bool absent) { no_keyboard = absent; }

bool keyboard_absent() { return no_keyboard; }

void set_input_observer(std::function<void()> observer) { input_observer = std::move(observer); }

// ---- Input from backends -----------------------------------------------

void deliver_bytes(const std::uint8_t* bytes, std::size_t count) {
    // A call with count 0 only ticks the decoder, which lets a lone Esc become a key once its time
    // is up.
    std::int64_t now = backend().monotonic_ms();
    if (count) decoder.feed(bytes, count, now, decoded);
    decoder.tick(now, decoded);
    take_events();
}

// Takes the same route as decoded bytes, so the latch, wheel and modifier rules hold for these
// events too.
void deliver_event(const InputEvent& event) {
    decoded.push_back(event);
    take_events();
}

int decoder_timeout_ms() {
    // -1 means no limit. With a deadline of 1025 the result is 15 at time 1010 and 0 at 1030,
    // never negative.
    if (!decoder.pending()) return -1;
    return static_cast<int>(
        std::max<std::int64_t>(0, decoder.pending_deadline() - backend().monotonic_ms()));
}

// The backend, wait sources, handlers, observer, warning sink and the keyboard-absent setting
// survive a reset.
void reset_input() {
    key_queue.clear();
    decoder = InputDecoder{};
    decoded.clear();
    mouse = {};
    input_stale = false;
    wake_deadline = -1;
    termination_pending = false;
    termination_signalled = 0;
    termination_running = false;
    reload_pending = false;
    console_transcript.clear();
    console_notes.clear();
}

// ---- Waiting -----------------------------------------------------------

void wait_for_event(int max_ms) {
    // Served before blocking, so a request already made does not sit through another wait.
    serve_termination();
    Backend& b = backend();
    b.present(con::screen());
    // The smallest limit wins: 750 ms to the next second, a max_ms of 500 and a wake-up 200 ms
    // away give 200. The result never exceeds 1000, so the narrowing cast below loses nothing.
    int limit = ms_to_next_second();
    if (max_ms >= 0) limit = std::min(limit, max_ms);
    if (wake_deadline >= 0) {
        std::int64_t left = wake_deadline - b.monotonic_ms();
        if (left > 0) limit = static_cast<int>(std::min<std::int64_t>(limit, left));
        else wake_deadline = -1;
    }
    b.wait(limit);
    if (wake_deadline >= 0 && b.monotonic_ms() >= wake_deadline) wake_deadline = -1;
    serve_termination();
}

void wake_at(std::int64_t when_ms) {
    if (wake_deadline < 0 || when_ms < wake_deadline) wake_deadline = when_ms;
}

void set_wait_source(int slot, WaitSource source) {
    if (slot < 0 || slot >= kWaitSlots) return;
    wait_sources[slot] = std::move(source);
    ++wait_generations[slot];
}

int add_wait_source(WaitSource source) {
    for (int slot = kFirstFreeWaitSlot; slot < kWaitSlots; ++slot) {
        // A slot counts as free when it has no handler, whatever its descriptor or deadline.
        if (wait_sources[slot].on_ready) continue;
        set_wait_source(slot, std::move(source));
        return slot;
    }
    return -1;
}

// Leaves the generation alone, since the descriptor and handler stay the same.
void set_wait_deadline(int slot, std::int64_t deadline_ms) {
    if (slot >= 0 && slot < kWaitSlots) wait_sources[slot].deadline_ms = deadline_ms;
}

unsigned wait_source_generation(int slot) {
    return slot >= 0 && slot < kWaitSlots ? wait_generations[slot] : 0;
}

const WaitSource& wait_source(int slot) {
    // Static, so the reference returned for a bad slot stays valid; it has no descriptor and no
    // handler.
    static const WaitSource none;
    if (slot < 0 || slot >= kWaitSlots) return none;
    return wait_sources[slot];
}

short wait_source_events(int slot) {
    const WaitSource& source = wait_source(slot);
    if (source.fd < 0) return 0;
    return static_cast<short>(POLLIN | (source.want_output ? POLLOUT : 0));
}

int wait_deadline_ms(bool pause_sources_only) {
    std::int64_t earliest = -1;
    for (const WaitSource& source : wait_sources) {
        // A deadline without a handler is skipped here as in serve_wait_deadlines; counted, it
        // would never be served and would hold the wait at 0.
        if (source.deadline_ms < 0 || !source.on_ready) continue;
        if (pause_sources_only && !source.serve_in_pauses) continue;
        if (earliest < 0 || source.deadline_ms < earliest) earliest = source.deadline_ms;
    }
    if (earliest < 0) return -1;
    // Deadlines of 5000 and 3000 at time 2900 give 100, and an overdue one gives 0. The upper
    // bound keeps the value within int.
    return static_cast<int>(std::clamp<std::int64_t>(earliest - backend().monotonic_ms(), 0, 1 << 30));
}

void serve_wait_deadlines(bool pause_sources_only) {
    std::int64_t now = backend().monotonic_ms();
    for (int slot = 0; slot < kWaitSlots; ++slot) {
        WaitSource& source = wait_sources[slot];
        if (source.deadline_ms < 0 || source.deadline_ms > now || !source.on_ready) continue;
        if (pause_sources_only && !source.serve_in_pauses) continue;
        // Cleared first, so a new deadline set by the handler survives the call.
        source.deadline_ms = -1;
        auto on_ready = source.on_ready;  // the handler may replace its own source
        on_ready(0);
    }
}

void serve_pause_sources(int ms) {
    Backend& b = backend();
    // Fixed once, so time spent in handlers counts against the pause instead of lengthening it.
    const std::int64_t end = b.monotonic_ms() + ms;
    // SIGTERM or SIGHUP ends the pause at once (its signal ends the poll).
    for (std::int64_t left = ms; left > 0 && !termination_requested(); left = end - b.monotonic_ms()) {
        pollfd fds[kWaitSlots];
        int slot_of[kWaitSlots];
        nfds_t count = 0;
        for (int slot = 0; slot < kWaitSlots; ++slot) {
            const WaitSource& source = wait_sources[slot];
            if (!source.serve_in_pauses || !source.on_ready || source.fd < 0) continue;
            // fds holds only the eligible sources, packed together, so its index is not the slot
            // number.
            slot_of[count] = slot;
            fds[count++] = {source.fd, wait_source_events(slot), 0};
        }
        int limit = static_cast<int>(left);
        int deadline = wait_deadline_ms(true);
        if (deadline >= 0 && deadline < limit) limit = deadline;
        int ready = ::poll(fds, count, limit);
        // An interrupted poll falls through: no descriptor is served, due deadlines are, and the
        // loop condition then sees a termination signal.
        if (ready < 0 && errno != EINTR) {
            b.sleep_ms(static_cast<int>(std::min<std::int64_t>(left, 10)));  // never spin on a failing poll
            continue;
        }
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            if (!fds[i].revents) continue;
            const WaitSource& source = wait_sources[slot_of[i]];
            if (source.fd != fds[i].fd || !source.on_ready) continue;  // replaced by an earlier handler
            auto on_ready = source.on_ready;
            on_ready(fds[i].revents);
        }
        // Runs after a timeout as well, since poll may have ended only because a deadline came
        // due.
        serve_wait_deadlines(true);
    }
}

bool pause_sources_present() {
    for (const WaitSource& source : wait_sources)
        if (source.serve_in_pauses && source.on_ready) return true;
    return false;
}

// ---- Clock -------------------------------------------------------------

std::int64_t now_ms() { return backend().monotonic_ms(); }

std::time_t wall_time() { return static_cast<std::time_t>(backend().wall_ms() / 1000); }

std::tm local_time(std::time_t t) {
    std::tm out{};
    localtime_r(&t, &out);  // honours TZ: the user's own zone
    return out;
}

void show_screen() { backend().present(con::screen()); }

void delay_ms(int ms) {
    // Returns before the input is marked stale, so a zero delay drops no keys.
    if (ms <= 0) return;
    Backend& b = backend();
    b.present(con::screen());
    b.pause(ms);
    // Set after the pause, so the next read also drops what was typed during it.
    input_stale = true;
    serve_termination();
}

// ---- Terminal ------------------------------------------------------------

void set_window_title(std::string_view title) { backend().set_title(title); }

void ring_bell() { backend().bell(); }

// ---- Process -----------------------------------------------------------

void set_termination_handler(std::function<void()> handler) {
    termination_handler = std::move(handler);
}

bool termination_requested() { return termination_pending || termination_signalled != 0; }

void note_termination_signal() { termination_signalled = 1; }

void request_termination() { termination_pending = true; }

void note_reload_request() { reload_pending = true; }

bool take_reload_request() {
    const bool pending = reload_pending;
    reload_pending = false;
    return pending;
}

bool terminating() { return termination_running; }

void console_write(std::string_view text) {
    // Standard output's line feed also returns to the first column.
    for (char c : text) {
        // The carriage return goes to the grid only; the transcript keeps the text as given.
        if (c == '\n') con::write_stream("\r");
        con::write_stream(std::string_view(&c, 1));
    }
    console_transcript.append(text);
}

void console_note(std::string_view line) {
    if (line.empty()) return;
    console_notes.append(line);
    if (console_notes.back() != '\n') console_notes.push_back('\n');
}

void set_warning_sink(std::function<void(std::string_view line)> sink) { warning_sink = std::move(sink); }

void console_warning(std::string_view line) {
    if (line.empty()) return;
    if (warning_sink) {
        // The sink gets the line without its line feed, while standard error below gets exactly
        // one.
        warning_sink(line.back() == '\n' ? line.substr(0, line.size() - 1) : line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (line.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

void exit_process(int status) {
    Backend& b = backend();
    // Must come before the output below, so the text lands on the restored terminal.
    b.restore_terminal();
    if (!console_transcript.empty()) {
        // Fatal messages stay readable in the shell after the screen is gone.
        std::string text;
        for (char c : console_transcript)
            if (c != '\r') text.push_back(c);
        if (!text.empty() && text.back() != '\n') text.push_back('\n');
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        console_transcript.clear();
    }
    if (!console_notes.empty()) {
        std::fputs(console_notes.c_str(), stderr);
        std::fflush(stderr);
        console_notes.clear();
    }
    b.exit_process(status);
    std::abort();  // a backend's exit never returns
}

unsigned long long free_memory_bytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    unsigned long long kib = 0;
    std::string unit;
    // Reads lines as name, number and unit, so 2048 kB gives 2097152 bytes. Ends with 0 when the
    // file cannot be opened or a line does not fit that form before the entry is found.
    while (meminfo >> name >> kib >> unit) {
        if (name == "MemAvailable:") return kib * 1024ULL;
    }
    return 0;
}

}  // namespace platform
