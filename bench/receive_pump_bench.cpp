// How fast the receive pump takes bytes out of the port's ring: button
// tables, the largest message in use (0xFD, 4352 paired values, 8707 bytes
// on the wire), fed through the ring a ring's worth at a time; and line
// noise of data bytes outside any frame, each of which clears the receive
// state, the pump's slowest case. The frames are also taken from an RFC 2217
// connection, through the Telnet client, for what that layer costs: the
// button tables (one 0xFF in 8707 bytes) and a stream of take reports (one
// in every 7 bytes, the densest the controller sends).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/frame.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/receive_state.h"
#include "serial/telnet.h"
#include "serial/wire.h"

namespace {

std::vector<std::uint8_t> wire_bytes;
void capture(std::uint8_t byte) { wire_bytes.push_back(byte); }

std::int64_t frames_handled = 0;
void received_button_tables(const ReceivedFrame&) { ++frames_handled; }

// 64 templates of 64 buttons, then the template of each output.
constexpr int kButtonTableValues = kTemplates * kButtons + kChannels;

std::vector<std::uint8_t> button_tables_frame() {
    wire_bytes.clear();
    set_byte_sink(capture);
    FrameSender frame;
    frame.begin(wire::button_tables);
    for (int k = 0; k < kButtonTableValues; ++k) frame.paired(static_cast<std::uint8_t>(k * 37));
    frame.end();
    set_byte_sink(nullptr);
    return wire_bytes;
}

void BM_ReceiveButtonTables(benchmark::State& state) {
    reset_system_tables();
    set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize);
    clear_all_buffers();
    register_receive_handler(wire::button_tables, received_button_tables);
    const std::vector<std::uint8_t> frame = button_tables_frame();
    frames_handled = 0;

    for (auto _ : state) {
        for (std::size_t at = 0; at < frame.size(); at += kPortInputBufferSize) {
            std::size_t piece = std::min<std::size_t>(kPortInputBufferSize, frame.size() - at);
            port_received(model::settings().port, frame.data() + at, piece);
            benchmark::DoNotOptimize(check_rcvd_data());
        }
    }

    if (frames_handled != static_cast<std::int64_t>(state.iterations())) {
        state.SkipWithError("a frame did not reach its handler");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
    register_receive_handler(wire::button_tables, nullptr);
}
BENCHMARK(BM_ReceiveButtonTables);

void BM_ReceiveStrayBytes(benchmark::State& state) {
    reset_system_tables();
    set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize);
    clear_all_buffers();
    std::vector<std::uint8_t> noise(kPortInputBufferSize);
    for (std::size_t k = 0; k < noise.size(); ++k) noise[k] = static_cast<std::uint8_t>(k & 0x7F);

    for (auto _ : state) {
        port_received(model::settings().port, noise.data(), noise.size());
        benchmark::DoNotOptimize(check_rcvd_data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * noise.size()));
}
BENCHMARK(BM_ReceiveStrayBytes);

std::int64_t takes_handled = 0;
void received_take(const ReceivedFrame&) { ++takes_handled; }

// Take reports, a ring's worth.
std::vector<std::uint8_t> take_frames() {
    wire_bytes.clear();
    set_byte_sink(capture);
    for (int k = 0; wire_bytes.size() + 7 <= kPortInputBufferSize; ++k) {
        FrameSender frame;
        frame.begin(wire::take, static_cast<std::uint8_t>(k));
        frame.paired(static_cast<std::uint8_t>(255 - k));
        frame.end();
    }
    set_byte_sink(nullptr);
    return wire_bytes;
}

// The bytes as an RFC 2217 server sends them: each 0xFF doubled.
std::vector<std::uint8_t> as_telnet(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t byte : bytes) {
        std::uint8_t escaped[2];
        out.insert(out.end(), escaped, escaped + TelnetClient::escape(byte, escaped));
    }
    return out;
}

// Feeds bytes to the ring in pieces of at most a ring's worth, straight or
// through the Telnet client, running the pump after each piece.
void feed(const std::vector<std::uint8_t>& bytes, TelnetClient* telnet) {
    for (std::size_t at = 0; at < bytes.size(); at += kPortInputBufferSize) {
        std::size_t piece = std::min<std::size_t>(kPortInputBufferSize, bytes.size() - at);
        if (telnet)
            telnet->decode(
                bytes.data() + at, piece, [](const std::uint8_t* data, std::size_t n) { port_received(model::settings().port, data, n); },
                [](std::uint8_t status) { port_line_error(model::settings().port, status); });
        else
            port_received(model::settings().port, bytes.data() + at, piece);
        benchmark::DoNotOptimize(check_rcvd_data());
    }
}

void BM_ReceiveButtonTablesThroughTelnet(benchmark::State& state) {
    reset_system_tables();
    set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize);
    clear_all_buffers();
    register_receive_handler(wire::button_tables, received_button_tables);
    const std::vector<std::uint8_t> frame = button_tables_frame();
    const std::vector<std::uint8_t> sent = as_telnet(frame);
    TelnetClient telnet;
    frames_handled = 0;

    for (auto _ : state) feed(sent, &telnet);

    if (frames_handled != static_cast<std::int64_t>(state.iterations())) {
        state.SkipWithError("a frame did not reach its handler");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
    register_receive_handler(wire::button_tables, nullptr);
}
BENCHMARK(BM_ReceiveButtonTablesThroughTelnet);

// Take reports, straight into the ring (Raw) or through the Telnet client.
template <bool kThroughTelnet>
void BM_ReceiveTakes(benchmark::State& state) {
    reset_system_tables();
    set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize);
    clear_all_buffers();
    register_receive_handler(wire::take, received_take);
    const std::vector<std::uint8_t> frames = take_frames();
    const std::vector<std::uint8_t> sent = kThroughTelnet ? as_telnet(frames) : frames;
    TelnetClient telnet;
    takes_handled = 0;

    for (auto _ : state) feed(sent, kThroughTelnet ? &telnet : nullptr);

    if (takes_handled != static_cast<std::int64_t>(state.iterations() * (frames.size() / 7))) {
        state.SkipWithError("a take did not reach its handler");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames.size()));
    register_receive_handler(wire::take, nullptr);
}
BENCHMARK(BM_ReceiveTakes<false>)->Name("BM_ReceiveTakes/raw");
BENCHMARK(BM_ReceiveTakes<true>)->Name("BM_ReceiveTakes/telnet");

}  // namespace
