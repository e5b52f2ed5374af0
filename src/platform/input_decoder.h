// Pure decoder of the bytes a terminal sends into PC key codes and mouse
// reports. It is fed bytes with the time they arrived, so tests and the
// fuzzer drive it without a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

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
