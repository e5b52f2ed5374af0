/*
 * Drives a loopback TCP client from the thread that also runs the server. The constructor opens
 * and connects the socket; from then on sends and reads use MSG_DONTWAIT, so a full or empty
 * socket does not block that thread. Both read_into forms drain the socket through receive(),
 * which alone decides when closed is set.
 */
#include "support/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

LoopbackClient::LoopbackClient(std::uint16_t port, Options options) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The buffer size is set before connect, because TCP settles its window scale in the
    // handshake.
    if (options.receive_buffer)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &options.receive_buffer, sizeof options.receive_buffer);
    if (options.no_delay) {
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    // Only the address is fixed here; port 0 leaves the port to the system. The bind has to come
    // before connect.
    if (options.from) {
        sockaddr_in own{};
        own.sin_family = AF_INET;
        ::inet_pton(AF_INET, options.from, &own.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&own), sizeof own);
    }
    sockaddr_in to = loopback(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

LoopbackClient::~LoopbackClient() {
    if (fd_ >= 0) ::close(fd_);
}

void LoopbackClient::send(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            at += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        else
            platform::wait_for_event(5);  // the server reads meanwhile
    }
}

void LoopbackClient::send(std::string_view text) {
    send(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::size_t LoopbackClient::receive(char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means only that nothing has arrived yet and leaves closed alone; 0 is the
        // server's orderly end, and other errors count as an end too.
        if (n == 0 || errno != EAGAIN) closed = true;
        return 0;
    }
}

bool LoopbackClient::read_into(std::string& text) {
    char buffer[65536];
    while (std::size_t n = receive(buffer, sizeof buffer)) text.append(buffer, n);
    return !closed;
}

bool LoopbackClient::read_into(std::vector<std::uint8_t>& bytes) {
    char buffer[65536];
    while (std::size_t n = receive(buffer, sizeof buffer)) bytes.insert(bytes.end(), buffer, buffer + n);
    return !closed;
}

// Binding to port 0 makes the system choose, and getsockname reads the choice back. The socket is
// closed before the return, so the number is not reserved for the caller.
std::uint16_t free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}
