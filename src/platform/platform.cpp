#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>

#include "platform/backend.h"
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
    int press_column = 1, press_row = 1;
    bool seen = false;  // any report ever arrived
} mouse;

WaitSource wait_sources[kWaitSlots];
unsigned wait_generations[kWaitSlots];

std::function<void()> termination_handler;
bool termination_pending = false;
bool termination_running = false;

std::string console_transcript;
std::string console_notes;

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
        bool left_button = (m.button_bits & ~(32 | 4 | 8 | 16)) == 0;  // modifiers aside
        bool motion = (m.button_bits & 32) != 0;
        if (!left_button || motion) continue;  // hover and drags only move the pointer
        if (m.release) {
            mouse.down = false;
        } else {
            mouse.down = true;
            mouse.latched = true;
            mouse.press_column = m.column;
            mouse.press_row = m.row;
        }
    }
    decoded.clear();
}

// Runs a pending termination request once, from a safe place (a wait).
void serve_termination() {
    if (!termination_pending || termination_running) return;
    termination_running = true;
    if (termination_handler) termination_handler();
    exit_process(0);
}

// Milliseconds until the next wall-clock second starts, so the heartbeat
// fires on time even though loops only wake on input.
int ms_to_next_second() {
    std::int64_t ms = backend().wall_ms() % 1000;
    return static_cast<int>(1000 - ms);
}

}  // namespace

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
    if (!key_queue.empty()) return true;
    if (termination_running) return true;  // prompts during the exit path must not hang
    wait_for_event();
    return !key_queue.empty() || termination_running;
}

std::uint8_t next_key() {
    if (key_queue.empty()) return termination_running ? key::esc : 0;
    std::uint8_t k = key_queue.front();
    key_queue.pop_front();
    return k;
}

std::uint8_t wait_for_key() {
    while (!key_waiting()) {
    }
    return next_key();
}

// ---- Mouse -------------------------------------------------------------

MouseState read_mouse() {
    MouseState state;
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
    return state;
}

bool mouse_present() { return mouse.seen; }

void wait_mouse_release() {
    while (read_mouse().left && !termination_running) wait_for_event();
}

// ---- Input from backends -----------------------------------------------

void deliver_bytes(const std::uint8_t* bytes, std::size_t count) {
    std::int64_t now = backend().monotonic_ms();
    if (count) decoder.feed(bytes, count, now, decoded);
    decoder.tick(now, decoded);
    take_events();
}

void deliver_event(const InputEvent& event) {
    decoded.push_back(event);
    take_events();
}

int decoder_timeout_ms() {
    if (!decoder.pending()) return -1;
    return static_cast<int>(
        std::max<std::int64_t>(0, decoder.pending_deadline() - backend().monotonic_ms()));
}

void reset_input() {
    key_queue.clear();
    decoder = InputDecoder{};
    decoded.clear();
    mouse = {};
    termination_pending = false;
    termination_running = false;
    console_transcript.clear();
    console_notes.clear();
}

// ---- Waiting -----------------------------------------------------------

void wait_for_event(int max_ms) {
    serve_termination();
    Backend& b = backend();
    b.present(con::screen());
    int limit = ms_to_next_second();
    if (max_ms >= 0) limit = std::min(limit, max_ms);
    b.wait(limit);
    serve_termination();
}

void set_wait_source(int slot, WaitSource source) {
    if (slot < 0 || slot >= kWaitSlots) return;
    wait_sources[slot] = std::move(source);
    ++wait_generations[slot];
}

unsigned wait_source_generation(int slot) {
    return slot >= 0 && slot < kWaitSlots ? wait_generations[slot] : 0;
}

const WaitSource& wait_source(int slot) {
    static const WaitSource none;
    if (slot < 0 || slot >= kWaitSlots) return none;
    return wait_sources[slot];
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
    if (ms <= 0) return;
    Backend& b = backend();
    b.present(con::screen());
    b.sleep_ms(ms);
}

// ---- Process -----------------------------------------------------------

void set_termination_handler(std::function<void()> handler) {
    termination_handler = std::move(handler);
}

bool termination_requested() { return termination_pending; }

void request_termination() { termination_pending = true; }

bool terminating() { return termination_running; }

void console_write(std::string_view text) {
    // Standard output's line feed also returns to the first column.
    for (char c : text) {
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

void console_warning(std::string_view line) {
    if (line.empty()) return;
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (line.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

void exit_process(int status) {
    Backend& b = backend();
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
    while (meminfo >> name >> kib >> unit) {
        if (name == "MemAvailable:") return kib * 1024ULL;
    }
    return 0;
}

}  // namespace platform
