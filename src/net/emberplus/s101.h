// The framing Ember+ travels in over TCP. A frame is BOF (0xFE), its
// content with every byte of 0xF8 or more escaped as 0xFD and the byte
// XOR 0x20, and EOF (0xFF). The content is slot 0x00, message type 0x0E,
// a command, version 0x01 and what the command carries, then a CRC-CCITT
// (reflected, initial 0xFFFF, sent inverted, low byte first) over all of
// it. Command 0x00 carries Ember data: flags (first, last, empty packet),
// the DTD (0x01, Glow) and its application bytes, then a piece of the BER
// message; a message longer than one packet is sent in several, the first
// flagged first and the last flagged last. Commands 0x01 and 0x02 are a
// keep-alive request and its response.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace emberplus {

using Bytes = std::vector<std::uint8_t>;

namespace s101 {

constexpr std::uint8_t BOF = 0xFE;
constexpr std::uint8_t EOF_ = 0xFF;
constexpr std::uint8_t CE = 0xFD;
constexpr std::uint8_t kEscapeXor = 0x20;
constexpr std::uint8_t kFirstEscaped = 0xF8;

constexpr std::uint8_t kSlot = 0x00;
constexpr std::uint8_t kMessageEmber = 0x0E;
constexpr std::uint8_t kCommandEmber = 0x00;
constexpr std::uint8_t kCommandKeepAliveRequest = 0x01;
constexpr std::uint8_t kCommandKeepAliveResponse = 0x02;
constexpr std::uint8_t kVersion = 0x01;

constexpr std::uint8_t kFlagFirst = 0x80;
constexpr std::uint8_t kFlagLast = 0x40;
constexpr std::uint8_t kFlagEmpty = 0x20;
constexpr std::uint8_t kFlagSingle = kFlagFirst | kFlagLast;

constexpr std::uint8_t kDtdGlow = 0x01;
// The Glow version this provider speaks, sent as the DTD's two application
// bytes: minor, then major (2.31).
constexpr std::uint8_t kGlowMinor = 31;
constexpr std::uint8_t kGlowMajor = 2;

// The longest frame content and the longest message read; anything longer
// is dropped.
constexpr std::size_t kMaxFrame = 64 * 1024;
constexpr std::size_t kMaxMessage = 64 * 1024;
// What one packet carries of a message that is sent.
constexpr std::size_t kPacketPayload = 1024;

// The CRC of `bytes` as the register holds it (not inverted). Over a whole
// content, its CRC included, it comes out as kCrcGood.
std::uint16_t crc(std::span<const std::uint8_t> bytes, std::uint16_t start = 0xFFFF);
constexpr std::uint16_t kCrcGood = 0xF0B8;

// Appends one frame of `content` (slot to last byte before the CRC): the
// CRC is added, the whole escaped and enclosed.
void append_frame(Bytes& out, std::span<const std::uint8_t> content);
// Appends a BER message as Ember data packets.
void append_message(Bytes& out, std::span<const std::uint8_t> message);
void append_keep_alive_request(Bytes& out);
void append_keep_alive_response(Bytes& out);

// What the reader found.
enum class Event {
    message,               // a whole BER message, from one packet or several
    keep_alive_request,
    keep_alive_response,
    bad_crc,               // a frame whose CRC does not match
    bad_frame,             // too short, another slot or message type, an unknown command or DTD
    broken_message,        // a packet that continues a message never begun
    frame_too_long,        // no EOF within kMaxFrame bytes
    message_too_long,      // packets of one message beyond kMaxMessage
};

class Sink {
public:
    virtual void on_s101(Event event, std::span<const std::uint8_t> message) = 0;

protected:
    ~Sink() = default;
};

// Assembles frames and messages from bytes fed in pieces of any size.
// Bytes between frames are skipped; a BOF inside a frame abandons it (as a
// bad frame) and starts the next. Memory is bounded by kMaxFrame and
// kMaxMessage.
class Reader {
public:
    void feed(std::span<const std::uint8_t> bytes, Sink& sink);
    bool inside_frame() const { return state_ != State::hunting; }
    // Inside a frame, or between the packets of a message.
    bool mid_message() const { return inside_frame() || in_message_; }
    // Frames begun so far: it moves with every frame.
    std::uint64_t frames_begun() const { return frames_begun_; }

private:
    enum class State { hunting, in_frame, escaped, overlong };
    void end_frame(Sink& sink);
    void ember_packet(std::span<const std::uint8_t> packet, Sink& sink);

    State state_ = State::hunting;
    Bytes frame_;
    Bytes message_;
    bool in_message_ = false;
    bool message_overlong_ = false;
    std::uint64_t frames_begun_ = 0;
};

}  // namespace s101
}  // namespace emberplus
