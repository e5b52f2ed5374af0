// The frame as a router of the control protocol broadcast control systems
// speak (one matrix, one level, 256 destinations and 256 sources), served
// on the network service beside the Videohub server: the same clients'
// limit and allow-list, the same lock table, the same confirmed state.
#pragma once

#include <cstdint>
#include <memory>

#include "net/net_service.h"

namespace swp08 {

constexpr std::uint16_t kDefaultPort = 8910;

// One client's session (the factory of the protocol's row in net/protocols.cpp).
std::unique_ptr<net::Session> new_session(net::Client& client);

}  // namespace swp08
