/*
 * Translates between the protocol's byte layouts and plain numbers. The two readers turn a request
 * body into an Address, the MessageWriter methods lay one out again in either form, and the name
 * helpers give labels their fixed width. The readers check length but not range, so callers
 * compare the numbers with the router's size.
 */
#include "net/swp08/swp08_messages.h"

#include <array>

namespace swp08 {

std::optional<Address> read_standard(std::span<const std::uint8_t> body, bool with_source) {
    if (body.size() < (with_source ? 4u : 3u)) return std::nullopt;
    Address a;
    a.matrix = body[0] >> 4;
    a.level = body[0] & 0x0F;
    // With body 00 15 02 07 the destination is 1 * 128 + 2 = 130 and the source 5 * 128 + 7 = 647.
    a.destination = ((body[1] >> 4) & 0x07) * 128 + (body[2] & 0x7F);
    if (with_source) a.source = (body[1] & 0x07) * 128 + (body[3] & 0x7F);
    return a;
}

std::optional<Address> read_extended(std::span<const std::uint8_t> body, bool with_source) {
    if (body.size() < (with_source ? 6u : 4u)) return std::nullopt;
    Address a;
    a.matrix = body[0];
    a.level = body[1];
    a.destination = body[2] * 256 + body[3];
    if (with_source) a.source = body[4] * 256 + body[5];
    return a;
}

MessageWriter& MessageWriter::byte(int b) {
    // Bytes beyond kMaxMessage are dropped silently, so callers must size their messages to fit.
    if (length_ < kMaxMessage) bytes_[length_++] = static_cast<std::uint8_t>(b);
    return *this;
}

MessageWriter& MessageWriter::standard_crosspoint(const Address& a) {
    byte(((a.matrix & 0x0F) << 4) | (a.level & 0x0F));
    byte((((a.destination >> 7) & 0x07) << 4) | ((a.source >> 7) & 0x07));
    byte(a.destination & 0x7F);
    return byte(a.source & 0x7F);
}

MessageWriter& MessageWriter::extended_crosspoint(const Address& a) {
    byte(a.matrix).byte(a.level);
    return word(a.destination).word(a.source);
}

MessageWriter& MessageWriter::text(std::string_view s) {
    for (char c : s) byte(static_cast<unsigned char>(c));
    return *this;
}

// Writes exactly `width` characters and no NUL; a label filling all 8 bytes needs no NUL either.
void name_field(const char* label, int width, char* out) {
    bool ended = false;
    for (int k = 0; k < width; ++k) {
        unsigned char c = ' ';
        if (k < 8 && !ended) {
            c = static_cast<unsigned char>(label[k]);
            if (c == 0) {
                ended = true;
                c = ' ';
            } else if (c < 0x20 || c > 0x7E) {
                c = '?';
            }
        }
        out[k] = static_cast<char>(c);
    }
}

int name_width(int length_code) {
    constexpr std::array<int, 5> widths{4, 8, 12, 16, 32};
    return length_code >= 0 && length_code < static_cast<int>(widths.size()) ? widths[length_code] : 0;
}

}  // namespace swp08
