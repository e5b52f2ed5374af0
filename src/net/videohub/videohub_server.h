// The frame as a Videohub router: 256 inputs, 256 outputs, its labels,
// routing and the network locks, for any client of the Videohub Ethernet
// protocol (control surfaces, broadcast control systems, scripts).
#pragma once

#include <memory>
#include <string>

#include "net/net_service.h"
#include "net/videohub/videohub_protocol.h"

namespace videohub {

// One client's session (the factory of the protocol's row in net/protocols.cpp).
std::unique_ptr<net::Session> new_session(net::Client& client);

// What the device block tells clients: the same from run to run on one machine.
std::string friendly_name();
std::string unique_id();

}  // namespace videohub
