// One client of the router control protocol, as a pure state machine: bytes
// in, acknowledgements and replies out, requests passed to a Router that
// stands for the frame's confirmed state and the network lock table as this
// client sees them. Every frame with good packaging is acknowledged once,
// before anything it asks for; one with a wrong count or checksum gets NAK
// and nothing else.
//
// The frame has one matrix and one level, 0 and 0: a message for another is
// acknowledged, counted and otherwise left alone. A command this terminal
// does not serve is acknowledged and answered with 0x63 naming it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "net/swp08/swp08_codec.h"
#include "net/swp08/swp08_messages.h"

namespace swp08 {

constexpr int kDestinations = 256;
constexpr int kSources = 256;
constexpr int kSalvoGroups = 128;
// A peer that answers NAK to the last frame gets it again, this many times
// at most; once the peer has acknowledged it, a NAK resends nothing.
constexpr int kMaxResends = 5;

enum class Holder { nobody, this_client, another };
struct Protection {
    Holder holder = Holder::nobody;
    int device = 0;  // the protecting device's number, as it gave it
};

// What a session sees of the frame and the lock table, on behalf of its
// client. Routes are the confirmed ones: a take shows only once the frame
// reports it.
class Router {
public:
    virtual int routed_source(int destination) const = 0;
    virtual const char* source_name(int source) const = 0;  // 8 bytes
    virtual const char* destination_name(int destination) const = 0;
    virtual Protection protection(int destination) const = 0;
    // Protects the destination for this client; false when another holds it.
    virtual bool protect(int destination, int device) = 0;
    // Releases this client's protect; false when another holds it.
    virtual bool unprotect(int destination) = 0;
    // Asks the frame for a take; false when it is refused (inhibited, or
    // protected by another client).
    virtual bool take(int destination, int source) = 0;

protected:
    ~Router() = default;
};

// Crosspoints stored for a later go, in groups 0-127 shared by every client.
// A group holds one source per destination, in the order first stored.
class SalvoGroups {
public:
    struct Entry {
        std::uint16_t destination;
        std::uint16_t source;
    };
    void store(int group, int destination, int source);
    const std::vector<Entry>& entries(int group) const { return groups_[group]; }
    // Empties the group and hands back what it held.
    std::vector<Entry> release(int group);

private:
    std::array<std::vector<Entry>, kSalvoGroups> groups_;
};

struct SessionCounters {
    unsigned long frames = 0;         // good packaging, acknowledged
    unsigned long naks_sent = 0;      // bad count, checksum or framing
    unsigned long acks_received = 0;
    unsigned long naks_received = 0;
    unsigned long resent = 0;         // frames sent again after a NAK
    unsigned long other_matrix = 0;   // for a matrix or level the frame does not have
    unsigned long not_served = 0;     // commands answered with 0x63
    unsigned long malformed = 0;      // too short, or numbers out of range
    unsigned long takes = 0;          // passed to the frame
    unsigned long refused = 0;        // takes refused, answered with the actual route
};

class Session : private FrameSink {
public:
    // Feeds bytes the client sent; what it is owed is appended to `out`.
    void receive(std::span<const std::uint8_t> bytes, Router& router, SalvoGroups& salvos, Bytes& out);
    // The frame confirmed a crosspoint: 0x04, or 0x84 to a client that
    // speaks the extended commands.
    void send_connected(int destination, int source, Bytes& out);
    // A destination's protect changed: 0x0D when protected, 0x0F when free.
    void send_protect_change(int destination, const Protection& now, Bytes& out);
    // A destination's route as it stands (0x03, or 0x83): for a take the
    // frame never confirmed, so the client falls back to the truth.
    void send_tally(int destination, int source, Bytes& out);

    const SessionCounters& counters() const { return counters_; }
    // Set once the client has sent an extended command.
    bool extended() const { return extended_; }
    // The frame the client is in the middle of sending (a number that changes
    // with every frame), or 0.
    std::uint64_t unfinished_frame() const { return reader_.unfinished(); }

private:
    void on_frame_event(Event event, std::span<const std::uint8_t> message) override;
    void handle(std::span<const std::uint8_t> message);
    bool ours(const Address& a);
    void send(const MessageWriter& message);

    void interrogate(const Address& a, bool extended);
    void connect(const Address& a, bool extended);
    void tally_dump(bool extended);
    void names(bool sources, const Address& a, int length_code, bool extended);
    void protect_interrogate(const Address& a, bool extended);
    void protect_connect(const Address& a, bool connect, bool extended);
    void protect_dump(const Address& a, bool extended);
    void salvo_store(const Address& a, int group, bool extended);
    void salvo_go(int action, int group);
    void salvo_interrogate(int group, int index, bool extended);
    void implementation();
    void protect_tally(std::uint8_t command, int destination, const Protection& p, bool extended);

    FrameReader reader_;
    SessionCounters counters_;
    bool extended_ = false;
    Bytes last_sent_;  // the last frame, until the peer acknowledges it
    int resends_ = 0;
    std::uint64_t unanswered_ = 0;  // frames sent that the peer has not answered with ACK or NAK

    // Set for the length of one receive().
    Router* router_ = nullptr;
    SalvoGroups* salvos_ = nullptr;
    Bytes* out_ = nullptr;
};

}  // namespace swp08
