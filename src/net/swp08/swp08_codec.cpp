/*
 * Packages messages into frames and recovers them from a byte stream. Sending doubles each DLE
 * between the opening and closing pairs; FrameReader undoes this byte by byte, keeping its state
 * between calls so a frame may be split anywhere. On the closing DLE ETX, end_frame checks count
 * and checksum and hands the sink the message or a bad frame, all within the call to feed.
 */
#include "net/swp08/swp08_codec.h"

namespace swp08 {

// Message, count and checksum add up to 0 modulo 256: for the message 01 15 the sum is 0x02 + 0x01
// + 0x15 = 0x18, giving 0xE8.
std::uint8_t checksum(std::span<const std::uint8_t> message) {
    unsigned sum = static_cast<unsigned>(message.size());
    for (std::uint8_t b : message) sum += b;
    return static_cast<std::uint8_t>(-sum);
}

namespace {
void put_doubled(Bytes& out, std::uint8_t b) {
    out.push_back(b);
    if (b == DLE) out.push_back(DLE);
}
}  // namespace

void append_frame(Bytes& out, std::span<const std::uint8_t> message) {
    out.push_back(DLE);
    out.push_back(STX);
    for (std::uint8_t b : message) put_doubled(out, b);
    // The count is taken before doubling and is itself doubled when it equals DLE: a 16-byte
    // message sends 10 10 here.
    put_doubled(out, static_cast<std::uint8_t>(message.size()));
    put_doubled(out, checksum(message));
    out.push_back(DLE);
    out.push_back(ETX);
}

void FrameReader::reset() {
    state_ = State::hunting;
    length_ = 0;
}

// A frame's body ends in its count and checksum; both must agree with the
// message before it.
void FrameReader::end_frame(FrameSink& sink) {
    state_ = State::hunting;
    std::size_t n = length_;
    length_ = 0;
    if (n < 3) {  // a command, a count and a checksum at the least
        sink.on_frame_event(Event::bad_frame, {});
        return;
    }
    std::span<const std::uint8_t> message(body_, n - 2);
    if (body_[n - 2] != message.size() || body_[n - 1] != checksum(message)) {
        sink.on_frame_event(Event::bad_frame, {});
        return;
    }
    // The span points into body_, which the next frame overwrites, so the sink must copy what it
    // keeps.
    sink.on_frame_event(Event::message, message);
}

void FrameReader::feed(std::span<const std::uint8_t> bytes, FrameSink& sink) {
    for (std::uint8_t b : bytes) {
        switch (state_) {
            case State::hunting:
                if (b == DLE) state_ = State::hunting_dle;
                break;
            case State::hunting_dle:
                if (b == STX) {
                    state_ = State::in_frame;
                    length_ = 0;
                    ++begun_;
                } else if (b == ACK || b == NAK) {
                    state_ = State::hunting;
                    sink.on_frame_event(b == ACK ? Event::ack : Event::nak, {});
                } else {
                    // The second DLE may itself open a pair, so DLE DLE STX still starts a frame.
                    state_ = b == DLE ? State::hunting_dle : State::hunting;
                }
                break;
            case State::in_frame:
                if (b == DLE) {
                    state_ = State::in_frame_dle;
                } else if (length_ == sizeof body_) {
                    // body_ holds 257 bytes, so the 258th undoubled byte gives the frame up.
                    state_ = State::hunting;
                    length_ = 0;
                    sink.on_frame_event(Event::bad_frame, {});
                } else {
                    body_[length_++] = b;
                }
                break;
            case State::in_frame_dle:
                // Set first, so that a doubled DLE or an ACK or NAK pair leaves the frame going
                // on.
                state_ = State::in_frame;
                if (b == DLE) {
                    if (length_ == sizeof body_) {
                        state_ = State::hunting;
                        length_ = 0;
                        sink.on_frame_event(Event::bad_frame, {});
                    } else {
                        body_[length_++] = DLE;
                    }
                } else if (b == ETX) {
                    end_frame(sink);
                } else if (b == ACK || b == NAK) {
                    sink.on_frame_event(b == ACK ? Event::ack : Event::nak, {});
                } else if (b == STX) {
                    // The frame lost its end; this is the start of the next.
                    bool abandoned = length_ > 0;
                    // With nothing stored yet, a repeated DLE STX restarts without reporting a bad
                    // frame.
                    length_ = 0;
                    ++begun_;
                    if (abandoned) sink.on_frame_event(Event::bad_frame, {});
                } else {
                    state_ = State::hunting;
                    length_ = 0;
                    sink.on_frame_event(Event::bad_frame, {});
                }
                break;
        }
    }
}

}  // namespace swp08
