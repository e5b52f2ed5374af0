// How fast the receive pump takes bytes out of the port's ring: button
// tables, the largest message in use (0xFD, 4352 paired values, 8707 bytes
// on the wire), fed through the ring a ring's worth at a time; and line
// noise of data bytes outside any frame, each of which clears the receive
// state, the pump's slowest case.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kit/settings.h"
#include "kit/system_tables.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/receive_state.h"
#include "serial/wire.h"

namespace {

std::vector<std::uint8_t> wire_bytes;
void capture(std::uint8_t byte) { wire_bytes.push_back(byte); }

std::int64_t frames_handled = 0;
void received_button_tables() { ++frames_handled; }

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
    set_port_bufin(port, port_input_buffer, kPortInputBufferSize);
    clear_all_buffers();
    register_receive_handler(wire::button_tables, received_button_tables);
    const std::vector<std::uint8_t> frame = button_tables_frame();
    frames_handled = 0;

    for (auto _ : state) {
        for (std::size_t at = 0; at < frame.size(); at += kPortInputBufferSize) {
            std::size_t piece = std::min<std::size_t>(kPortInputBufferSize, frame.size() - at);
            port_received(port, frame.data() + at, piece);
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
    set_port_bufin(port, port_input_buffer, kPortInputBufferSize);
    clear_all_buffers();
    std::vector<std::uint8_t> noise(kPortInputBufferSize);
    for (std::size_t k = 0; k < noise.size(); ++k) noise[k] = static_cast<std::uint8_t>(k & 0x7F);

    for (auto _ : state) {
        port_received(port, noise.data(), noise.size());
        benchmark::DoNotOptimize(check_rcvd_data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * noise.size()));
}
BENCHMARK(BM_ReceiveStrayBytes);

}  // namespace
