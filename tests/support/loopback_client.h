// A client of the program's network services on a real loopback socket, as
// the wire tests and the benchmarks hold one: connected at once, read
// without waiting, written without blocking.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class LoopbackClient {
public:
    struct Options {
        const char* from = nullptr;  // the client's own address (127.0.0.2 stands for a second host)
        int receive_buffer = 0;      // SO_RCVBUF, 0 leaves the system's
        bool no_delay = false;       // TCP_NODELAY
    };
    // Connects to 127.0.0.1:port.
    explicit LoopbackClient(std::uint16_t port, Options options);
    explicit LoopbackClient(std::uint16_t port) : LoopbackClient(port, Options{}) {}
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    // Sends it all, serving the program's wait (on this thread) while the
    // socket is full; gives up on an error.
    void send(std::span<const std::uint8_t> bytes);
    void send(std::string_view text);

    // Appends what has arrived, without waiting; sets `closed` once the
    // server has let go (or the socket failed). Returns !closed.
    bool read_into(std::string& text);
    bool read_into(std::vector<std::uint8_t>& bytes);

    bool closed = false;

private:
    // One read without waiting: the bytes it got, 0 when nothing is there or the connection is over.
    std::size_t receive(char* buffer, std::size_t size);

    int fd_ = -1;
    bool connected_ = false;
};

// A TCP port of 127.0.0.1 nobody listens on now, found by letting the system
// choose one; 0 when there is none.
std::uint16_t free_loopback_port();
