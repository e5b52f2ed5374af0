/*
 * Turns Ember+ messages into escaped, CRC-protected S101 frames and finds them again in a stream
 * of bytes. On the way out append_message() cuts a message into packets and append_frame()
 * encloses each. On the way in feed() collects unescaped bytes in frame_, end_frame() checks them
 * at EOF, and ember_packet() joins payloads in message_ until the last flag. Events reach the Sink
 * from inside feed(), in the order of the bytes. The Reader keeps its state between calls, so
 * input may be split anywhere.
 */
#include "net/emberplus/s101.h"

#include <algorithm>
#include <array>

namespace emberplus::s101 {

namespace {

// Entry n is the register after the eight bits of n are shifted out, low bit first, with 0x8408 as
// the reflected polynomial; entry 1 comes out as 0x1189.
constexpr std::array<std::uint16_t, 256> make_crc_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        unsigned c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0x8408 : c >> 1;
        table[n] = static_cast<std::uint16_t>(c);
    }
    return table;
}
constexpr auto kCrcTable = make_crc_table();

// The escaped range takes in BOF, EOF and CE, so a raw BOF or EOF can only be a frame's edge: 0xFE
// as content goes out as 0xFD 0xDE.
void put_escaped(Bytes& out, std::uint8_t b) {
    if (b >= kFirstEscaped) {
        out.push_back(CE);
        out.push_back(static_cast<std::uint8_t>(b ^ kEscapeXor));
    } else {
        out.push_back(b);
    }
}

// The header of an Ember data packet, up to its payload: the DTD has two
// application bytes, its version.
constexpr std::size_t kPacketHeader = 9;
void put_packet_header(std::uint8_t* at, std::uint8_t flags) {
    const std::uint8_t header[kPacketHeader] = {kSlot, kMessageEmber, kCommandEmber, kVersion,  flags,
                                                kDtdGlow, 2,          kGlowMinor,    kGlowMajor};
    std::copy(header, header + kPacketHeader, at);
}

}  // namespace

std::uint16_t crc(std::span<const std::uint8_t> bytes, std::uint16_t start) {
    std::uint16_t c = start;
    for (std::uint8_t b : bytes) c = static_cast<std::uint16_t>((c >> 8) ^ kCrcTable[(c ^ b) & 0xFF]);
    return c;
}

void append_frame(Bytes& out, std::span<const std::uint8_t> content) {
    // The CRC is taken over the unescaped content; its own two bytes are escaped like the rest,
    // since either may fall in the reserved range.
    const std::uint16_t sent = static_cast<std::uint16_t>(~crc(content));
    out.push_back(BOF);
    for (std::uint8_t b : content) put_escaped(out, b);
    put_escaped(out, static_cast<std::uint8_t>(sent & 0xFF));
    put_escaped(out, static_cast<std::uint8_t>(sent >> 8));
    out.push_back(EOF_);
}

void append_message(Bytes& out, std::span<const std::uint8_t> message) {
    std::uint8_t packet[kPacketHeader + kPacketPayload];
    const std::size_t header = kPacketHeader;
    std::size_t done = 0;
    // Runs once even for an empty message, which goes out as one packet flagged first, last and
    // empty (0xE0). 2500 bytes make three packets: 1024 flagged 0x80, 1024 flagged 0x00 and 452
    // flagged 0x40.
    do {
        const std::size_t size = std::min(kPacketPayload, message.size() - done);
        std::uint8_t flags = 0;
        if (done == 0) flags |= kFlagFirst;
        if (done + size == message.size()) flags |= kFlagLast;
        if (message.empty()) flags |= kFlagEmpty;
        put_packet_header(packet, flags);
        std::copy(message.begin() + static_cast<std::ptrdiff_t>(done),
                  message.begin() + static_cast<std::ptrdiff_t>(done + size), packet + header);
        append_frame(out, {packet, header + size});
        done += size;
    } while (done < message.size());
}

void append_keep_alive_request(Bytes& out) {
    const std::uint8_t content[] = {kSlot, kMessageEmber, kCommandKeepAliveRequest, kVersion};
    append_frame(out, content);
}

void append_keep_alive_response(Bytes& out) {
    const std::uint8_t content[] = {kSlot, kMessageEmber, kCommandKeepAliveResponse, kVersion};
    append_frame(out, content);
}

void Reader::feed(std::span<const std::uint8_t> bytes, Sink& sink) {
    for (std::uint8_t b : bytes) {
        // Tested before the state, so a BOF brings the reader back in step from any of them. An
        // overlong frame was reported when it passed the bound and is not reported again here.
        if (b == BOF) {
            // A frame begun and not ended is given up for the new one.
            if (state_ == State::in_frame || state_ == State::escaped) sink.on_s101(Event::bad_frame, {});
            frame_.clear();
            state_ = State::in_frame;
            ++frames_begun_;
            continue;
        }
        switch (state_) {
            case State::hunting: break;  // between frames: skipped
            case State::overlong:
                if (b == EOF_) state_ = State::hunting;
                break;
            case State::in_frame:
            case State::escaped:
                if (b == EOF_) {
                    end_frame(sink);
                    break;
                }
                if (state_ == State::in_frame && b == CE) {
                    state_ = State::escaped;
                    break;
                }
                if (state_ == State::escaped) {
                    b = static_cast<std::uint8_t>(b ^ kEscapeXor);
                    state_ = State::in_frame;
                }
                // Counts unescaped bytes, the CRC included. The rest of the frame is skipped up to
                // its EOF.
                if (frame_.size() >= kMaxFrame) {
                    frame_.clear();
                    state_ = State::overlong;
                    sink.on_s101(Event::frame_too_long, {});
                    break;
                }
                frame_.push_back(b);
                break;
        }
    }
}

void Reader::end_frame(Sink& sink) {
    state_ = State::hunting;
    // Slot, message type, command, version and the CRC at the least.
    if (frame_.size() < 6) {
        frame_.clear();
        return sink.on_s101(Event::bad_frame, {});
    }
    if (crc(frame_) != kCrcGood) {
        frame_.clear();
        return sink.on_s101(Event::bad_crc, {});
    }
    // A view into frame_ without the two CRC bytes, so frame_ may be cleared only after
    // ember_packet() has returned.
    const std::span<const std::uint8_t> content(frame_.data(), frame_.size() - 2);
    Event event = Event::bad_frame;
    if (content[0] == kSlot && content[1] == kMessageEmber) {
        switch (content[2]) {
            case kCommandKeepAliveRequest: event = Event::keep_alive_request; break;
            case kCommandKeepAliveResponse: event = Event::keep_alive_response; break;
            case kCommandEmber:
                ember_packet(content.subspan(3), sink);
                frame_.clear();
                return;
            default: break;
        }
    }
    frame_.clear();
    sink.on_s101(event, {});
}

// Version, flags, DTD, the count of application bytes and those bytes,
// then the payload.
void Reader::ember_packet(std::span<const std::uint8_t> packet, Sink& sink) {
    // The count of application bytes is the sender's, so it is checked against the packet before
    // it serves as an offset. With two of them the payload starts at byte 6.
    if (packet.size() < 4 || packet[2] != kDtdGlow || packet.size() < 4u + packet[3])
        return sink.on_s101(Event::bad_frame, {});
    const std::uint8_t flags = packet[1];
    const auto payload = packet.subspan(4u + packet[3]);
    if (flags & kFlagFirst) {
        if (in_message_) sink.on_s101(Event::broken_message, {});
        message_.clear();
        in_message_ = true;
        message_overlong_ = false;
    } else if (!in_message_) {
        return sink.on_s101(Event::broken_message, {});
    }
    // Once a message is too long, its remaining packets are passed over without another event.
    if (!(flags & kFlagEmpty) && !message_overlong_) {
        if (message_.size() + payload.size() > kMaxMessage) {
            message_overlong_ = true;
            message_.clear();
            sink.on_s101(Event::message_too_long, {});
        } else {
            message_.insert(message_.end(), payload.begin(), payload.end());
        }
    }
    // The sink's view of message_ holds for the length of the call, as the buffer is cleared right
    // after. A message without payload ends without an event.
    if (flags & kFlagLast) {
        in_message_ = false;
        if (!message_overlong_ && !message_.empty()) sink.on_s101(Event::message, message_);
        message_.clear();
        message_overlong_ = false;
    }
}

}  // namespace emberplus::s101
