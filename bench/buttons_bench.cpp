// The button tables and the equipment switches on a real line (a
// pseudo-terminal): how long sending the button tables takes against its
// floor, how soon a module switch comes back as a marker, and what
// receiving one button-tables frame costs the receive pump.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "buttons/buttons.h"
#include "buttons/buttons_internal.h"
#include "equipment/equipment.h"
#include "equipment/equipment_internal.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "platform/screen.h"
#include "pty_line.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/receive_state.h"
#include "serial/wire.h"
#include "ui/screen_kit.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kButtonFrameBytes = 8707;
constexpr std::size_t kFirstTemplateByte = 513;
constexpr double kBitsPerByte = 10;  // 8 data bits, a start and a stop bit
constexpr double kBaud = 19200;

void BM_TransmitButtons(benchmark::State& state) {
    RealTimeBackend clock;
    PtyLine line;
    // The controller reads every byte as it comes and notes when.
    std::vector<Clock::time_point> read_at;
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        std::uint8_t chunk[4096];
        pollfd p{line.master, POLLIN, 0};
        while (reading) {
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(line.master, chunk, sizeof chunk);
            if (n <= 0) break;
            read_at.insert(read_at.end(), static_cast<std::size_t>(n), Clock::now());
        }
    });
    double seconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        transmit_buttons(23, 6);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reading = false;
    reader.join();

    // The pause after each template, as the far end saw it.
    double shortest_gap_ms = 1e9;
    if (read_at.size() == kButtonFrameBytes) {
        for (int t = 1; t <= 64; ++t) {
            const std::size_t next = kFirstTemplateByte + 128 * t;
            shortest_gap_ms = std::min(
                shortest_gap_ms, std::chrono::duration<double, std::milli>(read_at[next] - read_at[next - 1]).count());
        }
    } else {
        state.SkipWithError("the far end did not read one whole frame");
    }
    // The floor: 64 pauses of 40 ms; a pseudo-terminal has no line rate, a
    // real line at 19200 baud adds the frame's bytes on top.
    const double floor = 64 * 0.040;
    state.counters["seconds"] = seconds;
    state.counters["floor_s"] = floor;
    state.counters["over_floor_pct"] = 100 * (seconds - floor) / floor;
    state.counters["shortest_gap_ms"] = shortest_gap_ms;
    state.counters["bytes_at_19200_s"] = kButtonFrameBytes * kBitsPerByte / kBaud;
}
BENCHMARK(BM_TransmitButtons)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Space on a module's field: the 0xF0 frame goes out, the controller echoes
// it, the receive pump hands it to its handler and the marker is drawn. The
// far end echoes at once (argument 0), or after the time 18 bytes take at
// 19200 baud (argument 1), the line rate a pseudo-terminal does not have.
void BM_ModuleSwitchRoundTrip(benchmark::State& state) {
    RealTimeBackend clock;
    PtyLine line;
    register_equipment_handlers();
    const bool line_rate = state.range(0) != 0;
    const auto line_time = std::chrono::microseconds(static_cast<int>(18 * kBitsPerByte / kBaud * 1e6));
    std::atomic<bool> echoing{true};
    std::thread controller([&] {
        std::vector<std::uint8_t> frame;
        std::uint8_t chunk[256];
        pollfd p{line.master, POLLIN, 0};
        while (echoing) {
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(line.master, chunk, sizeof chunk);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                frame.push_back(chunk[i]);
                if (chunk[i] != 0xFF) continue;
                if (frame.front() == wire::active_masks) {
                    if (line_rate) std::this_thread::sleep_for(line_time);
                    if (::write(line.master, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) break;
                }
                frame.clear();
            }
        }
    });

    model::detail::writable_frame().qmt1_8 = 0x0F;
    model::detail::writable_link().got_mcu_masks = 1;
    model::session().screen_active = screens::equipment_qmts;
    draw_qmt_screen();

    std::vector<double> samples;
    for (auto _ : state) {
        const bool switch_on = (model::frame().qmt1_8 & 1) == 0;
        const int marker_column = switch_on ? 17 : 27;
        const Clock::time_point pressed = Clock::now();
        send_qmt_active(0, switch_on ? 1 : 0);
        // The tab's loop: wait for the line, pump, look at the marker.
        while (con::screen().at(marker_column, 10).ch != 0x04) {
            platform::wait_for_event(50);
            check_rcvd_data();
            if (Clock::now() - pressed > std::chrono::seconds(2)) {
                state.SkipWithError("the marker never changed");
                break;
            }
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    echoing = false;
    controller.join();
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_ms"] = samples[samples.size() / 2];
        state.counters["p99_ms"] = samples[samples.size() * 99 / 100];
        state.counters["max_ms"] = samples.back();
    }
    state.counters["goal_ms"] = 18 * kBitsPerByte / kBaud * 1000 + 10;
}
BENCHMARK(BM_ModuleSwitchRoundTrip)->Arg(0)->Arg(1)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

// One whole 0xFD frame through the ring and the pump, with the real handler
// storing it (and, with argument 1, rewriting the server's buttons file).
void BM_ReceiveButtonTables(benchmark::State& state) {
    // The server's file goes to a directory of its own.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::string scratch = (std::filesystem::temp_directory_path() / "tmrterm-bench-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) {
        state.SkipWithError("no scratch directory");
        return;
    }
    std::filesystem::current_path(scratch);
    reset_system_tables();
    model::settings().run_server = static_cast<std::int16_t>(state.range(0));
    set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize);
    clear_all_buffers();
    register_button_handlers();

    std::vector<std::uint8_t> frame{wire::button_tables};
    unsigned sum = 0;
    for (int k = 0; k < kChannels + kTemplates * kButtons; ++k) {
        const std::uint8_t v = static_cast<std::uint8_t>(k < kChannels ? k % kTemplates : k * 37);
        frame.push_back(v & 0x7F);
        frame.push_back(v >> 7);
        sum += v;
    }
    frame.push_back(sum & 0x7F);
    frame.push_back(wire::terminator);

    for (auto _ : state) {
        model::detail::writable_link().got_sysinfo = 0;
        for (std::size_t at = 0; at < frame.size(); at += kPortInputBufferSize) {
            const std::size_t piece = std::min<std::size_t>(kPortInputBufferSize, frame.size() - at);
            port_received(model::settings().port, frame.data() + at, piece);
            benchmark::DoNotOptimize(check_rcvd_data());
        }
        if (model::link().got_sysinfo != 3) {
            state.SkipWithError("the frame did not reach its handler");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
    model::settings().run_server = 0;
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(scratch);
}
BENCHMARK(BM_ReceiveButtonTables)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
