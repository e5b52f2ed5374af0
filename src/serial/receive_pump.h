// The receive pump: every screen loop calls check_rcvd_data on each pass.
// It drains the port's receive ring, assembles frames in its receive state
// (so a frame may span any number of calls), and hands each frame whose
// check byte matches to the handler of its control code.
//
// A handler runs inside the pump and gets the frame it handles: its control
// code, the address bytes of takes and inhibit rows, and its data bytes
// (the check byte last). It checks their number itself; the frame lives
// only for the call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "serial/wire.h"

// Results of check_rcvd_data besides the dispatch codes of the handlers.
namespace pump_result {
constexpr std::int16_t nothing = 0;     // no byte arrived (a take handed over is 0 as well)
constexpr std::int16_t accepted = 1;    // a byte went into an open frame or opened one
constexpr std::int16_t discarded = 99;  // a frame or stray byte was dropped
}  // namespace pump_result

// Takes the bytes waiting in the ring of port `port` when it is called (no
// more, so a flood cannot hold the loop) and returns the result of the
// last byte handled: a frame's dispatch code, 1, 99, or 0 when nothing
// arrived. Never waits for a byte.
std::int16_t check_rcvd_data();

// No frame open: the receive buffer filled with 0xFF, the count and the
// check sum 0, `ctl_char`, the address bytes and `rx_buf` 0xFF.
void clear_all_buffers();

// Each subsystem that owns a message registers its handler at start-up.
// Until then, and for every code the controller does not send, a frame
// that passes its check is discarded with result 99. nullptr unregisters.
struct ReceivedFrame {
    std::uint8_t code;
    std::uint8_t address_1, address_2;   // takes and inhibit rows; 0 in the other frames
    std::span<const std::uint8_t> data;  // the data bytes, the check byte last

    int size() const { return static_cast<int>(data.size()); }
    // The k-th value of a frame of pairs: bytes 2k and 2k + 1 (the low 7
    // bits, then the high bit), k below size() / 2.
    std::uint8_t value(int k) const {
        return wire::paired_value(data[static_cast<std::size_t>(2 * k)], data[static_cast<std::size_t>(2 * k + 1)]);
    }
    // The first N values of a frame of pairs, in order; N at most size() / 2.
    template <std::size_t N>
    std::array<std::uint8_t, N> values() const {
        std::array<std::uint8_t, N> all{};
        for (std::size_t k = 0; k < N; ++k) all[k] = value(static_cast<int>(k));
        return all;
    }
    // The output a take or an inhibit row is for.
    std::uint8_t output() const { return wire::address_output(address_1, address_2); }
};
using ReceiveHandler = void (*)(const ReceivedFrame& frame);
void register_receive_handler(std::uint8_t code, ReceiveHandler handler);

// Sees every byte the pump takes from the port, in order, before the pump
// handles it: the modem dialer reads the modem's answer this way, since the
// pump drains the port on every pass. An observer that returns true has
// taken the byte as modem text: the pump counts it as such and does not
// look at it. Returns the observer it replaces; nullptr removes it.
using ByteObserver = bool (*)(std::uint8_t byte);
ByteObserver set_byte_observer(ByteObserver observer);
