// The frame as an Ember+ provider (one matrix of 256 targets and 256
// sources, its labels and the terminal's identity), served on the network
// service beside the other protocols: the same clients' limit and
// allow-list, the same lock table and take queue, the same confirmed state.
#pragma once

#include <cstdint>
#include <string>

#include "net/addresses.h"

namespace emberplus {

constexpr std::uint16_t kDefaultPort = 9000;

// Starts the provider at address; `version` is the program's, shown in the
// tree. False, with the reason, when it cannot listen.
bool start_server(const net::ListenAddress& address, const std::string& version, std::string& error);

}  // namespace emberplus
