// The routing page's server side as the program runs it: one thread runs
// the program's loop (the wait, HTTP, the receive pump, the queued takes)
// over a pseudo-terminal whose far end the benchmark holds as the
// controller; the pages are real sockets on the HTTP port, read by the
// benchmark's own thread. Figures:
//   * a take reported by the frame -> its "route" event read by each of 32
//     pages connected to /events (median and p99 of the last page's time);
//   * a page load from the program: the page, its style sheet and script,
//     and the stream's first event (every route and label), each on a
//     connection of its own as a browser's first visit makes them: the
//     bytes and the time to the last byte;
//   * GET /api/routes: its bytes and time.
// A stream the page has closed stays counted by the server until it next
// writes to it (an event, or the keep-alive comment every 15 s), so the page
// loads are 20, below the 32 HTTP connections.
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
#include "model/model.h"
#include "model/system_tables.h"
#include "net/http/http_server.h"
#include "net/net_service.h"
#include "net/web/web_panel.h"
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



// A page's connection: HTTP/1.0, so the stream comes without chunks and a file ends with the connection.
struct Page : bench::TextClient {
    Page(std::uint16_t port, const std::string& path) : TextClient(port) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(fd(), request.data(), request.size(), MSG_NOSIGNAL);
    }
    std::size_t body_bytes() const {
        std::size_t at = text.find("\r\n\r\n");
        return at == std::string::npos ? 0 : text.size() - at - 4;
    }
};

// The program: its line, its HTTP service with the routing page, and its loop in a thread of its own.
struct Program {
    RealTimeBackend clock;
    PtyLine line;
    bench::LoopThread loop;

    Program() {
        register_xpoint_handlers();
        net::stop_services();
        model::link_judged(true);
        net::set_max_per_address(net::kMaxClients);  // all 32 pages come from loopback
        std::string error;
        if (!http::start({"127.0.0.1", 0}, error)) std::abort();
        web::add_panel({true, [] { return std::string("/dev/pts/bench"); }, {}});
        loop.start();
    }
    ~Program() {
        loop.stop();
        web::remove_panel();
        http::stop();
        http::clear_routes();
        net::stop_services();
    }
    std::uint16_t port() const { return http::port(); }
};

using bench::wait_all;

bool has_snapshot(const Page& p) {
    std::size_t at = p.text.find("event: snapshot\n");
    return at != std::string::npos && p.text.find("\n\n", at) != std::string::npos;
}

void BM_TakeReportToPages(benchmark::State& state) {
    Program program;
    std::vector<std::unique_ptr<Page>> pages;
    for (int k = 0; k < state.range(0); ++k) pages.push_back(std::make_unique<Page>(program.port(), "/events"));
    Clock::time_point done;
    if (!wait_all(pages, has_snapshot, done)) state.SkipWithError("no snapshot");
    std::vector<double> samples;
    int n = 0;
    for (auto _ : state) {
        const int output = n % 256, input = (model::frame().outputs[output] + 1 + n / 256) % 256;
        ++n;
        for (auto& p : pages) p->text.clear();
        const auto frame = bench::take_report(output, input);
        const std::string route = "event: route\ndata: {\"outputs\":[{\"output\":" + std::to_string(output + 1) + ",";
        const std::string source = "\"input\":" + std::to_string(input + 1) + ",";
        Clock::time_point sent = Clock::now();
        if (::write(program.line.master, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) state.SkipWithError("write failed");
        auto arrived = [&](const Page& p) {
            std::size_t at = p.text.find(route);
            return at != std::string::npos && p.text.find(source, at) != std::string::npos && p.text.find("\n\n", at) != std::string::npos;
        };
        if (!wait_all(pages, arrived, done)) {
            state.SkipWithError("the event never reached every page");
            break;
        }
        samples.push_back(millis(done - sent));
        state.SetIterationTime(samples.back() / 1000);
    }
    report(state, samples, "last_page");
}
BENCHMARK(BM_TakeReportToPages)->Arg(32)->Iterations(500)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PageLoad(benchmark::State& state) {
    Program program;
    std::vector<double> samples;
    std::size_t bytes = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now(), done;
        // The page first; its style sheet, script and stream once it names them, side by side.
        std::vector<std::unique_ptr<Page>> first;
        first.push_back(std::make_unique<Page>(program.port(), "/"));
        if (!wait_all(first, [](const Page& p) { return p.closed; }, done)) state.SkipWithError("no page");
        std::vector<std::unique_ptr<Page>> rest;
        rest.push_back(std::make_unique<Page>(program.port(), "/panel.css"));
        rest.push_back(std::make_unique<Page>(program.port(), "/panel.js"));
        if (!wait_all(rest, [](const Page& p) { return p.closed; }, done)) state.SkipWithError("no files");
        std::vector<std::unique_ptr<Page>> stream;
        stream.push_back(std::make_unique<Page>(program.port(), "/events"));
        if (!wait_all(stream, has_snapshot, done)) state.SkipWithError("no snapshot");
        samples.push_back(millis(done - start));
        state.SetIterationTime(samples.back() / 1000);
        bytes = first[0]->body_bytes() + rest[0]->body_bytes() + rest[1]->body_bytes() + stream[0]->body_bytes();
        state.counters["page_bytes"] = static_cast<double>(first[0]->body_bytes());
        state.counters["css_bytes"] = static_cast<double>(rest[0]->body_bytes());
        state.counters["script_bytes"] = static_cast<double>(rest[1]->body_bytes());
        state.counters["first_routes_bytes"] = static_cast<double>(stream[0]->body_bytes());
    }
    state.counters["load_bytes"] = static_cast<double>(bytes);
    report(state, samples, "load");
}
BENCHMARK(BM_PageLoad)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ApiRoutes(benchmark::State& state) {
    Program program;
    std::vector<double> samples;
    for (auto _ : state) {
        Clock::time_point start = Clock::now(), done;
        std::vector<std::unique_ptr<Page>> one;
        one.push_back(std::make_unique<Page>(program.port(), "/api/routes"));
        if (!wait_all(one, [](const Page& p) { return p.closed; }, done)) state.SkipWithError("no routes");
        samples.push_back(millis(done - start));
        state.SetIterationTime(samples.back() / 1000);
        state.counters["routes_bytes"] = static_cast<double>(one[0]->body_bytes());
    }
    report(state, samples, "routes");
}
BENCHMARK(BM_ApiRoutes)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
