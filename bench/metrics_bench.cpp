// /metrics as the program serves it: one thread runs the program's loop (the
// wait, the receive pump, the queued takes) with the Videohub and SW-P-08
// servers holding 32 clients between them and the HTTP service beside them;
// the benchmark's own thread is the scraper, on one kept-alive connection.
// Figures:
//   * a GET of /metrics -> its whole answer read (median, p99, max) and its size;
//   * the page made by itself, without HTTP (the loop not running meanwhile);
//   * a take's report -> its delta at 16 Videohub clients, unscraped and
//     scraped every millisecond;
//   * wake-ups of the idle loop per second with the 32 clients connected,
//     without and with the HTTP service: serving HTTP costs the loop's pass
//     nothing while nobody asks.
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

#include "app/metrics.h"
#include "app/monitoring.h"
#include "app/network.h"
#include "model/frame.h"
#include "net/http/http_server.h"
#include "net/net_service.h"
#include "net/protocols.h"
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



using bench::TextClient;

// The program with its three services and 16 + 16 protocol clients.
struct Program {
    RealTimeBackend clock;
    PtyLine line;
    std::vector<std::unique_ptr<TextClient>> clients;
    std::vector<TextClient*> videohub_clients;  // of clients
    bench::LoopThread loop;
    std::uint16_t http_port = 0;

    explicit Program(bool with_http, bool run_loop = true) {
        register_xpoint_handlers();
        net::stop_services();
        http::stop();
        http::clear_routes();
        net::set_max_per_address(net::kMaxClients);  // every client comes from this host
        std::string error;
        if (!net::start_protocol("Videohub", {"127.0.0.1", 0}, error) || !net::start_protocol("SW-P-08", {"127.0.0.1", 0}, error))
            std::abort();
        if (with_http) {
            add_monitoring_routes();
            if (!http::start({"127.0.0.1", 0}, error)) std::abort();
            http_port = http::port();
        }
        for (const net::ServiceView& v : net::service_views())
            for (int k = 0; k < net::kMaxClients / 2; ++k) {
                clients.push_back(std::make_unique<TextClient>(v.port));
                if (v.name == "Videohub") videohub_clients.push_back(clients.back().get());
            }
        // Every client let in and greeted before anything is measured.
        while (net::client_count() < net::kMaxClients) platform::wait_for_event(10);
        for (int k = 0; k < 50; ++k) platform::wait_for_event(2);
        drain();
        if (run_loop) loop.start();
    }
    ~Program() {
        loop.stop();
        clients.clear();
        http::stop();
        http::clear_routes();
        net::stop_services();
    }
    // The protocol clients' greetings, read and forgotten.
    void drain() {
        for (auto& c : clients) {
            c->read();
            c->text.clear();
        }
    }
};

// One answer on a kept-alive connection: its headers and Content-Length bytes of body.
bool read_answer(int fd, std::string& answer) {
    answer.clear();
    pollfd p{fd, POLLIN, 0};
    char buffer[65536];
    for (;;) {
        std::size_t head = answer.find("\r\n\r\n");
        if (head != std::string::npos) {
            std::size_t at = answer.find("Content-Length: ");
            if (at != std::string::npos && at < head) {
                std::size_t length = std::stoul(answer.substr(at + 16));
                if (answer.size() >= head + 4 + length) return true;
            }
        }
        if (::poll(&p, 1, 3000) <= 0) return false;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
}

void BM_MetricsOverHttp(benchmark::State& state) {
    Program program(true);
    LoopbackClient connection(program.http_port);
    const int scraper = connection.fd();
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: bench\r\n\r\n";
    std::string answer;
    std::vector<double> samples;
    for (auto _ : state) {
        Clock::time_point sent = Clock::now();
        if (::send(scraper, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()) ||
            !read_answer(scraper, answer)) {
            state.SkipWithError("no answer");
            break;
        }
        samples.push_back(millis(Clock::now() - sent));
        state.SetIterationTime(samples.back() / 1000);
    }
    report(state, samples, "answer");
    std::size_t head = answer.find("\r\n\r\n");
    state.counters["body_bytes"] = static_cast<double>(head == std::string::npos ? 0 : answer.size() - head - 4);
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
    state.counters["network_clients"] = net::client_count();
}
BENCHMARK(BM_MetricsOverHttp)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RenderMetrics(benchmark::State& state) {
    Program program(true, false);
    std::size_t size = 0;
    for (auto _ : state) {
        std::string page = metrics::render();
        size = page.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_RenderMetrics)->Unit(benchmark::kMicrosecond);

// A take reported by the frame -> its routing delta read by all 16 Videohub
// clients, with nobody scraping (0) and with a scraper asking for /metrics
// every millisecond on its own thread (1): the loop's pass is the same either way.
void BM_TakeReportWhileScraped(benchmark::State& state) {
    Program program(true);
    std::vector<TextClient*>& readers = program.videohub_clients;
    std::atomic<bool> scraping{state.range(0) != 0};
    std::atomic<int> scrapes{0};
    std::thread scraper([&] {
        if (!scraping) return;
        LoopbackClient connection(program.http_port);
        const int fd = connection.fd();
        const std::string request = "GET /metrics HTTP/1.1\r\nHost: bench\r\n\r\n";
        std::string answer;
        while (scraping) {
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) <= 0 || !read_answer(fd, answer)) break;
            ++scrapes;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<double> samples;
    int n = 0;
    for (auto _ : state) {
        const int output = n % 256, input = (model::frame().outputs[output] + 1 + n / 256) % 256;
        ++n;
        for (TextClient* c : readers) c->text.clear();
        const auto frame = bench::take_report(output, input);
        const std::string line = "\n" + std::to_string(output) + " " + std::to_string(input) + "\n\n";
        Clock::time_point sent = Clock::now();
        if (::write(program.line.master, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) state.SkipWithError("write failed");
        Clock::time_point done;
        if (!bench::wait_all(readers, [&](const TextClient& c) { return c.has(line); }, done)) {
            state.SkipWithError("the delta never reached every client");
            break;
        }
        samples.push_back(millis(done - sent));
        state.SetIterationTime(samples.back() / 1000);
    }
    scraping = false;
    scraper.join();
    program.drain();
    report(state, samples, "last_client");
    state.counters["scrapes"] = scrapes.load();
}
BENCHMARK(BM_TakeReportWhileScraped)->Arg(0)->Arg(1)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The loop left alone for 3 s: how often a wait source ends its wait.
void BM_IdleLoopWakeups(benchmark::State& state) {
    Program program(state.range(0) != 0, false);
    double per_second = 0;
    for (auto _ : state) {
        int before = program.clock.source_wakeups;
        int passes = 0;
        Clock::time_point start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(3)) {
            platform::wait_for_event();
            pump_and_send_network_takes();
            ++passes;
        }
        per_second = (program.clock.source_wakeups - before) / 3.0;
        state.counters["source_wakeups_per_s"] = per_second;
        state.counters["passes_per_s"] = passes / 3.0;
    }
    state.counters["http"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_IdleLoopWakeups)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
