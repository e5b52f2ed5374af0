// The controller's side of the wire: frame encoder and a streaming decoder.
//
// A frame is a control byte (bit 7 set), two address bytes for takes and
// inhibit rows, the payload as data bytes (bit 7 clear), a check byte and
// the terminator 0xFF. Eight-bit values travel as pairs (low 7 bits, then
// bit 7); labels travel one character per byte. The check byte is the low
// 7 bits of the 8-bit sum of the values carried. A few requests are a
// single control byte with nothing after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

namespace code {
// Single-byte requests and the poll answer.
inline constexpr uint8_t map_request = 0xF1;
inline constexpr uint8_t config_request = 0xF2;
inline constexpr uint8_t poll_answer = 0xF4;
inline constexpr uint8_t poll = 0xF5;
// Framed messages.
inline constexpr uint8_t take = 0xFE;
inline constexpr uint8_t button_tables = 0xFD;
inline constexpr uint8_t input_labels = 0xFC;
inline constexpr uint8_t output_labels = 0xFB;
inline constexpr uint8_t input_links = 0xFA;
inline constexpr uint8_t output_links = 0xF9;
inline constexpr uint8_t inhibit_row = 0xF8;
inline constexpr uint8_t crosspoint_map = 0xF6;
inline constexpr uint8_t active_masks = 0xF0;
inline constexpr uint8_t input_sort = 0xEF;
inline constexpr uint8_t output_sort = 0xEE;
inline constexpr uint8_t salvo_sort = 0xED;
inline constexpr uint8_t salvo_labels = 0xEC;
inline constexpr uint8_t salvo_data = 0xEB;
inline constexpr uint8_t salvo_data_more = 0xEA;
inline constexpr uint8_t salvo_count = 0xE9;
inline constexpr uint8_t salvo_keys = 0xE8;
inline constexpr uint8_t salvo_fire = 0xE7;
inline constexpr uint8_t system_description = 0xE5;
inline constexpr uint8_t module_ports = 0xE0;
}  // namespace code

inline constexpr uint8_t kTerminator = 0xFF;
// The largest frame either side keeps; longer ones are dropped.
inline constexpr size_t kMaxFrameData = 20000;

bool has_address(uint8_t control);           // takes and inhibit rows
bool is_character_message(uint8_t control);  // the three label messages
bool is_single_byte(uint8_t control);        // F1, F2, F4, F5

struct Frame {
    uint8_t code = 0;
    bool single_byte = false;
    uint8_t address_1 = 0;
    uint8_t address_2 = 0;
    // Paired values, or the characters of a label message; check byte excluded.
    std::vector<uint8_t> values;
    // Data bytes as counted on the wire, the check byte included.
    size_t data_bytes = 0;

    // Takes and inhibit rows name an output by the low 4 bits of each address byte.
    int output() const { return ((address_1 & 0x0F) << 4) | (address_2 & 0x0F); }
};

uint8_t check_byte(std::span<const uint8_t> values);

void append_paired_frame(std::vector<uint8_t>& out, uint8_t control, std::span<const uint8_t> values);
void append_addressed_frame(std::vector<uint8_t>& out, uint8_t control, int output,
                            std::span<const uint8_t> values);
void append_character_frame(std::vector<uint8_t>& out, uint8_t control, std::span<const uint8_t> chars);
// The same frames as bytes of their own.
std::vector<uint8_t> paired_frame(uint8_t control, const std::vector<uint8_t>& values);
std::vector<uint8_t> addressed_frame(uint8_t control, int output, const std::vector<uint8_t>& values);
std::vector<uint8_t> character_frame(uint8_t control, const std::vector<uint8_t>& chars);

// Assembles frames a byte at a time; a frame may span any number of feeds.
// Broken frames (bad check byte, missing address, odd pairs, too long, cut
// short by another control byte) vanish without a trace.
class FrameDecoder {
public:
    std::optional<Frame> feed(uint8_t byte);
    void reset();

private:
    bool open_ = false;
    int addresses_seen_ = 0;
    Frame frame_;
    std::vector<uint8_t> data_;
};

}  // namespace sim
