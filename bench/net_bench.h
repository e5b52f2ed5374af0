// What the network benchmarks share: the program's loop on a thread of its
// own, and clients on loopback sockets read by the benchmark's thread.
#pragma once

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/network.h"
#include "latency.h"
#include "platform/platform.h"
#include "support/loopback_client.h"

namespace bench {

// The program's loop as its screens run it (the wait, the receive pump, the
// queued network takes), on a thread of its own until stopped.
class LoopThread {
public:
    LoopThread() = default;
    ~LoopThread() { stop(); }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;
    void start() {
        running_ = true;
        thread_ = std::thread([this] {
            while (running_) {
                platform::wait_for_event(20);
                pump_and_send_network_takes();
            }
        });
    }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// A client whose text the benchmark reads as it comes.
struct TextClient : LoopbackClient {
    using LoopbackClient::LoopbackClient;
    void read() { read_into(text); }
    bool has(const std::string& what) const { return text.find(what) != std::string::npos; }
    std::string text;
};

// Reads every client (pointers to TextClients) until the test holds for
// each, or the time is up; `done` is the moment the last one passed it.
template <typename Clients, typename Test>
bool wait_all(Clients& clients, Test test, Clock::time_point& done, int limit_ms = 5000) {
    std::vector<pollfd> fds;
    for (auto& c : clients) fds.push_back({c->fd(), POLLIN, 0});
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        bool all = true;
        for (auto& c : clients) all = all && test(*c);
        if (all) {
            done = Clock::now();
            return true;
        }
        if (Clock::now() > end) return false;
        ::poll(fds.data(), fds.size(), 5);
        for (auto& c : clients) c->read();
    }
}

// Reads each client in turn (its read(wait_ms)) until heard(client), 2 s at
// most each: the microseconds from `from` to the moment each was heard go
// to `each_us`; returns the moment the last one was.
template <typename Clients, typename Heard>
Clock::time_point hear_each(Clients& clients, Clock::time_point from, Heard heard, std::vector<double>& each_us) {
    Clock::time_point last = from;
    for (auto& c : clients) {
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(2);
        while (!heard(*c) && Clock::now() < give_up) c->read(100);
        const Clock::time_point at = Clock::now();
        each_us.push_back(micros(at - from));
        last = std::max(last, at);
    }
    return last;
}

// Reads what is there, waiting up to wait_ms for the first byte.
inline void read_within(LoopbackClient& client, int wait_ms, std::vector<std::uint8_t>& into) {
    pollfd p{client.fd(), POLLIN, 0};
    if (::poll(&p, 1, wait_ms) > 0) client.read_into(into);
}

}  // namespace bench
