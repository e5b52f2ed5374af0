// Workstations reading the server files while the server rewrites them: a
// new file every 50 ms for 5 s (100 differing crosspoint maps, or 100
// changing inhibit tables), three workstation processes reading the file
// whole as fast as they can (open, read, close). Counts the broken reads: a
// file shorter than its layout, or a map older than its sequence number.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "model/frame.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "server/server_files.h"

namespace {

constexpr int kWrites = 100;
constexpr auto kWriteInterval = std::chrono::milliseconds(50);
constexpr int kWorkstations = 3;

// Shared with the workstation processes.
struct Tally {
    std::atomic<bool> writing;
    std::atomic<long> reads;
    std::atomic<long> short_reads;
    std::atomic<long> stale_maps;
};

// Map s routes output o from input (s + o) mod 255, so every byte tells
// which map it came from.
std::uint8_t routed_input(int sequence, int output) { return static_cast<std::uint8_t>((sequence + output) % 255); }

// How far sequence number `earlier` comes before `later` (they run 0 to 254).
int sequence_distance(int earlier, int later) { return (later - earlier + 255) % 255; }

bool stale_map(const std::vector<unsigned char>& bytes) {
    for (int o = 0; o < kChannels; ++o) {
        int from = (bytes[1 + o] - o + 255 * 2) % 255;  // the map this byte was written with
        int behind = sequence_distance(from, bytes[0]);
        if (behind > 0 && behind < 128) return true;
    }
    return false;
}

[[noreturn]] void read_as_workstation(Tally& tally, const std::string& name, std::size_t size, bool is_map) {
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    while (tally.writing) {
        int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        bytes.clear();
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        ::close(fd);
        ++tally.reads;
        if (bytes.size() != size)
            ++tally.short_reads;
        else if (is_map && stale_map(bytes))
            ++tally.stale_maps;
    }
    std::_Exit(0);
}

// Each map differs from the last, as the sequence number moves on.
void write_map(int) {
    for (int o = 0; o < kChannels; ++o) model::detail::writable_frame().outputs[o] = routed_input(server_id_num, o);
    write_server_xpoint_file();
}

void write_inhibits(int write) {
    std::memset(model::detail::writable_frame().inhibits, write % 2, sizeof model::detail::writable_frame().inhibits);
    model::detail::writable_frame().inhibits[write % kChannels][0] ^= 1;  // every table differs from the last
    write_server_inhibit_file();
}

void measure(benchmark::State& state, const char* name, std::size_t size, void (*write)(int)) {
    auto directory = std::filesystem::temp_directory_path() / ("tmrterm-server-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    reset_system_tables();
    model::settings().run_server = 1;
    const bool is_map = write == write_map;

    void* shared = ::mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    auto* tally = new (shared) Tally{};
    for (auto _ : state) {
        tally->writing = true;
        tally->reads = tally->short_reads = tally->stale_maps = 0;
        write(0);  // the file as it stands at start
        std::vector<pid_t> workstations;
        for (int n = 0; n < kWorkstations; ++n) {
            pid_t pid = ::fork();
            if (pid == 0) read_as_workstation(*tally, name, size, is_map);
            workstations.push_back(pid);
        }
        auto next = std::chrono::steady_clock::now();
        for (int k = 1; k <= kWrites; ++k) {
            next += kWriteInterval;
            std::this_thread::sleep_until(next);
            write(k);
        }
        tally->writing = false;
        for (pid_t pid : workstations) ::waitpid(pid, nullptr, 0);
    }
    state.counters["reads"] = static_cast<double>(tally->reads);
    state.counters["short_reads"] = static_cast<double>(tally->short_reads);
    state.counters["stale_maps"] = static_cast<double>(tally->stale_maps);
    state.counters["broken_reads"] = static_cast<double>(tally->short_reads + tally->stale_maps);
    ::munmap(shared, sizeof(Tally));

    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
}

void BM_WorkstationsReadingMaps(benchmark::State& state) { measure(state, "xptmap.ndf", 1 + kChannels, write_map); }
void BM_WorkstationsReadingInhibits(benchmark::State& state) {
    measure(state, "inhbt.ndf", sizeof model::frame().inhibits, write_inhibits);
}

}  // namespace

BENCHMARK(BM_WorkstationsReadingMaps)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WorkstationsReadingInhibits)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
