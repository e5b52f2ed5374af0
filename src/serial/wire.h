// The byte-level protocol with the controller: the control codes, the byte
// classes, and the building blocks every sender writes its frames with.
//
// A frame is a control byte (0x80 to 0xFE, except 0xF4), two address bytes
// for takes and inhibit rows, the payload as data bytes (0x00 to 0x7F), a
// check byte and the terminator 0xFF. An 8-bit value travels as a pair of
// data bytes (low 7 bits, then bit 7); label messages carry one byte per
// character. The check byte is the low 7 bits of the 8-bit sum of the values
// carried; control byte, address bytes and terminator are not summed.
#pragma once

#include <cstdint>
#include <string_view>

namespace wire {

// Byte classes.
constexpr std::uint8_t terminator = 0xFF;
constexpr std::uint8_t poll_response = 0xF4;
constexpr bool is_data_byte(std::uint8_t b) { return b < 0x80; }

// Single-byte requests.
constexpr std::uint8_t poll = 0xF5;
constexpr std::uint8_t map_request = 0xF1;
constexpr std::uint8_t configuration_request = 0xF2;

// Frames.
constexpr std::uint8_t take = 0xFE;
constexpr std::uint8_t inhibit_row = 0xF8;
constexpr std::uint8_t crosspoint_map = 0xF6;
constexpr std::uint8_t active_masks = 0xF0;
constexpr std::uint8_t button_tables = 0xFD;
constexpr std::uint8_t input_link_map = 0xFA;
constexpr std::uint8_t output_link_map = 0xF9;
constexpr std::uint8_t input_sort_table = 0xEF;
constexpr std::uint8_t output_sort_table = 0xEE;
constexpr std::uint8_t input_labels = 0xFC;
constexpr std::uint8_t output_labels = 0xFB;
constexpr std::uint8_t salvo_count = 0xE9;
constexpr std::uint8_t salvo_key_table = 0xE8;
constexpr std::uint8_t salvo_sort_table = 0xED;
constexpr std::uint8_t salvo_data = 0xEB;
constexpr std::uint8_t salvo_data_continuation = 0xEA;
constexpr std::uint8_t salvo_labels = 0xEC;
constexpr std::uint8_t salvo_trigger = 0xE7;
constexpr std::uint8_t module_port_table = 0xE0;
constexpr std::uint8_t system_description = 0xE5;

// A take on the wire: control byte, two address bytes, a pair, check byte, terminator.
constexpr int kTakeFrameBytes = 7;

// Only takes and inhibit rows carry the output in two address bytes.
constexpr bool has_address_bytes(std::uint8_t code) { return code == take || code == inhibit_row; }
// The label messages carry characters; every other frame carries pairs.
constexpr bool is_character_message(std::uint8_t code) {
    return code == input_labels || code == output_labels || code == salvo_labels;
}

// The value a received pair stands for; only bit 0 of the second byte counts.
constexpr std::uint8_t paired_value(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::uint8_t>((low & 0x7F) | ((high & 1) << 7));
}
// The output index in two received address bytes, the high 4 bits first.
// Bits above bit 3 are ignored, so the index is always 0 to 255.
constexpr std::uint8_t address_output(std::uint8_t first, std::uint8_t second) {
    return static_cast<std::uint8_t>(((first & 0x0F) << 4) | (second & 0x0F));
}
constexpr std::uint8_t check_byte(std::uint8_t sum) { return sum & 0x7F; }

}  // namespace wire

// Where the senders' bytes go: the driver's putc_com on `port`, unless a
// test points them elsewhere. nullptr puts the driver back.
using ByteSink = void (*)(std::uint8_t byte);
void set_byte_sink(ByteSink sink);

// Sends one of the single-byte requests (poll, map or configuration request).
void send_request(std::uint8_t code);
// Plain text for a device on the line (a modem's commands), byte by byte.
void send_text(std::string_view text);

// Writes one frame as it is built, byte by byte, with no pause inside it:
//
//     FrameSender frame;
//     frame.begin(wire::take, output);
//     frame.paired(input);
//     frame.end();
class FrameSender {
public:
    // The control byte of a frame without address bytes.
    void begin(std::uint8_t control);
    // The control byte and the output's address bytes (high 4 bits, low 4 bits).
    void begin(std::uint8_t control, std::uint8_t output);
    // An 8-bit value as a pair of data bytes.
    void paired(std::uint8_t value);
    // One character of a label message. It goes out masked to 7 bits, so no
    // stored byte can become a control byte on the line; the check byte is
    // the same either way, as only its low 7 bits are sent.
    void character(std::uint8_t c);
    // The check byte and the terminator.
    void end();

private:
    std::uint8_t sum_ = 0;  // of the values carried so far, modulo 256
};
