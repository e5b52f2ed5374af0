// The network protocols the program can serve, one row each: the name the
// link status window and the log give it, the option that turns it on, its
// default port, the factory of its sessions, and what --help says of it.
// The options, --help, the start-up and the link status window are all
// made from this table, so a new protocol is a folder under net/ and one
// row in protocols.cpp.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "net/addresses.h"
#include "net/net_service.h"

namespace net {

struct Protocol {
    const char* name;            // "Videohub": the link status window, the log, the take's origin
    const char* option;          // "--videohub": takes ADDRESS[:PORT]
    std::uint16_t default_port;  // when the option gives no port
    std::unique_ptr<Session> (*new_session)(Client& client);
    const char* served;          // "the Videohub protocol": "cannot serve ... at ADDRESS"
    std::initializer_list<const char*> help;  // the lines --help gives it, beside the option
};

// In the order --help lists them and the program starts them.
std::span<const Protocol> protocols();
// The row of that name or option, or nullptr.
const Protocol* find_protocol(std::string_view name_or_option);

// Listens for the protocol at the address; false, with the reason, when it cannot.
bool start_protocol(const Protocol& protocol, const ListenAddress& address, std::string& error);
// The same, found by name (tests and benchmarks).
bool start_protocol(std::string_view name, const ListenAddress& address, std::string& error);

// The option's lines of --help: "\t--videohub=ADDRESS[:PORT]" and the text
// in the column the other options' text stands in.
std::string protocol_help(const Protocol& protocol);

}  // namespace net
