#include "serial/receive_pump.h"

#include <cstring>

#include "model/frame.h"
#include "model/link.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "serial/port_driver.h"
#include "serial/receive_state.h"
#include "serial/serial_internal.h"
#include "serial/wire.h"

namespace {

// `ctl_char`: no frame open; address bytes: not yet received; `rx_buf`: no
// byte waiting. Data bytes never have bit 7 set, so none can be mistaken for it.
constexpr std::uint8_t kNone = 0xFF;

// The driver's answer for a port number outside 1 to 4. A line error is
// the negative of a line status with an error bit (1 to 4) set, so at most -2.
constexpr std::int16_t kNoSuchPort = -1;

struct Dispatch {
    std::uint8_t code;
    std::int16_t result;
    ReceiveHandler handler;  // nullptr until the owning subsystem registers it
};

// Every control code the controller sends, with the result the pump
// returns once a frame of that code has reached its handler.
Dispatch catalogue[] = {
    {wire::take, 0, nullptr},
    {wire::crosspoint_map, 1, nullptr},
    {wire::active_masks, 2, nullptr},
    {wire::button_tables, 3, nullptr},
    {wire::input_link_map, 4, nullptr},
    {wire::output_link_map, 5, nullptr},
    {wire::input_labels, 6, nullptr},
    {wire::output_labels, 7, nullptr},
    {wire::salvo_labels, 8, nullptr},
    {wire::salvo_data, 9, nullptr},
    {wire::salvo_key_table, 10, nullptr},
    {wire::salvo_count, 11, nullptr},
    {wire::module_port_table, 12, nullptr},
    {wire::system_description, 13, nullptr},
    {wire::inhibit_row, 14, nullptr},
};

ByteObserver byte_observer = nullptr;

Dispatch* find_dispatch(std::uint8_t code) {
    for (Dispatch& entry : catalogue) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

bool frame_open() { return receive_state().ctl_char != kNone; }

std::int16_t discard(DropReason reason) {
    count_drop(reason);
    clear_all_buffers();
    return pump_result::discarded;
}

// A frame cut off by something other than its terminator.
void drop_open_frame(DropReason reason) {
    if (frame_open()) count_drop(reason);
    clear_all_buffers();
}

// Any control byte but the terminator and the poll response: whatever frame
// was open is dropped and a new one starts.
std::int16_t open_frame(std::uint8_t code) {
    drop_open_frame(DropReason::interrupted);
    receive_state().ctl_char = code;
    if (!wire::has_address_bytes(code)) {
        receive_state().address_1 = 0;
        receive_state().address_2 = 0;
    }
    return pump_result::accepted;
}

std::int16_t take_data_byte(std::uint8_t b) {
    if (!frame_open()) return discard(DropReason::stray);  // e.g. the rest of a frame whose start was lost
    if (receive_state().address_1 == kNone) {
        receive_state().address_1 = b;
        return pump_result::accepted;
    }
    if (receive_state().address_2 == kNone) {
        receive_state().address_2 = b;
        return pump_result::accepted;
    }
    if (receive_state().temp_buffer_count >= kReceiveBufferSize) return discard(DropReason::too_long);  // the byte beyond is not kept

    receive_state().temp_recv_buffer[receive_state().temp_buffer_count++] = b;
    if (wire::is_character_message(receive_state().ctl_char)) {
        // Each character is summed when the next byte arrives, so the last
        // byte, the check byte, never is.
        if (receive_state().rx_buf != kNone) receive_state().check_sum = static_cast<std::uint8_t>(receive_state().check_sum + receive_state().rx_buf);
        receive_state().rx_buf = b;
    } else if (receive_state().rx_buf == kNone) {
        receive_state().rx_buf = b;  // first half of a pair; with an even payload the check byte ends up here
    } else {
        receive_state().check_sum = static_cast<std::uint8_t>(receive_state().check_sum + wire::paired_value(receive_state().rx_buf, b));
        receive_state().rx_buf = kNone;
    }
    return pump_result::accepted;
}

std::int16_t end_frame() {
    if (!frame_open()) return discard(DropReason::stray);
    // A take or inhibit row cut off before its address, or a frame without a check byte.
    if (receive_state().address_1 == kNone || receive_state().temp_buffer_count == 0) return discard(DropReason::bad_check);
    receive_state().check_sum = wire::check_byte(receive_state().check_sum);
    if (receive_state().check_sum != receive_state().temp_recv_buffer[receive_state().temp_buffer_count - 1]) return discard(DropReason::bad_check);

    const Dispatch* dispatch = find_dispatch(receive_state().ctl_char);
    if (dispatch == nullptr || dispatch->handler == nullptr) return discard(DropReason::not_taken);
    count_accepted(receive_state().ctl_char);
    dispatch->handler(ReceivedFrame{receive_state().ctl_char, receive_state().address_1, receive_state().address_2,
                                    {receive_state().temp_recv_buffer, static_cast<std::size_t>(receive_state().temp_buffer_count)}});
    clear_all_buffers();
    return dispatch->result;
}

}  // namespace

void clear_all_buffers() {
    std::memset(receive_state().temp_recv_buffer, 0xFF, sizeof receive_state().temp_recv_buffer);
    receive_state().temp_buffer_count = 0;
    receive_state().ctl_char = kNone;
    receive_state().address_1 = kNone;
    receive_state().address_2 = kNone;
    receive_state().rx_buf = kNone;
    receive_state().check_sum = 0;
}

void register_receive_handler(std::uint8_t code, ReceiveHandler handler) {
    if (Dispatch* dispatch = find_dispatch(code)) dispatch->handler = handler;
}

ByteObserver set_byte_observer(ByteObserver observer) {
    ByteObserver previous = byte_observer;
    byte_observer = observer;
    return previous;
}

std::int16_t check_rcvd_data() {
    std::int16_t result = pump_result::nothing;
    // A pass takes only the bytes waiting when it began (at most a ring's
    // worth): a peer that never stops sending must not keep the loop from
    // its clock, its keys and its signals. The rest waits for the next pass
    // (the ring is not filled again on the way out: the wait does that).
    std::int16_t budget = -1;
    for (;;) {
        if (budget == 0) {
            // A line error right after the last byte still belongs to this pass.
            while (port_due_error(model::settings().port) < 0) drop_open_frame(DropReason::line_error);
            return result;
        }
        const std::int16_t waiting = check_port_hw(model::settings().port);
        if (waiting == 0 || waiting == kNoSuchPort) return result;
        if (waiting < 0) {
            drop_open_frame(DropReason::line_error);  // the partial frame cannot be trusted
            continue;
        }
        if (budget < 0) budget = waiting;
        --budget;
        const std::uint8_t b = getc_com(model::settings().port);
        if (byte_observer && byte_observer(b)) {
            model::count::modem_text_byte();
            continue;
        }
        if (b == wire::poll_response) {
            model::poll_answered();
            drop_open_frame(DropReason::interrupted);
        } else if (b == wire::terminator) {
            result = end_frame();
        } else if (!wire::is_data_byte(b)) {
            result = open_frame(b);
        } else {
            result = take_data_byte(b);
        }
    }
}
