// The messages of the router control protocol that this terminal serves:
// their command bytes, the two ways of addressing a crosspoint, and the
// builders of every message it sends.
//
// Standard addressing: a matrix/level byte (matrix in bits 4-7, level in
// bits 0-3), a multiplier byte (destination DIV 128 in bits 4-6, source DIV
// 128 in bits 0-2), destination MOD 128, source MOD 128. The extended forms
// (0x80 + the standard command) carry the matrix and the level in bytes of
// their own and the numbers as 16-bit words, high byte first. Numbers count
// from 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "net/swp08/swp08_codec.h"

namespace swp08 {

namespace cmd {
constexpr std::uint8_t interrogate = 0x01;
constexpr std::uint8_t connect = 0x02;
constexpr std::uint8_t tally = 0x03;
constexpr std::uint8_t connected = 0x04;
constexpr std::uint8_t protect_interrogate = 0x0A;
constexpr std::uint8_t protect_tally = 0x0B;
constexpr std::uint8_t protect_connect = 0x0C;
constexpr std::uint8_t protect_connected = 0x0D;
constexpr std::uint8_t protect_disconnect = 0x0E;
constexpr std::uint8_t protect_disconnected = 0x0F;
constexpr std::uint8_t protect_dump_request = 0x13;
constexpr std::uint8_t protect_dump = 0x14;
constexpr std::uint8_t tally_dump_request = 0x15;
constexpr std::uint8_t tally_dump_word = 0x17;
constexpr std::uint8_t implementation_request = 0x61;
constexpr std::uint8_t implementation = 0x62;
constexpr std::uint8_t not_implemented = 0x63;
constexpr std::uint8_t source_names_request = 0x64;
constexpr std::uint8_t destination_names_request = 0x66;
constexpr std::uint8_t source_names = 0x6A;
constexpr std::uint8_t destination_names = 0x6B;
constexpr std::uint8_t salvo_connect_on_go = 0x78;
constexpr std::uint8_t salvo_go = 0x79;
constexpr std::uint8_t salvo_connect_on_go_ack = 0x7A;
constexpr std::uint8_t salvo_go_done = 0x7B;
constexpr std::uint8_t salvo_interrogate = 0x7C;
constexpr std::uint8_t salvo_tally = 0x7D;
// The extended form of a command.
constexpr std::uint8_t extended = 0x80;
}  // namespace cmd

// One crosspoint as a message names it.
struct Address {
    int matrix = 0;
    int level = 0;
    int destination = 0;
    int source = 0;  // or the protecting device, in the protect messages
};

// Reads the address at the front of a standard message body (the bytes after
// the command): matrix/level and multiplier, destination, and the source
// when `with_source`. Nothing when the body is too short.
std::optional<Address> read_standard(std::span<const std::uint8_t> body, bool with_source);
// The same for an extended body: matrix, level, destination word and, when
// `with_source`, source word.
std::optional<Address> read_extended(std::span<const std::uint8_t> body, bool with_source);

// Builds one message (command byte first) and appends it packaged.
class MessageWriter {
public:
    explicit MessageWriter(std::uint8_t command) { bytes_[0] = command; }
    MessageWriter& byte(int b);
    MessageWriter& word(int w) { return byte(w >> 8).byte(w & 0xFF); }
    // Matrix/level, multiplier, destination MOD 128 and source MOD 128.
    MessageWriter& standard_crosspoint(const Address& a);
    // Matrix, level, destination word and source word.
    MessageWriter& extended_crosspoint(const Address& a);
    MessageWriter& crosspoint(const Address& a, bool extended) {
        return extended ? extended_crosspoint(a) : standard_crosspoint(a);
    }
    MessageWriter& text(std::string_view s);
    std::span<const std::uint8_t> message() const { return {bytes_, length_}; }
    void append_to(Bytes& out) const { append_frame(out, message()); }

private:
    std::uint8_t bytes_[kMaxMessage];
    std::size_t length_ = 1;
};

// The name field of a label in `width` characters: the label's 8 bytes up to
// a NUL, padded with blanks or cut, and every byte outside printable ASCII
// shown as "?", so no control byte reaches a client's display.
void name_field(const char* label, int width, char* out);

// Name lengths by length code: 4, 8, 12, 16 and 32 characters.
int name_width(int length_code);  // 0 for a code outside the table

}  // namespace swp08
