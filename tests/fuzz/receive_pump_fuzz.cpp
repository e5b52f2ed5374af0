// Random controller bytes in random pieces through the receive pump. Besides
// surviving, every frame a handler is given must have a matching check byte,
// a count within the buffer, data bytes only and the address bytes of its
// code; every call must drain the ring; and the same bytes must reach the
// handlers the same way however the device's reads split them.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/frame.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/receive_state.h"
#include "serial/wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

struct Frame {
    std::uint8_t code, address_1, address_2;
    Bytes data;
    bool operator==(const Frame&) const = default;
};

std::vector<Frame> frames;

// Characters are summed one by one; pairs as their 8-bit values, the check
// byte included when it falls as the second half of a pair.
bool check_byte_matches(std::uint8_t code, const Bytes& data) {
    std::uint8_t sum = 0;
    if (wire::is_character_message(code)) {
        for (std::size_t k = 0; k + 1 < data.size(); ++k) sum = static_cast<std::uint8_t>(sum + data[k]);
    } else {
        for (std::size_t k = 0; k + 1 < data.size(); k += 2) {
            sum = static_cast<std::uint8_t>(sum + wire::paired_value(data[k], data[k + 1]));
        }
    }
    return wire::check_byte(sum) == data.back();
}

void received_frame(const ReceivedFrame& received) {
    require(received.size() >= 1 && received.size() <= kReceiveBufferSize);
    require(!wire::is_data_byte(received.code) && received.code != wire::terminator &&
            received.code != wire::poll_response);
    if (wire::has_address_bytes(received.code)) {
        require(wire::is_data_byte(received.address_1) && wire::is_data_byte(received.address_2));
    } else {
        require(received.address_1 == 0 && received.address_2 == 0);
    }
    Frame frame{received.code, received.address_1, received.address_2,
                Bytes(received.data.begin(), received.data.end())};
    require(std::all_of(frame.data.begin(), frame.data.end(), wire::is_data_byte));
    require(check_byte_matches(frame.code, frame.data));
    frames.push_back(std::move(frame));
}

bool is_result(std::int16_t result) { return (result >= 0 && result <= 14) || result == 99; }

std::int16_t pump(const std::uint8_t* bytes, std::size_t count) {
    port_received(model::settings().port, bytes, count);
    std::int16_t result = check_rcvd_data();
    require(check_port_hw(model::settings().port) == 0);
    require(is_result(result));
    require(receive_state().temp_buffer_count >= 0 && receive_state().temp_buffer_count <= kReceiveBufferSize);
    return result;
}

struct Run {
    std::vector<Frame> frames;
    std::int16_t poll_response;
    std::uint8_t ctl_char, address_1, address_2, rx_buf, check_sum;
    Bytes open_frame;
    std::vector<std::uint64_t> dropped;
    std::uint64_t polls_answered;
    bool operator==(const Run&) const = default;
};

void start_run() {
    clear_all_buffers();
    model::detail::writable_link().got_poll_response = 0;
    frames.clear();
    reset_link_counters();
}

Run end_run() {
    // Every frame a handler saw was counted as accepted.
    require(frames_accepted_total() == frames.size());
    return {frames,
            model::link().got_poll_response,
            receive_state().ctl_char,
            receive_state().address_1,
            receive_state().address_2,
            receive_state().rx_buf,
            receive_state().check_sum,
            Bytes(receive_state().temp_recv_buffer, receive_state().temp_recv_buffer + receive_state().temp_buffer_count),
            std::vector<std::uint64_t>(std::begin(model::link_counters().frames_dropped), std::end(model::link_counters().frames_dropped)),
            model::link_counters().polls_answered};
}

// The drops a byte can cause by itself, each with result 99.
std::uint64_t discards() {
    const auto& d = model::link_counters().frames_dropped;
    return d[static_cast<int>(DropReason::bad_check)] + d[static_cast<int>(DropReason::too_long)] +
           d[static_cast<int>(DropReason::stray)] + d[static_cast<int>(DropReason::not_taken)];
}

bool set_up() {
    reset_system_tables();
    set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize);
    for (int code = 0x80; code <= 0xFE; ++code) register_receive_handler(code, received_frame);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = set_up();
    (void)ready;
    FuzzedDataProvider input(data, size);
    std::vector<Bytes> pieces;  // one device read each, at most what the ring holds
    while (input.remaining_bytes() > 0) {
        // Long runs of data bytes reach the size limit of a frame.
        const int repeats = input.ConsumeIntegralInRange(1, 6);
        const bool data_only = input.ConsumeBool();
        Bytes piece = input.ConsumeBytes<std::uint8_t>(
            input.ConsumeIntegralInRange<std::size_t>(0, kPortInputBufferSize));
        if (data_only) {
            for (std::uint8_t& byte : piece) byte &= 0x7F;
        }
        for (int k = 0; k < repeats; ++k) pieces.push_back(piece);
    }

    start_run();
    std::vector<std::int16_t> piece_results;
    for (const Bytes& piece : pieces) piece_results.push_back(pump(piece.data(), piece.size()));
    const Run in_pieces = end_run();

    // The same bytes one call each: a piece's result is that of its last
    // byte other than a poll response, or 0.
    start_run();
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        std::int16_t expected = pump_result::nothing;
        for (std::uint8_t byte : pieces[p]) {
            const std::uint64_t before = discards();
            std::int16_t result = pump(&byte, 1);
            if (byte != wire::poll_response) expected = result;
            // A byte is discarded (99) exactly when it counts one drop.
            require(discards() - before == (result == pump_result::discarded && byte != wire::poll_response ? 1u : 0u));
        }
        require(piece_results[p] == expected);
    }
    require(end_run() == in_pieces);
    return 0;
}
