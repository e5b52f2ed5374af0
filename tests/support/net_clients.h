// Network clients on loopback for the screen tests, whose backend polls no
// socket by itself: a service started on a free port, clients connected to
// it, and the service's wait sources served by hand until they are in.
#pragma once

#include <vector>

#include "net/net_service.h"

// A session that answers nothing.
class SilentSession : public net::Session {
public:
    void received(std::span<const std::uint8_t>) override {}
};

// Starts a service of that name on 127.0.0.1 (any free port) with the
// factory (SilentSession when null) and connects `count` clients, served
// until the service has let them all in. Returns their sockets.
std::vector<int> connect_net_clients(int count, const char* service = "Videohub",
                                     net::SessionFactory factory = nullptr);
// Serves every network wait source that is ready, a few rounds.
void serve_net_sources();
