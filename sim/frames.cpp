/*
 * Builds and parses the controller's messages as raw bytes. The append functions write a whole
 * frame to the end of the caller's vector, and the functions that return a vector wrap them around
 * a fresh one. In the other direction FrameDecoder takes one byte per call, gathers address and
 * data bytes separately, and judges the frame only when the terminator arrives. The code
 * predicates steer that decoding, while the encoders use whatever control byte the caller passes.
 * Both directions share check_byte, which works on decoded values and not on the bytes of the
 * pairs.
 */
#include "sim/frames.h"

namespace sim {

bool has_address(uint8_t control) {
    return control == code::take || control == code::inhibit_row;
}

bool is_character_message(uint8_t control) {
    return control == code::input_labels || control == code::output_labels || control == code::salvo_labels;
}

bool is_single_byte(uint8_t control) {
    return control == code::map_request || control == code::config_request || control == code::poll_answer ||
           control == code::poll;
}

// The sum wraps at 256 before bit 7 is masked off, so 200 + 50 = 250 gives 122. The mask keeps the
// result a data byte, distinct from control bytes and the terminator.
uint8_t check_byte(std::span<const uint8_t> values) {
    uint8_t sum = 0;
    for (uint8_t v : values) sum = static_cast<uint8_t>(sum + v);
    return sum & 0x7F;
}

void append_paired_frame(std::vector<uint8_t>& out, uint8_t control, std::span<const uint8_t> values) {
    out.push_back(control);
    // Low part first: 0xC5 goes out as 0x45, 0x01.
    for (uint8_t v : values) {
        out.push_back(v & 0x7F);
        out.push_back(v >> 7);
    }
    out.push_back(check_byte(values));
    out.push_back(kTerminator);
}

void append_addressed_frame(std::vector<uint8_t>& out, uint8_t control, int output,
                            std::span<const uint8_t> values) {
    out.push_back(control);
    // Output 37 (0x25) goes out as 2, 5. Only the low 8 bits of the number survive, and the
    // address is not part of the check sum.
    out.push_back(static_cast<uint8_t>((output >> 4) & 0x0F));
    out.push_back(static_cast<uint8_t>(output & 0x0F));
    for (uint8_t v : values) {
        out.push_back(v & 0x7F);
        out.push_back(v >> 7);
    }
    out.push_back(check_byte(values));
    out.push_back(kTerminator);
}

void append_character_frame(std::vector<uint8_t>& out, uint8_t control, std::span<const uint8_t> chars) {
    out.push_back(control);
    uint8_t sum = 0;
    for (uint8_t c : chars) {
        const uint8_t data = c & 0x7F;  // a character must never look like a control byte
        out.push_back(data);
        sum = static_cast<uint8_t>(sum + data);
    }
    out.push_back(sum & 0x7F);
    out.push_back(kTerminator);
}

std::vector<uint8_t> paired_frame(uint8_t control, const std::vector<uint8_t>& values) {
    std::vector<uint8_t> frame;
    append_paired_frame(frame, control, values);
    return frame;
}

std::vector<uint8_t> addressed_frame(uint8_t control, int output, const std::vector<uint8_t>& values) {
    std::vector<uint8_t> frame;
    append_addressed_frame(frame, control, output, values);
    return frame;
}

std::vector<uint8_t> character_frame(uint8_t control, const std::vector<uint8_t>& chars) {
    std::vector<uint8_t> frame;
    append_character_frame(frame, control, chars);
    return frame;
}

void FrameDecoder::reset() {
    open_ = false;
    addresses_seen_ = 0;
    frame_ = Frame{};
    data_.clear();
}

std::optional<Frame> FrameDecoder::feed(uint8_t byte) {
    if (byte == kTerminator) {
        if (!open_) return std::nullopt;
        const bool addressed = has_address(frame_.code);
        // The last data byte is the check byte, so at least one is needed. A lone check byte of 0
        // makes a valid frame without values.
        const bool complete = !(addressed && addresses_seen_ < 2) && !data_.empty();
        std::optional<Frame> result;
        if (complete) {
            const uint8_t check = data_.back();
            const std::span<const uint8_t> payload(data_.data(), data_.size() - 1);
            Frame frame = frame_;
            frame.data_bytes = data_.size();
            bool well_formed = true;
            if (is_character_message(frame.code)) {
                frame.values.assign(payload.begin(), payload.end());
            } else if (payload.size() % 2 == 0) {
                frame.values.reserve(payload.size() / 2);
                for (size_t i = 0; i < payload.size(); i += 2)
                    frame.values.push_back(static_cast<uint8_t>((payload[i] & 0x7F) | ((payload[i + 1] & 1) << 7)));
            } else {
                well_formed = false;  // half a pair before the check byte
            }
            if (well_formed && check_byte(frame.values) == check) result = std::move(frame);
        }
        reset();
        return result;
    }
    if (byte & 0x80) {
        // Any control byte abandons the frame in progress, so the decoder falls back into step at
        // the next frame start.
        reset();
        if (is_single_byte(byte)) {
            Frame request;
            request.code = byte;
            request.single_byte = true;
            return request;
        }
        open_ = true;
        frame_.code = byte;
        return std::nullopt;
    }
    if (!open_) return std::nullopt;  // stray data byte between frames
    if (has_address(frame_.code) && addresses_seen_ < 2) {
        (addresses_seen_ == 0 ? frame_.address_1 : frame_.address_2) = byte;
        ++addresses_seen_;
        return std::nullopt;
    }
    // Once over the limit the frame is closed, and its remaining data bytes are skipped as strays.
    if (data_.size() == kMaxFrameData) {
        reset();
        return std::nullopt;
    }
    data_.push_back(byte);
    return std::nullopt;
}

}  // namespace sim
