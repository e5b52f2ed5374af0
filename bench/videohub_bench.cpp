// The Videohub server on the network service, measured as the program runs
// it: one thread runs the program's loop (the wait, the receive pump and the
// queued takes) over a pseudo-terminal whose far end the benchmark holds as
// the controller; the clients are real sockets read by the benchmark's own
// thread. Figures:
//   * a take reported by the frame -> its routing delta read by each of 32
//     clients (median and p99 of the last client's time);
//   * a routing block of 256 lines -> 256 takes on a line of 19200 baud,
//     against the floor of their bytes (256 x 7 bytes = 0.93 s);
//   * the dump to one client, and to 32 connecting at once;
//   * a burst of 16 blocks of 512 lines from one client -> another client's
//     single take on the line (the time, and how many of the burst's blocks
//     were taken or refused).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/network.h"
#include "model/frame.h"
#include "model/system_tables.h"
#include "model/model.h"
#include "net/net_service.h"
#include "net/protocols.h"
#include "net/videohub/videohub_server.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "latency.h"
#include "net_bench.h"
#include "pty_line.h"
#include "xpoint/xpoint.h"

namespace {

using bench::Clock;
using bench::millis;
using bench::report;



using Client = bench::TextClient;

// The program: its tables, its line, its Videohub server, and its loop in a thread of its own.
struct Program {
    RealTimeBackend clock;
    PtyLine line;
    std::uint16_t port = 0;
    bench::LoopThread loop;

    Program() {
        register_xpoint_handlers();
        net::stop_services();
        // Every client comes from this host, and no heartbeat judges the link here: it is up.
        net::set_max_per_address(net::kMaxClients);
        model::link_judged(true);
        std::string error;
        if (!net::start_protocol("Videohub", {"127.0.0.1", 0}, error)) std::abort();
        port = net::service_views().at(0).port;
        loop.start();
    }
    ~Program() {
        loop.stop();
        net::stop_services();
    }
};

// Reads every client until each holds what, or the time is up; the moment the last one had it.
bool wait_all_have(std::vector<std::unique_ptr<Client>>& clients, const std::string& what, Clock::time_point& done,
              int limit_ms = 5000) {
    return bench::wait_all(clients, [&](const Client& c) { return c.has(what); }, done, limit_ms);
}

std::vector<std::unique_ptr<Client>> connect_clients(const Program& p, int n) {
    std::vector<std::unique_ptr<Client>> clients;
    for (int k = 0; k < n; ++k) clients.push_back(std::make_unique<Client>(p.port));
    return clients;
}

void BM_TakeReportToClients(benchmark::State& state) {
    Program program;
    auto clients = connect_clients(program, static_cast<int>(state.range(0)));
    Clock::time_point done;
    if (!wait_all_have(clients, "END PRELUDE:\n\n", done)) state.SkipWithError("no dump");
    std::vector<double> samples;
    int n = 0;
    for (auto _ : state) {
        const int output = n % 256, input = (model::frame().outputs[output] + 1 + n / 256) % 256;
        ++n;
        for (auto& c : clients) c->text.clear();
        const auto frame = bench::take_report(output, input);
        const std::string line = "VIDEO OUTPUT ROUTING:\n" + std::to_string(output) + " " + std::to_string(input) + "\n\n";
        Clock::time_point sent = Clock::now();
        if (::write(program.line.master, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) state.SkipWithError("write failed");
        if (!wait_all_have(clients, line, done)) {
            state.SkipWithError("the delta never reached every client");
            break;
        }
        samples.push_back(millis(done - sent));
        state.SetIterationTime(samples.back() / 1000);
    }
    report(state, samples, "last_client");
}
BENCHMARK(BM_TakeReportToClients)->Arg(32)->Iterations(500)->UseManualTime()->Unit(benchmark::kMillisecond);

// The controller's end read as a line of 19200 baud would carry it: each
// byte takes 10 bit times after the one before it, or after it arrived.
void BM_RoutingBlockToWire(benchmark::State& state) {
    Program program;
    auto clients = connect_clients(program, 1);
    Clock::time_point done;
    if (!wait_all_have(clients, "END PRELUDE:\n\n", done)) state.SkipWithError("no dump");
    constexpr double kByteSeconds = 10.0 / 19200;
    constexpr int kTakeBytes = 7;
    const double floor = 256 * kTakeBytes * kByteSeconds;
    double ratio = 0, seconds = 0, first_ms = 0;
    int round = 0;
    for (auto _ : state) {
        std::string block = "VIDEO OUTPUT ROUTING:\n";
        for (int o = 0; o < 256; ++o) block += std::to_string(o) + " " + std::to_string((o + 1 + round) % 256) + "\n";
        block += "\n";
        ++round;
        Clock::time_point sent = Clock::now();
        if (::send(clients[0]->fd(), block.data(), block.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(block.size()))
            state.SkipWithError("send failed");
        double wire = 0;  // seconds after sent when the line is free again
        int bytes = 0;
        pollfd p{program.line.master, POLLIN, 0};
        std::uint8_t chunk[4096];
        while (bytes < 256 * kTakeBytes) {
            if (::poll(&p, 1, 3000) <= 0) {
                state.SkipWithError("the takes stopped coming");
                break;
            }
            ssize_t n = ::read(program.line.master, chunk, sizeof chunk);
            if (n <= 0) break;
            double arrived = std::chrono::duration<double>(Clock::now() - sent).count();
            if (bytes == 0) first_ms = arrived * 1000;
            for (ssize_t k = 0; k < n; ++k) {
                if (chunk[k] != 0xFE && bytes == 0) continue;  // nothing but takes is counted
                wire = std::max(wire, arrived) + kByteSeconds;
                ++bytes;
            }
        }
        seconds = wire;
        ratio = seconds / floor;
        state.SetIterationTime(seconds);
    }
    state.counters["seconds"] = seconds;
    state.counters["floor_s"] = floor;
    state.counters["ratio_to_floor"] = ratio;
    state.counters["first_take_ms"] = first_ms;
}
BENCHMARK(BM_RoutingBlockToWire)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);

// From connecting to the end of the prelude, for 1 or 32 clients at once.
void BM_Dump(benchmark::State& state) {
    Program program;
    std::vector<double> samples;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        auto clients = connect_clients(program, static_cast<int>(state.range(0)));
        Clock::time_point done;
        if (!wait_all_have(clients, "END PRELUDE:\n\n", done)) {
            state.SkipWithError("no dump");
            break;
        }
        samples.push_back(millis(done - start));
        state.SetIterationTime(samples.back() / 1000);
        state.counters["dump_bytes"] = static_cast<double>(clients[0]->text.size());
        clients.clear();
        // The server sees them go before the next round connects.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    report(state, samples, "all_dumped");
}
BENCHMARK(BM_Dump)->Arg(1)->Arg(32)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// One client floods the queue; another asks for one take right after it.
// The turns and the 2 s bound keep the second's take near the front.
void BM_BurstBesideAnotherClient(benchmark::State& state) {
    Program program;
    auto clients = connect_clients(program, 2);
    Clock::time_point done;
    if (!wait_all_have(clients, "END PRELUDE:\n\n", done)) state.SkipWithError("no dump");
    Client& burst = *clients[0];
    Client& single = *clients[1];
    std::vector<double> samples;
    std::size_t acked = 0, refused = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        std::string blocks;
        for (int b = 0; b < 16; ++b) {
            blocks += "VIDEO OUTPUT ROUTING:\n";
            for (int k = 0; k < 512; ++k) blocks += std::to_string(k % 255) + " " + std::to_string((k + round) % 256) + "\n";
            blocks += "\n";
        }
        const int input = (model::frame().outputs[255] + 1 + round) % 256;
        const std::string one = "VIDEO OUTPUT ROUTING:\n255 " + std::to_string(input) + "\n\n";
        const auto frame = bench::take_report(255, input);
        burst.text.clear();
        for (std::size_t at = 0; at < blocks.size();) {
            ssize_t n = ::send(burst.fd(), blocks.data() + at, blocks.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        const Clock::time_point sent = Clock::now();
        ::send(single.fd(), one.data(), one.size(), MSG_NOSIGNAL);
        std::string wire;
        bool seen = false;
        pollfd p{program.line.master, POLLIN, 0};
        char chunk[4096];
        // Until the single take is on the line, then until the line is quiet again.
        while (::poll(&p, 1, seen ? 300 : 5000) > 0) {
            ssize_t n = ::read(program.line.master, chunk, sizeof chunk);
            if (n <= 0) break;
            wire.append(chunk, static_cast<std::size_t>(n));
            if (!seen && wire.find(std::string(frame.begin(), frame.end())) != std::string::npos) {
                seen = true;
                samples.push_back(millis(Clock::now() - sent));
            }
        }
        if (!seen) {
            state.SkipWithError("the single take never reached the line");
            break;
        }
        state.SetIterationTime(samples.back() / 1000);
        burst.read();
        for (std::size_t at = burst.text.find("ACK\n\n"); at != std::string::npos; at = burst.text.find("ACK\n\n", at + 1)) ++acked;
        for (std::size_t at = burst.text.find("NAK\n\n"); at != std::string::npos; at = burst.text.find("NAK\n\n", at + 1)) ++refused;
        single.read();
    }
    report(state, samples, "single_take_on_line");
    state.counters["burst_blocks_taken"] = static_cast<double>(acked);
    state.counters["burst_blocks_refused"] = static_cast<double>(refused);
}
BENCHMARK(BM_BurstBesideAnotherClient)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
