// One consumer of the frame's Ember+ tree, as a pure state machine: bytes
// in, answers and updates out, takes passed to a Device that stands for the
// frame's confirmed state and the network locks as this consumer sees
// them.
//
// The tree:
//   1        node "tmrterm" (description: where it runs)
//   1.1      node "identity": parameters product (1), version (2), link (3, boolean)
//   1.2      matrix "router": oneToN, linear, 256 targets, 256 sources
//   1.2.1    node "labels", the matrix's labels: node "targets" (1.2.1.1) and
//            node "sources" (1.2.1.2), one string parameter per signal,
//            numbered as the signal
//
// Requests come in either form, nested from the root or qualified by path.
// A getDirectory on an element answers its children, each a qualified
// element of its own (a matrix also itself, with its contents and
// connections; a parameter itself); it subscribes the consumer to changes
// of them, as subscribe does, and unsubscribe ends that. Updates are
// qualified elements too. (Consumers that walk a tree by the elements at
// the root of each answer rely on this shape.)
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "net/emberplus/ber.h"
#include "net/emberplus/glow.h"
#include "net/emberplus/s101.h"

namespace emberplus {

constexpr int kTargets = 256;
constexpr int kSources = 256;

enum class TakeAnswer { queued, locked, refused };

// What a provider sees of the frame, on behalf of its consumer.
class Device {
public:
    virtual int routed_source(int target) const = 0;
    // As the consumer is shown them: printable text.
    virtual std::string target_label(int target) const = 0;
    virtual std::string source_label(int source) const = 0;
    // Locked by another client (of any protocol).
    virtual bool locked(int target) const = 0;
    virtual bool link_up() const = 0;
    // Asks the frame for a take, after the checks every network take has.
    virtual TakeAnswer take(int target, int source) = 0;
    virtual std::string description() const = 0;  // the root node's
    virtual std::string product() const = 0;
    virtual std::string version() const = 0;

protected:
    ~Device() = default;
};

struct ProviderCounters {
    unsigned long messages = 0;      // Glow messages read
    unsigned long requests = 0;      // requests answered
    unsigned long refused = 0;       // connections and values refused
    unsigned long ignored = 0;       // elements this tree does not have, commands not served
    unsigned long takes = 0;         // passed to the frame
    unsigned long keep_alives = 0;   // requests answered
    unsigned long dropped = 0;       // frames and messages dropped: CRC, framing, BER, length
};

enum class Side { targets, sources };

class Provider : private s101::Sink {
public:
    // Feeds bytes the consumer sent; what it is owed is appended to `out`.
    void receive(std::span<const std::uint8_t> bytes, Device& device, Bytes& out);

    // ---- Changes of the frame, sent when the consumer is subscribed ----
    // Routes or locks of these targets changed.
    void connections_changed(std::span<const std::uint8_t> targets, const Device& device, Bytes& out);
    void labels_changed(Side side, std::span<const std::uint8_t> channels, const Device& device, Bytes& out);
    void link_changed(const Device& device, Bytes& out);
    // A take this consumer asked for was never confirmed: the route as it is.
    void send_actual(int target, const Device& device, Bytes& out);

    const ProviderCounters& counters() const { return counters_; }
    // Set when the consumer sent something no Ember+ consumer sends (a frame
    // or message beyond the bounds): it should be let go.
    bool should_close() const { return close_; }

    // The request the consumer is in the middle of sending, as a number that
    // moves with each frame it begins; 0 between requests.
    std::uint64_t unfinished_request() const { return reader_.mid_message() ? reader_.frames_begun() : 0; }

private:
    void on_s101(s101::Event event, std::span<const std::uint8_t> message) override;
    void handle(const glow::Request& request);
    void command(const glow::Request& request);
    void connect(const glow::Request& request);
    void set_value(const glow::Request& request);
    void subscribe(const glow::Path& path, bool on);
    void send(ber::Writer& w);

    std::bitset<kTargets> target_labels_;
    std::bitset<kSources> source_labels_;
    bool matrix_ = false;
    bool link_ = false;

    s101::Reader reader_;
    ProviderCounters counters_;
    bool close_ = false;

    // Set for the length of one call.
    Device* device_ = nullptr;
    Bytes* out_ = nullptr;
};

}  // namespace emberplus
