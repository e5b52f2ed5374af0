/*
 * Requests, text and frames all leave through send_byte, which picks the sink or the serial port
 * anew for each byte. A frame runs begin, then its values, then end. The sum starts at zero in
 * begin, grows with each value and is sent by end.
 */
#include "serial/wire.h"

#include "model/frame.h"
#include "model/link_counters.h"
#include "model/settings.h"
#include "serial/port_driver.h"

namespace {

ByteSink byte_sink = nullptr;

void send_byte(std::uint8_t byte) {
    if (byte_sink != nullptr) {
        byte_sink(byte);
    } else {
        putc_com(model::settings().port, byte);
    }
}

}  // namespace

void set_byte_sink(ByteSink sink) { byte_sink = sink; }

// A code other than these three requests is still sent, only not counted.
void send_request(std::uint8_t code) {
    switch (code) {
        case wire::poll: model::count::poll_sent(); break;
        case wire::map_request: model::count::map_requested(); break;
        case wire::configuration_request: model::count::configuration_requested(); break;
        default: break;
    }
    send_byte(code);
}

void send_text(std::string_view text) {
    for (char c : text) send_byte(static_cast<std::uint8_t>(c));
}

void FrameSender::begin(std::uint8_t control) {
    model::count::frame_sent();
    sum_ = 0;
    send_byte(control);
}

void FrameSender::begin(std::uint8_t control, std::uint8_t output) {
    begin(control);
    send_byte(output >> 4);
    send_byte(output & 0x0F);
}

// 200 (0xC8) goes out as 0x48, then 0x01, but the sum takes the whole 200, so a receiver has to
// rejoin the pair before adding.
void FrameSender::paired(std::uint8_t value) {
    sum_ = static_cast<std::uint8_t>(sum_ + value);
    send_byte(value & 0x7F);
    send_byte(value >> 7);
}

void FrameSender::character(std::uint8_t c) {
    sum_ = static_cast<std::uint8_t>(sum_ + c);
    send_byte(c & 0x7F);
}

void FrameSender::end() {
    send_byte(wire::check_byte(sum_));
    send_byte(wire::terminator);
}
