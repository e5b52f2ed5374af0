// The router control protocol server on the network service, measured as
// the program runs it: one thread runs the program's loop (the wait, the
// receive pump, the queued takes) over a pseudo-terminal whose far end the
// benchmark holds as the controller; the clients are real sockets read by
// the benchmark's own thread. Figures: how soon a frame is acknowledged with
// 16 clients asking at once, how soon all 16 hear of a take once the frame
// has reported it, and how long the tally dump takes to reach one client.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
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

#include "model/system_tables.h"
#include "model/model.h"
#include "net/net_service.h"
#include "net/protocols.h"
#include "net/swp08/swp08_codec.h"
#include "net/swp08/swp08_server.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "latency.h"
#include "net_bench.h"
#include "pty_line.h"
#include "serial/receive_pump.h"
#include "xpoint/xpoint.h"

namespace {

using bench::Clock;
using bench::micros;
using bench::report;
using bench::report_take;
using swp08::Bytes;

// A client socket whose bytes are read whole, frame by frame.
struct Client : swp08::FrameSink {
    LoopbackClient socket;
    swp08::FrameReader reader;
    int acks = 0;
    std::vector<Bytes> messages;

    explicit Client(int port) : socket(static_cast<std::uint16_t>(port), {.no_delay = true}) {}
    void on_frame_event(swp08::Event event, std::span<const std::uint8_t> message) override {
        if (event == swp08::Event::ack) ++acks;
        if (event == swp08::Event::message) messages.emplace_back(message.begin(), message.end());
    }
    void send(const Bytes& b) { (void)!::write(socket.fd(), b.data(), b.size()); }
    // Reads what is there, waiting up to wait_ms for the first byte.
    void read(int wait_ms) {
        Bytes got;
        bench::read_within(socket, wait_ms, got);
        reader.feed(got, *this);
    }
};

// The program: the server, and its loop on a thread of its own.
struct Program {
    RealTimeBackend clock;
    PtyLine line;
    int port = free_loopback_port();
    bench::LoopThread loop;
    std::vector<std::unique_ptr<Client>> clients;

    explicit Program(int client_count) {
        register_xpoint_handlers();
        // Every client comes from this host, and no heartbeat judges the link here: it is up.
        net::set_max_per_address(net::kMaxClients);
        model::link_judged(true);
        std::string error;
        net::start_protocol("SW-P-08", {"127.0.0.1", static_cast<std::uint16_t>(port)}, error);
        loop.start();
        for (int k = 0; k < client_count; ++k) clients.push_back(std::make_unique<Client>(port));
        // Every client in before the figures start.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~Program() {
        loop.stop();
        clients.clear();
        net::stop_services();
    }
};

void BM_AckLatency16Clients(benchmark::State& state) {
    Program program(16);
    std::vector<double> samples;
    const Bytes interrogate = swp08::frame(Bytes{0x01, 0x00, 0x00, 0x05});
    for (auto _ : state) {
        std::vector<Clock::time_point> sent(16);
        for (int k = 0; k < 16; ++k) {
            auto& c = *program.clients[k];
            c.acks = 0;
            sent[k] = Clock::now();
            c.send(interrogate);
        }
        for (int k = 0; k < 16; ++k) {
            auto& c = *program.clients[k];
            const Clock::time_point give_up = Clock::now() + std::chrono::seconds(2);
            while (c.acks == 0 && Clock::now() < give_up) c.read(100);
            samples.push_back(micros(Clock::now() - sent[k]));
        }
        for (auto& c : program.clients) {
            while (c->messages.empty()) c->read(100);
            c->messages.clear();
        }
    }
    report(state, samples, "ack", "us");
}
BENCHMARK(BM_AckLatency16Clients)->Iterations(200)->Unit(benchmark::kMillisecond);


void BM_ConnectedTo16ClientsAfterTheReport(benchmark::State& state) {
    Program program(16);
    std::vector<double> last_client, every_client;
    int source = 1;
    for (auto _ : state) {
        source = source == 1 ? 2 : 1;
        program.clients[0]->send(swp08::frame(Bytes{0x02, 0x00, 0x00, 0x07, static_cast<std::uint8_t>(source)}));
        const Clock::time_point reported = report_take(program.line.master);
        const Clock::time_point last = bench::hear_each(
            program.clients, reported, [](const Client& c) { return !c.messages.empty(); }, every_client);
        for (auto& c : program.clients) {
            c->messages.clear();
            c->acks = 0;
        }
        last_client.push_back(micros(last - reported));
    }
    report(state, every_client, "each_client", "us");
    report(state, last_client, "all_16", "us");
}
BENCHMARK(BM_ConnectedTo16ClientsAfterTheReport)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_TallyDumpToOneClient(benchmark::State& state) {
    Program program(1);
    Client& c = *program.clients[0];
    std::vector<double> samples;
    const Bytes request = swp08::frame(Bytes{0x15, 0x00});
    for (auto _ : state) {
        c.messages.clear();
        const Clock::time_point start = Clock::now();
        c.send(request);
        const Clock::time_point give_up = start + std::chrono::seconds(2);
        while (c.messages.size() < 4 && Clock::now() < give_up) c.read(100);
        samples.push_back(micros(Clock::now() - start));
    }
    report(state, samples, "dump", "us");
}
BENCHMARK(BM_TallyDumpToOneClient)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
