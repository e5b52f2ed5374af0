/*
 * Starts a network service on a free port, connects plain blocking sockets to it and then plays
 * the event loop by hand. Each round polls the wait slots and calls the handlers that are ready,
 * until the client count has risen by the number asked or 100 rounds are over.
 */
#include "support/net_clients.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/platform.h"

void serve_net_sources() {
    for (int slot = platform::kFirstFreeWaitSlot; slot < platform::kWaitSlots; ++slot) {
        const platform::WaitSource& source = platform::wait_source(slot);
        pollfd ready{source.fd, POLLIN, 0};
        if (source.fd >= 0 && source.on_ready && poll(&ready, 1, 10) > 0) {
            // The handler is copied first, so the call does not hang on the slot's entry staying
            // as it is while it runs.
            auto on_ready = source.on_ready;
            on_ready(ready.revents);
        }
    }
}

std::vector<int> connect_net_clients(int count, const char* service, net::SessionFactory factory) {
    if (!factory) factory = [](net::Client&) { return std::make_unique<SilentSession>(); };
    const net::ListenAddress at{"127.0.0.1", 0};  // any free port
    std::string error;
    EXPECT_TRUE(net::start_service(service, at, factory, error)) << error;
    std::uint16_t port_number = 0;
    for (const net::ServiceView& view : net::service_views())
        if (view.name == service) port_number = view.port;
    // Clients of earlier calls stay counted, so the target is a rise from here and not a total.
    const int before = net::client_count();
    std::vector<int> sockets;
    for (int k = 0; k < count; ++k) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_number);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // This returns before the service accepts: the system completes the handshake for a
        // listening socket.
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        sockets.push_back(fd);
    }
    for (int round = 0; round < 100 && net::client_count() < before + count; ++round) serve_net_sources();
    EXPECT_EQ(net::client_count(), before + count);
    return sockets;
}
