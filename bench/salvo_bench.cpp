// The salvos: sending the largest list on a real line (a pseudo-terminal)
// against its floor, each change to a full SALVO.DAT (written whole, flushed
// to disk and renamed into place), and a retrieval's largest salvo frame
// received into SALVO.001.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/real_time_backend.h"
#include "salvo/salvo.h"
#include "salvo/salvo_data.h"
#include "salvo/salvo_internal.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/receive_state.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A directory of its own for the salvo files (under TMPDIR, so the file
// system whose flushes are timed can be chosen), left again afterwards.
struct WorkDirectory {
    fs::path previous = fs::current_path();
    fs::path path;
    WorkDirectory() {
        std::string pattern = (fs::temp_directory_path() / "salvo-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        fs::current_path(path);
    }
    ~WorkDirectory() {
        fs::current_path(previous);
        fs::remove_all(path);
    }
};

// 1000 records in 128 salvos, numbered from `first`.
void write_full_salvo_file(int first) {
    std::ofstream out("SALVO.DAT", std::ios::binary);
    for (int k = 0; k < kMaxSalvoRecords; ++k) {
        const unsigned char record[kSalvoRecordBytes] = {static_cast<unsigned char>(first + k * 128 / kMaxSalvoRecords),
                                                         'B', 'E', 'N', 'C', 'H', ' ', ' ', ' ',
                                                         static_cast<unsigned char>(k), static_cast<unsigned char>(k),
                                                         static_cast<unsigned char>(k), 0, 0x01};
        out.write(reinterpret_cast<const char*>(record), sizeof record);
    }
}

void report_percentiles(benchmark::State& state, std::vector<double> samples_ms) {
    if (samples_ms.empty()) return;
    std::sort(samples_ms.begin(), samples_ms.end());
    state.counters["p50_ms"] = samples_ms[samples_ms.size() / 2];
    state.counters["p99_ms"] = samples_ms[samples_ms.size() * 99 / 100];
    state.counters["max_ms"] = samples_ms.back();
}

// ---- Sending -----------------------------------------------------------------------

void BM_SendSalvos(benchmark::State& state) {
    WorkDirectory directory;
    RealTimeBackend clock;
    reset_system_tables();
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    set_port_device(model::settings().port, ::ptsname(master));
    setup_ports();
    write_full_salvo_file(0);
    create_salvo_alphas();

    std::atomic<bool> reading{true};
    std::atomic<std::size_t> received{0};
    std::thread reader([&] {  // the controller takes every byte as it comes
        std::uint8_t chunk[4096];
        pollfd p{master, POLLIN, 0};
        while (reading) {
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n <= 0) break;
            received += static_cast<std::size_t>(n);
        }
    });
    double seconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        send_salvos(27, 4);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    reading = false;
    reader.join();
    reset_port(model::settings().port);
    ::close(master);

    // The floor: four pauses of a second; a pseudo-terminal has no line
    // rate, so its bytes add nothing (at 19200 baud they would add 7.06 s).
    const double floor = 4.0;
    state.counters["seconds"] = seconds;
    state.counters["floor_s"] = floor;
    state.counters["over_floor_ms"] = 1000 * (seconds - floor);
    state.counters["bytes"] = static_cast<double>(received.load());
    state.counters["salvos"] = alpha_count;
}
BENCHMARK(BM_SendSalvos)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// ---- File operations -------------------------------------------------------------------

// Times `operation` on a full file; `undo` (not timed) puts the file back.
void time_file_operation(benchmark::State& state, const std::function<void()>& operation,
                         const std::function<void()>& undo) {
    WorkDirectory directory;
    reset_system_tables();
    write_full_salvo_file(1);  // a salvo 0 goes first
    count_salvos();
    std::vector<double> samples;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        operation();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000);
        if (number_of_salvos == 0) state.SkipWithError("the file was lost");
        undo();
    }
    report_percentiles(state, samples);
}

SALVO first_record() {
    SALVO s{};
    s.number = 0;
    std::memcpy(s.label, "FIRST   ", 9);
    s.control = 0x01;
    return s;
}

void BM_InsertAtFirst(benchmark::State& state) {
    const SALVO s = first_record();
    time_file_operation(state, [&] { insert_salvo(&s); }, [] { delete_salvo(1); });
}
BENCHMARK(BM_InsertAtFirst)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DeleteFirst(benchmark::State& state) {
    SALVO removed{};
    time_file_operation(
        state, [&] { read_a_record(1, &removed); delete_salvo(1); }, [&] { insert_salvo(&removed); });
}
BENCHMARK(BM_DeleteFirst)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// The editor's save of a record whose salvo number changed: relabel, delete and insert, one replacement.
void BM_Renumber(benchmark::State& state) {
    int turn = 0;
    time_file_operation(
        state,
        [&] {
            SALVO s{};
            read_a_record(500, &s);
            s.number = static_cast<std::uint8_t>(turn++ % 2 ? 3 : 120);
            save_salvo_record(s, SalvoSave::move, 500);
        },
        [] {});
}
BENCHMARK(BM_Renumber)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Relabel(benchmark::State& state) {
    int turn = 0;
    time_file_operation(
        state,
        [&] {
            ++turn;
            update_salvo_record(64, turn % 2 ? "RENAMED " : "BENCH   ", static_cast<std::uint8_t>(turn));
        },
        [] {});
}
BENCHMARK(BM_Relabel)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Receiving ------------------------------------------------------------------------------

// The largest salvo data frame the receive buffer holds: 1666 records, through the pump in
// pieces as large as the port's ring, into SALVO.001.
void BM_ReceiveSalvoData(benchmark::State& state) {
    WorkDirectory directory;
    reset_system_tables();
    reset_port_driver();
    set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize);
    clear_all_buffers();
    register_salvo_handlers();
    num_salvo_alphas = 128;
    for (int k = 0; k < kSalvoLabels; ++k) std::memcpy(salvo_alphas[k], "RECEIVED", 9);

    constexpr int kRecords = 1666;
    std::vector<std::uint8_t> frame{0xEB};
    std::uint8_t sum = 0;
    for (int r = 0; r < kRecords; ++r) {
        const std::uint8_t values[6] = {static_cast<std::uint8_t>(r / 13), static_cast<std::uint8_t>(r),
                                        static_cast<std::uint8_t>(r * 3), static_cast<std::uint8_t>(r * 7), 0, 0x01};
        for (std::uint8_t v : values) {
            frame.push_back(v & 0x7F);
            frame.push_back(v >> 7);
            sum = static_cast<std::uint8_t>(sum + v);
        }
    }
    frame.push_back(sum & 0x7F);
    frame.push_back(0xFF);

    std::vector<double> samples;
    for (auto _ : state) {
        model::detail::writable_link().got_sysinfo = 0;
        const Clock::time_point start = Clock::now();
        for (std::size_t at = 0; at < frame.size(); at += kPortInputBufferSize) {
            port_received(model::settings().port, frame.data() + at, std::min<std::size_t>(kPortInputBufferSize, frame.size() - at));
            check_rcvd_data();
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (model::link().got_sysinfo != 9 || number_of_salvos != kRecords) state.SkipWithError("SALVO.001 was not written");
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    report_percentiles(state, samples);
    reset_port_driver();
}
BENCHMARK(BM_ReceiveSalvoData)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
