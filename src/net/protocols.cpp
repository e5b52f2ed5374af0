/*
 * Holds the table of protocols and the functions that work from its rows: lookup, start-up and
 * help text. A name or option is resolved to a row, whose name and session factory then go with
 * the address to start_service. The rows are constant and live as long as the program, so callers
 * may keep pointers to them.
 */
#include "net/protocols.h"

#include "net/emberplus/emberplus_server.h"
#include "net/swp08/swp08_server.h"
#include "net/videohub/videohub_server.h"

namespace net {
namespace {

// The ports in the help text are written by hand, so a changed kDefaultPort needs its text changed
// here too.
const Protocol kProtocols[] = {
    {"Videohub", "--videohub", videohub::kDefaultPort, videohub::new_session, "the Videohub protocol",
     {"serve the Videohub protocol there (port 9990 by default;",
      "0.0.0.0, ::, 127.0.0.1 or one of this host's addresses)"}},
    {"SW-P-08", "--swp08", swp08::kDefaultPort, swp08::new_session, "SW-P-08",
     {"serve SW-P-08 there, for broadcast control systems (port 8910",
      "by default), beside or instead of the Videohub protocol"}},
    {"Ember+", "--emberplus", emberplus::kDefaultPort, emberplus::new_session, "Ember+",
     {"serve the frame as an Ember+ provider there (port 9000 by",
      "default), for broadcast control systems, consoles and panels"}},
};

// Where --help starts an option's text.
constexpr std::size_t kHelpColumn = 25;

}  // namespace

std::span<const Protocol> protocols() { return kProtocols; }

// Matching is exact and the first row wins, so a name or option must not repeat across rows.
const Protocol* find_protocol(std::string_view name_or_option) {
    for (const Protocol& p : kProtocols)
        if (name_or_option == p.name || name_or_option == p.option) return &p;
    return nullptr;
}

bool start_protocol(const Protocol& protocol, const ListenAddress& address, std::string& error) {
    return start_service(protocol.name, address, protocol.new_session, error);
}

bool start_protocol(std::string_view name, const ListenAddress& address, std::string& error) {
    const Protocol* protocol = find_protocol(name);
    if (!protocol) {
        error = "no protocol " + std::string(name);
        return false;
    }
    return start_protocol(*protocol, address, error);
}

std::string protocol_help(const Protocol& protocol) {
    // At least one blank must follow the usage: --swp08=ADDRESS[:PORT] has 22 characters and gets
    // 3, while --videohub=ADDRESS[:PORT] has 25 and moves its text below.
    const std::string usage = std::string(protocol.option) + "=ADDRESS[:PORT]";
    const std::string indent(kHelpColumn, ' ');
    std::string text = "\t" + usage;
    // A usage too long for the column has its text on the lines below.
    text += usage.size() < kHelpColumn ? std::string(kHelpColumn - usage.size(), ' ') : "\n\t" + indent;
    bool first = true;
    for (const char* line : protocol.help) {
        if (!first) text += "\t" + indent;
        text += line;
        text += '\n';
        first = false;
    }
    return text;
}

}  // namespace net
