// Pure decoder of the bytes a terminal sends into PC key codes and mouse
// reports. It is fed bytes with the time they arrived, so tests and the
// fuzzer drive it without a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// PC key codes: the character code, or 128 + the PC scan code for keys
// whose character code is 0 (kept in 8 bits, so Ctrl+PgUp is 4).
namespace key {
constexpr std::uint8_t ctrl_tab = 0;  // also Ctrl+Space
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t tab = 9;
constexpr std::uint8_t enter = 13;
constexpr std::uint8_t esc = 27;
constexpr std::uint8_t ctrl_pgup = 4;     // 128 + 0x84, kept in 8 bits
constexpr std::uint8_t shift_tab = 0x8F;  // 128 + 0x0F
constexpr std::uint8_t f1 = 0xBB, f2 = 0xBC, f3 = 0xBD, f4 = 0xBE, f5 = 0xBF;
constexpr std::uint8_t f6 = 0xC0, f7 = 0xC1, f8 = 0xC2, f9 = 0xC3, f10 = 0xC4;
constexpr std::uint8_t home = 0xC7, up = 0xC8, pgup = 0xC9;
constexpr std::uint8_t left = 0xCB, right = 0xCD;
constexpr std::uint8_t end = 0xCF, down = 0xD0, pgdn = 0xD1;
constexpr std::uint8_t ins = 0xD2, del = 0xD3;
constexpr std::uint8_t ctrl_left = 0xF3, ctrl_right = 0xF4;
constexpr std::uint8_t ctrl_end = 0xF5, ctrl_pgdn = 0xF6, ctrl_home = 0xF7;
}  // namespace key

// One SGR mouse report, cells 1-based.
struct MouseReport {
    int button_bits = 0;  // b of ESC[<b;x;yM: bit 32 motion, low bits the button
    int column = 1;
    int row = 1;
    bool release = false;  // 'm' ending
    bool left_down() const { return (button_bits & ~32) == 0 && !release; }
};

struct InputEvent {
    enum class Kind { key, mouse } kind = Kind::key;
    std::uint8_t key = 0;  // the PC key code (Kind::key)
    MouseReport mouse;     // Kind::mouse
};

class InputDecoder {
public:
    // How long a lone ESC waits for the rest of a sequence.
    static constexpr int kEscapeTimeoutMs = 25;

    // Decodes bytes that arrived at now_ms; complete events are appended to out.
    void feed(const std::uint8_t* bytes, std::size_t count, std::int64_t now_ms,
              std::vector<InputEvent>& out);
    // Resolves a pending lone ESC (or an unfinished sequence) once its time is up.
    void tick(std::int64_t now_ms, std::vector<InputEvent>& out);
    // True while bytes wait for more; the caller should call tick() by pending_deadline().
    bool pending() const { return length_ > 0; }
    std::int64_t pending_deadline() const { return started_ms_ + kEscapeTimeoutMs; }

private:
    // Takes a byte that arrived with nothing pending.
    void start(std::uint8_t byte, std::int64_t now_ms, std::vector<InputEvent>& out);
    // Offers a byte to the pending sequence; false when the sequence has been
    // settled without it and the byte must be taken afresh.
    bool extend(std::uint8_t byte, std::vector<InputEvent>& out);
    bool extend_escape(std::uint8_t byte, std::vector<InputEvent>& out);
    bool extend_utf8(std::uint8_t byte, std::vector<InputEvent>& out);
    void append(std::uint8_t byte);
    void settle_timed_out(std::vector<InputEvent>& out);
    void clear();

    static constexpr std::size_t kMaxSequence = 32;
    std::uint8_t pending_[kMaxSequence] = {};  // an escape sequence or a UTF-8 character so far
    std::size_t length_ = 0;
    bool overflowed_ = false;  // longer than pending_ holds: dropped once it ends
    std::int64_t started_ms_ = 0;
};

}  // namespace platform
