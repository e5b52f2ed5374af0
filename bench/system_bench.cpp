// The whole system: save and restore of the configuration image, the
// retrieval of the frame's configuration against the simulator (paced at
// 19200 baud against the line-rate floor, and unpaced), and a modem dial
// against the floor of its waits.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dialer.h"
#include "app/exit_state.h"
#include "app/heartbeat.h"
#include "app/program_work.h"
#include "app/retrieval.h"
#include "app/tmrterm.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "platform/test_backend.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "server/server_files.h"
#include "sim/controller.h"
#include "support/simulator_process.h"
#include "xpoint/xpoint.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::screen_text;

struct Scratch {
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::path path;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tmrterm-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        std::filesystem::current_path(path);
    }
    ~Scratch() {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(path);
    }
};

// The image written to a file as a save does: built, written, flushed to disk, renamed.
void BM_SaveSystemFile(benchmark::State& state) {
    Scratch scratch;
    reset_system_tables();
    for (auto _ : state) {
        std::vector<std::uint8_t> image = build_configuration_image();
        if (!platform::save_operator_file("SYS1", image.data(), image.size())) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveSystemFile)->Unit(benchmark::kMillisecond);

// Read whole, size checked, loaded into the tables.
void BM_RestoreSystemFile(benchmark::State& state) {
    Scratch scratch;
    reset_system_tables();
    std::vector<std::uint8_t> image = build_configuration_image();
    platform::save_operator_file("SYS1", image.data(), image.size());
    for (auto _ : state) {
        auto bytes = platform::read_operator_file("SYS1", kConfigurationImageSize);
        if (!bytes || bytes->size() != kConfigurationImageSize) state.SkipWithError("read failed");
        else load_configuration_image(bytes->data(), bytes->size());
    }
}
BENCHMARK(BM_RestoreSystemFile)->Unit(benchmark::kMillisecond);

// The demo frame's whole configuration stream, as the simulator sends it.
std::size_t configuration_stream_bytes() {
    sim::Controller controller;
    const std::uint8_t request = 0xF2;
    controller.receive(&request, 1);
    return controller.take_output().size();
}

struct Terminal {
    RealTimeBackend clock;
    Scratch scratch;
    std::unique_ptr<SimulatorProcess> simulator;
    explicit Terminal(std::vector<std::string> options) {
        reset_system_tables();
        register_xpoint_handlers();
        start_program_work();
        simulator = std::make_unique<SimulatorProcess>((scratch.path / "line").string(), options);
        if (!simulator->start()) std::abort();
        set_port_device(model::settings().port, simulator->link());
        setup_ports();
    }
    ~Terminal() {
        clock.on_present = nullptr;
        reset_port(model::settings().port);
    }
};

// From the request to "Inhibit Data" in the box (the stream's last row handled);
// the salvo-file prompt is answered No.
void retrieve(benchmark::State& state, Terminal& terminal, double floor_s) {
    double seconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now(), ended{};
        bool answered = false;
        terminal.clock.on_present = [&] {
            if (ended == Clock::time_point{} && screen_text(55, 22, 12) == "Inhibit Data") ended = Clock::now();
            if (!answered && screen_text(41, 17, 10) == "Do you wis") {
                answered = true;
                terminal.clock.press_key('n');
            } else if (answered && screen_text(45, 21, 9) == "Press Any") {
                terminal.clock.press_key(' ');
            }
        };
        retrieve_system_config();
        seconds = std::chrono::duration<double>(ended - start).count();
        state.SetIterationTime(seconds);
    }
    state.counters["stream_bytes"] = static_cast<double>(configuration_stream_bytes());
    state.counters["seconds"] = seconds;
    if (floor_s > 0) {
        state.counters["floor_s"] = floor_s;
        state.counters["over_floor_pct"] = 100 * (seconds - floor_s) / floor_s;
    }
}

void BM_RetrievalPaced19200(benchmark::State& state) {
    Terminal terminal({"--pace", "--baud=19200"});
    // Ten bits a byte on the line: start, eight data bits, stop.
    retrieve(state, terminal, static_cast<double>(configuration_stream_bytes()) * 10 / 19200);
}
BENCHMARK(BM_RetrievalPaced19200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_RetrievalUnpaced(benchmark::State& state) {
    Terminal terminal({});
    retrieve(state, terminal, 0);
}
BENCHMARK(BM_RetrievalUnpaced)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// From F2 to the connected box; the floor is the two commands' waits, or the
// modem's connect delay when that is longer.
void BM_DialToConnection(benchmark::State& state) {
    const int delay_ms = static_cast<int>(state.range(0));
    Terminal terminal({"--modem", "--connect-delay=" + std::to_string(delay_ms)});
    std::memcpy(model::settings().dial_string, "5551212", 8);
    double ms = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now(), connected_at{};
        terminal.clock.on_present = [&] {
            if (connected_at == Clock::time_point{} && screen_text(45, 20, 11) == "CONNECTION!") {
                connected_at = Clock::now();
                terminal.clock.press_key(' ');
            }
        };
        dial_modem();
        ms = std::chrono::duration<double, std::milli>(connected_at - start).count();
        state.SetIterationTime(ms / 1000);
        // The port closed drops the call once the simulator sees the line go
        // (a pseudo-terminal has no DTR); the next dial starts afresh.
        reset_port(model::settings().port);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        setup_ports();
        model::detail::writable_link().connected = 0;
    }
    const double floor_ms = 500 + std::max(2000, delay_ms);
    state.counters["ms"] = ms;
    state.counters["floor_ms"] = floor_ms;
    state.counters["over_floor_ms"] = ms - floor_ms;
}
BENCHMARK(BM_DialToConnection)->Arg(0)->Arg(1500)->Arg(5000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
