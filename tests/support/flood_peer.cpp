// A runaway serial device server, for the end-to-end tests: it accepts one
// TCP connection and streams data bytes at it without pause, while it logs
// every byte the terminal sends with the millisecond it arrived.
//
//   flood_peer PORTFILE LOGFILE [BYTES_PER_SECOND]
//
// Without a rate (or with 0) it sends as fast as the terminal takes.
// PORTFILE receives the port it listens on (127.0.0.1), once it listens.
// LOGFILE gets a line "MS received BYTE" per byte from the terminal (hex),
// and a line "MS sent COUNT" each second with the bytes the terminal took.
// The stream holds take reports and never a poll answer, so the terminal
// sees a busy line, and no controller to poll.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t stop = 0;
void on_stop(int) { stop = 1; }

std::int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: flood_peer PORTFILE LOGFILE [BYTES_PER_SECOND]\n");
        return 2;
    }
    const std::string port_file = argv[1];
    const long rate = argc > 3 ? std::atol(argv[3]) : 0;
    std::FILE* log = std::fopen(argv[2], "w");
    if (!log) return 1;
    signal(SIGTERM, on_stop);
    signal(SIGPIPE, SIG_IGN);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    const std::string temporary = port_file + ".new";
    if (std::FILE* f = std::fopen(temporary.c_str(), "w")) {
        std::fprintf(f, "%d\n", ntohs(address.sin_port));
        std::fclose(f);
        std::rename(temporary.c_str(), port_file.c_str());
    }

    int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) return 1;
    int buffer = 4 << 20;  // large sends, so the peer outruns any reader
    setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);

    // The stream: take reports, one after another, each a sound frame the
    // terminal carries out (output o, input i), as a runaway frame would send.
    std::vector<std::uint8_t> pattern;
    pattern.reserve(1 << 20);
    for (int k = 0; pattern.size() + 7 <= pattern.capacity(); ++k) {
        const int o = k % 256, i = (k / 256 + k) % 256;
        const std::uint8_t frame[] = {0xFE,
                                      static_cast<std::uint8_t>(o >> 4),
                                      static_cast<std::uint8_t>(o & 0x0F),
                                      static_cast<std::uint8_t>(i & 0x7F),
                                      static_cast<std::uint8_t>(i >> 7),
                                      static_cast<std::uint8_t>(i & 0x7F),
                                      0xFF};
        pattern.insert(pattern.end(), frame, frame + sizeof frame);
    }

    const std::int64_t start = now_ms();
    const long per_tick = rate > 0 ? rate / 100 : 1L << 30;  // every 10 ms
    std::int64_t next_tick = start, next_report = start + 1000;
    long owed = 0, sent_this_second = 0;
    std::size_t offset = 0;
    while (!stop) {
        const std::int64_t now = now_ms();
        if (now >= next_tick) {
            owed = std::min<long>(owed + per_tick, 4 * per_tick);
            next_tick += 10;
        }
        while (owed > 0) {
            std::size_t chunk = std::min<std::size_t>(static_cast<std::size_t>(owed), pattern.size() - offset);
            ssize_t n = send(peer, pattern.data() + offset, chunk, MSG_NOSIGNAL);
            if (n <= 0) break;
            owed -= n;
            sent_this_second += n;
            offset = (offset + static_cast<std::size_t>(n)) % pattern.size();
        }
        if (now >= next_report) {
            std::fprintf(log, "%lld sent %ld\n", static_cast<long long>(now - start), sent_this_second);
            std::fflush(log);
            sent_this_second = 0;
            next_report += 1000;
        }
        pollfd p{peer, static_cast<short>(POLLIN | (rate > 0 ? 0 : POLLOUT)), 0};
        const int wait = static_cast<int>(std::max<std::int64_t>(0, next_tick - now_ms()));
        if (poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
            std::uint8_t bytes[256];
            ssize_t n = read(peer, bytes, sizeof bytes);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;  // the terminal is gone
            for (ssize_t k = 0; k < n; ++k)
                std::fprintf(log, "%lld received %02x\n", static_cast<long long>(now_ms() - start), bytes[k]);
            if (n > 0) std::fflush(log);
        }
    }
    std::fclose(log);
    return 0;
}
