// The crosspoint map on a real line (a pseudo-terminal): how long sending
// the inhibit table takes against its floor, and how soon a take reported
// by the controller shows on the map.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "platform/screen.h"
#include "latency.h"
#include "pty_line.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "ui/screen_kit.h"
#include "xpoint/crosspoint_geometry.h"
#include "xpoint/xpoint.h"
#include "xpoint/xpoint_internal.h"

namespace {

using bench::Clock;

void BM_SendInhibits(benchmark::State& state) {
    RealTimeBackend clock;
    PtyLine line;
    std::atomic<bool> reading{true};
    std::thread reader([&] {  // the controller takes every byte as it comes
        std::uint8_t chunk[4096];
        pollfd p{line.master, POLLIN, 0};
        while (reading) {
            if (::poll(&p, 1, 20) > 0 && ::read(line.master, chunk, sizeof chunk) <= 0) break;
        }
    });
    double seconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        send_inhibits(43, 17);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    reading = false;
    reader.join();
    // The floor: 256 rows each followed by 40 ms; a pseudo-terminal has no
    // line rate, so the bytes themselves add nothing to it.
    const double floor = 256 * 0.040;
    state.counters["seconds"] = seconds;
    state.counters["floor_s"] = floor;
    state.counters["over_floor_pct"] = 100 * (seconds - floor) / floor;
    state.counters["over_floor_and_lead_wait_pct"] = 100 * (seconds - floor - 0.5) / (floor + 0.5);
}
BENCHMARK(BM_SendInhibits)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// From a take frame written at the controller's end to its X on the map.
void BM_TakeLatency(benchmark::State& state) {
    RealTimeBackend clock;
    PtyLine line;
    register_xpoint_handlers();
    model::session().screen_active = screens::crosspoint_map;
    model::session().in_page = model::session().out_page = 0;
    xpoint_screen();

    std::vector<double> samples;
    int n = 0;
    for (auto _ : state) {
        const int output = n % 16, input = (n * 7 + 1) % 60;
        ++n;
        const auto frame = bench::take_report(output, input);
        const int column = xpoint_cell_column(input), row = xpoint_row(output);
        Clock::time_point sent = Clock::now();
        if (::write(line.master, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) state.SkipWithError("write failed");
        // The map screen's loop: wait for the line, pump, look at the grid.
        while (con::screen().at(column, row).ch != 'X' || model::frame().outputs[output] != input) {
            platform::wait_for_event(50);
            check_rcvd_data();
            if (Clock::now() - sent > std::chrono::seconds(2)) {
                state.SkipWithError("the take never showed");
                break;
            }
        }
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_ms"] = samples[samples.size() / 2];
        state.counters["p99_ms"] = samples[samples.size() * 99 / 100];
        state.counters["max_ms"] = samples.back();
    }
}
BENCHMARK(BM_TakeLatency)->Iterations(500)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
