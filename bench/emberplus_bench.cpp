// The Ember+ provider on the network service, measured as the program runs
// it: one thread runs the program's loop (the wait, the receive pump, the
// queued takes) over a pseudo-terminal whose far end the benchmark holds as
// the controller; the consumers are real sockets read by the benchmark's
// own thread. Figures: how soon all 32 subscribed consumers hear the tally
// once the frame has reported a take, and what a full getDirectory of the
// matrix and its labels costs (bytes and time).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

#include "model/model.h"
#include "net/emberplus/provider.h"
#include "net/net_service.h"
#include "net/protocols.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "latency.h"
#include "net_bench.h"
#include "pty_line.h"
#include "serial/receive_pump.h"
#include "support/ember_consumer.h"
#include "xpoint/xpoint.h"

namespace {

using bench::Clock;
using bench::micros;
using bench::report;
using bench::report_take;
using ember_test::Bytes;
using ember_test::Path;

const Path kRouter{1, 2};

struct Consumer {
    LoopbackClient socket;
    ember_test::Stream stream;

    explicit Consumer(int port) : socket(static_cast<std::uint16_t>(port), {.no_delay = true}) {}
    void send(const Bytes& b) { (void)!::write(socket.fd(), b.data(), b.size()); }
    // Reads what is there, waiting up to wait_ms for the first byte.
    void read(int wait_ms) {
        Bytes got;
        bench::read_within(socket, wait_ms, got);
        stream.feed(got);
    }
    // Reads until `count` messages have come (2 s at most).
    void read_messages(std::size_t count) {
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(2);
        while (stream.messages.size() < count && Clock::now() < give_up) read(100);
    }
    // Whether a tally of the target from the source has come.
    bool has_tally(int target, std::uint32_t source) const {
        for (const auto& m : stream.messages)
            if (const auto* e = m.at(kRouter))
                for (const auto& c : e->connections)
                    if (c.target == target && c.disposition == 0 && c.sources == std::vector<std::uint32_t>{source})
                        return true;
        return false;
    }
};

// The program: the provider, and its loop on a thread of its own.
struct Program {
    RealTimeBackend clock;
    PtyLine line;
    bench::LoopThread loop;
    std::vector<std::unique_ptr<Consumer>> consumers;

    explicit Program(int count) {
        register_xpoint_handlers();
        net::set_max_per_address(net::kMaxClients);  // every consumer comes from this host
        std::string error;
        net::start_protocol("Ember+", {"127.0.0.1", 0}, error);
        model::link_judged(true);  // the far end stands for a frame that answers
        const int port = net::service_views().at(0).port;
        loop.start();
        for (int k = 0; k < count; ++k) consumers.push_back(std::make_unique<Consumer>(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~Program() {
        loop.stop();
        consumers.clear();
        net::stop_services();
        net::set_max_per_address(net::kDefaultMaxPerAddress);
    }
};


void BM_TallyTo32ConsumersAfterTheReport(benchmark::State& state) {
    Program program(32);
    for (auto& c : program.consumers) {
        c->send(ember_test::get_directory(kRouter, true));  // subscribes to the connections
        c->read_messages(1);
        c->stream.messages.clear();
    }
    std::vector<double> all_32, each;
    std::uint32_t source = 1;
    for (auto _ : state) {
        source = source == 1 ? 2 : 1;
        program.consumers[0]->send(ember_test::connect(kRouter, 7, {source}, true));
        const Clock::time_point reported = report_take(program.line.master);
        const Clock::time_point last =
            bench::hear_each(program.consumers, reported, [&](const Consumer& c) { return c.has_tally(7, source); }, each);
        for (auto& c : program.consumers) c->stream.messages.clear();
        all_32.push_back(micros(last - reported));
    }
    report(state, each, "each_consumer", "us");
    report(state, all_32, "all_32", "us");
}
BENCHMARK(BM_TallyTo32ConsumersAfterTheReport)->Iterations(300)->Unit(benchmark::kMillisecond);

// The matrix (contents and its 256 connections), then its labels node and
// both label nodes of 256 parameters: what a consumer's first look at the
// matrix costs.
void BM_FullMatrixDirectoryWithLabels(benchmark::State& state) {
    Program program(1);
    Consumer& c = *program.consumers[0];
    std::vector<double> samples;
    std::size_t bytes = 0;
    const Path paths[] = {kRouter, {1, 2, 1}, {1, 2, 1, 1}, {1, 2, 1, 2}};
    for (auto _ : state) {
        c.stream.messages.clear();
        const std::size_t before = c.stream.bytes;
        const Clock::time_point start = Clock::now();
        for (const Path& p : paths) c.send(ember_test::get_directory(p, true));
        c.read_messages(4);
        samples.push_back(micros(Clock::now() - start));
        bytes = c.stream.bytes - before;
        if (c.stream.messages.size() != 4) state.SkipWithError("not every answer came");
    }
    report(state, samples, "directory", "us");
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FullMatrixDirectoryWithLabels)->Iterations(200)->Unit(benchmark::kMillisecond);

// What encoding costs: 64 kB of getDirectory requests for 256 labels each,
// answered by the pure session. (The server lets one read ask for at most
// 1 MB of answers, some 80 of these, and closes a consumer that asks more.)
struct StillFrame : emberplus::Device {
    int routed_source(int t) const override { return t; }
    std::string target_label(int t) const override { return "OUT " + std::to_string(t); }
    std::string source_label(int s) const override { return "IN " + std::to_string(s); }
    bool locked(int) const override { return false; }
    bool link_up() const override { return true; }
    emberplus::TakeAnswer take(int, int) override { return emberplus::TakeAnswer::queued; }
    std::string description() const override { return "bench"; }
    std::string product() const override { return "tmrterm"; }
    std::string version() const override { return "0"; }
};

void BM_LabelRequestsOfOneWake(benchmark::State& state) {
    const Bytes one = ember_test::get_directory({1, 2, 1, 1}, true);
    Bytes requests;
    while (requests.size() + one.size() <= 64 * 1024) requests.insert(requests.end(), one.begin(), one.end());
    StillFrame frame;
    std::size_t answered = 0;
    for (auto _ : state) {
        emberplus::Provider provider;
        Bytes out;
        provider.receive(requests, frame, out);
        answered = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["requests"] = static_cast<double>(requests.size() / one.size());
    state.counters["answer_bytes"] = static_cast<double>(answered);
}
BENCHMARK(BM_LabelRequestsOfOneWake)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
