// The frame as a router of the control protocol broadcast control systems
// speak (one matrix, one level, 256 destinations and 256 sources), served
// on the network service beside the Videohub server: the same clients'
// limit and allow-list, the same lock table, the same confirmed state.
#pragma once

#include <cstdint>
#include <string>

#include "net/addresses.h"

namespace swp08 {

constexpr std::uint16_t kDefaultPort = 8910;

// Starts the server at address; false, with the reason, when it cannot listen.
bool start_server(const net::ListenAddress& address, std::string& error);

}  // namespace swp08
