// What the latency benchmarks share: their samples summarised as counters,
// the frame's report of a take, and the controller's end of the line
// answering a take with its report.
#pragma once

#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
inline double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The frame's report that output (0 to 255) now carries input, as the
// controller writes it on the line.
inline std::array<std::uint8_t, 7> take_report(int output, int input) {
    return {0xFE,
            static_cast<std::uint8_t>(output >> 4),
            static_cast<std::uint8_t>(output & 0x0F),
            static_cast<std::uint8_t>(input & 0x7F),
            static_cast<std::uint8_t>(input >> 7),
            static_cast<std::uint8_t>(input & 0x7F),
            0xFF};
}

// Median, 99th percentile, maximum and count of samples measured in `unit`
// ("ms", "us"), as counters named WHAT_median_UNIT and so on.
inline void report(benchmark::State& state, std::vector<double> samples, const std::string& what,
                   const std::string& unit = "ms") {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters[what + "_median_" + unit] = samples[samples.size() / 2];
    state.counters[what + "_p99_" + unit] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters[what + "_max_" + unit] = samples.back();
    state.counters[what + "_samples"] = static_cast<double>(samples.size());
}

// The far end of the line: reads the take the terminal sends, then answers
// with the frame's report of it (the same bytes), noting when it went out.
inline Clock::time_point report_take(int master) {
    std::vector<std::uint8_t> frame;
    pollfd p{master, POLLIN, 0};
    while (frame.size() < 7 && ::poll(&p, 1, 2000) > 0) {
        std::uint8_t chunk[64];
        ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0) break;
        frame.insert(frame.end(), chunk, chunk + n);
    }
    const Clock::time_point at = Clock::now();
    (void)!::write(master, frame.data(), frame.size());
    return at;
}

}  // namespace bench
