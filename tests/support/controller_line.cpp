/*
 * Wires a test fixture into the port driver: incoming bytes go through the receive ring and the
 * pump, outgoing ones through a byte sink into a static vector.
 */
#include "support/controller_line.h"

#include "model/frame.h"
#include "model/settings.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/receive_state.h"
#include "serial/wire.h"
#include "xpoint/xpoint.h"

std::vector<std::uint8_t> ControllerLine::sent;
void (*ControllerLine::after_byte)(std::uint8_t) = nullptr;

namespace {
// The byte is stored before the hook runs, so after_byte finds it at the end of sent.
void capture(std::uint8_t byte) {
    ControllerLine::sent.push_back(byte);
    if (ControllerLine::after_byte) ControllerLine::after_byte(byte);
}
}  // namespace

ControllerLine::ControllerLine() {
    reset_port_driver();
    set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize);
    clear_all_buffers();
    register_xpoint_handlers();
    sent.clear();
    after_byte = nullptr;
    // Installed last, so nothing sent during the setup above lands in sent.
    set_byte_sink(capture);
}

ControllerLine::~ControllerLine() {
    set_byte_sink(nullptr);
    after_byte = nullptr;
    reset_port_driver();
}

void ControllerLine::receive(const std::vector<std::uint8_t>& bytes) {
    port_received(model::settings().port, bytes.data(), bytes.size());
    check_rcvd_data();
}
