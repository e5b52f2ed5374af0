// A consumer's view of what an Ember+ provider sends, for the tests and
// benchmarks: S101 frames read back into Glow messages, and each element
// of a message (nested or qualified) as its path and the fields the tests
// look at. Also the requests a consumer sends, in either form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/emberplus/glow.h"
#include "net/emberplus/s101.h"

namespace ember_test {

using emberplus::Bytes;
using emberplus::glow::Path;

struct SeenConnection {
    int target = -1;
    std::vector<std::uint32_t> sources;
    int disposition = 0;  // tally unless given
    bool operator==(const SeenConnection&) const = default;
};

struct SeenElement {
    std::uint32_t type = 0;  // a glow::type, the qualified forms as the plain ones
    bool qualified = false;
    bool has_contents = false;
    std::string identifier, description;
    std::optional<std::string> text;
    std::optional<bool> flag;
    std::optional<std::int64_t> access, parameter_type;
    std::optional<std::int64_t> matrix_type, addressing, target_count, source_count;
    std::vector<Path> label_paths;
    std::vector<SeenConnection> connections;
    std::vector<std::uint32_t> children;  // numbers of the children listed
};

struct SeenMessage {
    bool ok = false;
    std::vector<std::pair<Path, SeenElement>> elements;  // in order
    const SeenElement* at(const Path& p) const;
};

SeenMessage read_glow(std::span<const std::uint8_t> message);
std::string path_text(const Path& p);

// Everything read from a provider.
class Stream : emberplus::s101::Sink {
public:
    void feed(std::span<const std::uint8_t> bytes);
    std::vector<SeenMessage> messages;
    int keep_alive_responses = 0;
    int keep_alive_requests = 0;
    int bad = 0;  // frames or messages the reader gave up, messages that did not decode
    std::size_t bytes = 0;

private:
    void on_s101(emberplus::s101::Event event, std::span<const std::uint8_t> message) override;
    emberplus::s101::Reader reader_;
};

// Requests, framed.
Bytes get_directory(const Path& path, bool qualified);
Bytes command(const Path& path, std::int64_t number, bool qualified);
Bytes connect(const Path& matrix, int target, std::vector<std::uint32_t> sources, bool qualified,
              emberplus::glow::Operation op = emberplus::glow::Operation::absolute);
// A parameter's new value, as a consumer sets it.
Bytes set_string(const Path& parameter, const std::string& value, bool qualified);
Bytes framed(const Bytes& glow_message);

}  // namespace ember_test
