// The Glow DTD, as far as this provider speaks it: the requests a consumer
// sends (getDirectory, subscribe and unsubscribe on an element; a matrix's
// connections; a parameter's value), read from either form of an element,
// nested from the root or qualified by its path; and the pieces of the
// answers, written on a BER writer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/emberplus/ber.h"

namespace emberplus::glow {

// Application tags of the Glow types.
namespace type {
constexpr std::uint32_t root = 0, parameter = 1, command = 2, node = 3, element_collection = 4,
                        stream_collection = 6, qualified_parameter = 9, qualified_node = 10,
                        root_element_collection = 11, matrix = 13, connection = 16, qualified_matrix = 17,
                        label = 18, function = 19, qualified_function = 20, template_ = 24,
                        qualified_template = 25;
}

namespace command {
constexpr std::int64_t subscribe = 30, unsubscribe = 31, get_directory = 32, invoke = 33;
}

enum class Operation : std::int64_t { absolute = 0, connect = 1, disconnect = 2 };
enum class Disposition : std::int64_t { tally = 0, modified = 1, pending = 2, locked = 3 };
enum class ParameterType : std::int64_t { integer = 1, real = 2, string = 3, boolean = 4 };
enum class Access : std::int64_t { none = 0, read = 1, write = 2, read_write = 3 };

// Paths deeper than this are no element of any tree served here.
constexpr std::size_t kMaxPath = 8;
// Requests and connections one message may hold.
constexpr std::size_t kMaxRequests = 4096;
constexpr std::size_t kMaxSources = 16;

using Path = std::vector<std::uint32_t>;

struct Connection {
    std::int64_t target = 0;
    std::vector<std::uint32_t> sources;
    Operation operation = Operation::absolute;
    bool has_disposition = false;  // a provider's report sent back, not a request
};

struct Request {
    enum class Kind { command, connections, set_value };
    Kind kind = Kind::command;
    Path path;               // the element the request is for
    bool qualified = false;  // it came in the qualified form
    std::int64_t command = 0;
    std::vector<Connection> connections;
    // The value a set_value asks for, when it is a string or a boolean.
    bool has_text = false, has_flag = false;
    std::string text;
    bool flag = false;
};

enum class Fault { none, ber, too_deep, malformed, too_many };

struct Decoded {
    std::vector<Request> requests;
    Fault fault = Fault::none;  // when set, requests is empty: the whole message is dropped
};

// The requests of one message (a Root), in order.
Decoded decode(std::span<const std::uint8_t> message);

// ---- Writing ------------------------------------------------------------------------
// Each begin_ has its end on the writer (w.end()), in order.

// A Root with its element collection: two ends.
void begin_root(ber::Writer& w);
void end_root(ber::Writer& w);
// One entry of a collection ([0]): one end.
inline void begin_entry(ber::Writer& w) { w.begin(ber::context(0)); }
// An element by number, or by its whole path when `qualified`: one end.
// `kind` is one of type::node, type::parameter, type::matrix.
void begin_element(ber::Writer& w, std::uint32_t kind, std::span<const std::uint32_t> path, bool qualified);
// [1] contents SET: two ends. [2] children: two ends.
void begin_contents(ber::Writer& w);
void begin_children(ber::Writer& w);
inline void end_two(ber::Writer& w) {
    w.end();
    w.end();
}

void write_connection(ber::Writer& w, int target, int source, Disposition disposition);

}  // namespace emberplus::glow
