// The frame as an Ember+ provider (one matrix of 256 targets and 256
// sources, its labels and the terminal's identity), served on the network
// service beside the other protocols: the same clients' limit and
// allow-list, the same lock table and take queue, the same confirmed state.
#pragma once

#include <cstdint>
#include <memory>

#include "net/net_service.h"

namespace emberplus {

constexpr std::uint16_t kDefaultPort = 9000;

// One consumer's session (the factory of the protocol's row in net/protocols.cpp).
std::unique_ptr<net::Session> new_session(net::Client& client);

}  // namespace emberplus
