// The packaging of the router control protocol spoken to broadcast control
// systems: DLE STX, the message (command byte first), its byte count, a
// checksum, DLE ETX. A DLE (0x10) inside the message, the count or the
// checksum travels twice. The checksum is the 8-bit two's complement of the
// sum of the message bytes and the count. DLE ACK answers a frame whose
// packaging is good, DLE NAK one whose count or checksum is wrong; either
// may also arrive inside a frame, and is then an answer of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace swp08 {

constexpr std::uint8_t DLE = 0x10;
constexpr std::uint8_t STX = 0x02;
constexpr std::uint8_t ETX = 0x03;
constexpr std::uint8_t ACK = 0x06;
constexpr std::uint8_t NAK = 0x15;

// The byte count is one byte, so a message holds at most 255 bytes.
constexpr std::size_t kMaxMessage = 255;

using Bytes = std::vector<std::uint8_t>;

// The checksum of a message and its count.
std::uint8_t checksum(std::span<const std::uint8_t> message);

// Appends the packaged form of `message` (1 to 255 bytes) to `out`.
void append_frame(Bytes& out, std::span<const std::uint8_t> message);
inline Bytes frame(std::span<const std::uint8_t> message) {
    Bytes out;
    append_frame(out, message);
    return out;
}
inline void append_ack(Bytes& out) { out.insert(out.end(), {DLE, ACK}); }
inline void append_nak(Bytes& out) { out.insert(out.end(), {DLE, NAK}); }

// What the reader found in the bytes.
enum class Event {
    message,    // a frame with good packaging: its message is in `message`
    bad_frame,  // a frame with a wrong count or checksum, a stray DLE
                // sequence inside it, or no end within the longest frame
    ack,        // DLE ACK from the peer
    nak,        // DLE NAK from the peer
};

class FrameSink {
public:
    virtual void on_frame_event(Event event, std::span<const std::uint8_t> message) = 0;

protected:
    ~FrameSink() = default;
};

// Assembles frames from bytes fed in pieces of any size. Bytes outside a
// frame are skipped, except DLE ACK and DLE NAK. A frame is given up (as a
// bad frame) when a DLE inside it is followed by anything but DLE, ETX, ACK,
// NAK or STX, or when more bytes arrive than the longest frame holds; a DLE
// STX inside a frame abandons it the same way and starts the next. Memory is
// bounded by the longest frame.
class FrameReader {
public:
    void feed(std::span<const std::uint8_t> bytes, FrameSink& sink);
    // Drops a half-read frame (the peer went away).
    void reset();
    bool inside_frame() const { return state_ != State::hunting; }
    // The frame being received, numbered from 1 in the order they began; 0 between frames.
    std::uint64_t unfinished() const {
        return state_ == State::in_frame || state_ == State::in_frame_dle ? begun_ : 0;
    }

private:
    enum class State { hunting, hunting_dle, in_frame, in_frame_dle };
    void end_frame(FrameSink& sink);

    State state_ = State::hunting;
    // Message, count and checksum once the doubled DLEs are undone.
    std::uint8_t body_[kMaxMessage + 2];
    std::size_t length_ = 0;
    std::uint64_t begun_ = 0;
};

}  // namespace swp08
