// The frame as a Videohub router: 256 inputs, 256 outputs, its labels,
// routing and the network locks, for any client of the Videohub Ethernet
// protocol (control surfaces, broadcast control systems, scripts).
#pragma once

#include <string>

#include "net/addresses.h"

namespace videohub {

// Starts the server at address; false, with the reason, when it cannot listen.
bool start_server(const net::ListenAddress& address, std::string& error);

// What the device block tells clients: the same from run to run on one machine.
std::string friendly_name();
std::string unique_id();

}  // namespace videohub
