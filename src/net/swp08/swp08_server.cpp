#include "net/swp08/swp08_server.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "model/view.h"
#include "net/net_service.h"
#include "net/swp08/swp08_session.h"

namespace swp08 {
namespace {

// Shared by every client of the protocol: the stored group salvos, and the
// device number each protect was given with the address it was given for
// (the lock table knows only addresses). A lock taken or released since, by
// any protocol, leaves the number behind.
SalvoGroups salvo_groups;
struct ProtectingDevice {
    std::string holder;
    int device = 0;
};
std::array<ProtectingDevice, kDestinations> protect_devices;

int protecting_device(int destination) {
    const ProtectingDevice& p = protect_devices[destination];
    return !p.holder.empty() && p.holder == net::lock_holder(destination) ? p.device : 0;
}

// The frame's confirmed state and the network locks, as one client sees them.
class ClientRouter final : public Router {
public:
    explicit ClientRouter(net::Client& client) : client_(client) {}

    int routed_source(int destination) const override { return frame_.route(destination); }
    const char* source_name(int source) const override { return frame_.input_label(source); }
    const char* destination_name(int destination) const override { return frame_.output_label(destination); }

    Protection protection(int destination) const override {
        switch (net::lock_state(client_, destination)) {
            case net::LockState::unlocked: return {};
            case net::LockState::owned: return {Holder::this_client, protecting_device(destination)};
            case net::LockState::other: return {Holder::another, protecting_device(destination)};
        }
        return {};
    }
    bool protect(int destination, int device) override {
        if (!net::lock_output(client_, destination)) return false;
        protect_devices[destination] = {client_.address(), device};
        announce(destination);
        return true;
    }
    bool unprotect(int destination) override {
        if (!net::unlock_output(client_, destination)) return false;
        announce(destination);
        return true;
    }
    bool take(int destination, int source) override {
        if (net::check_take(client_, destination, source) != net::TakeCheck::ok) return false;
        net::submit_take(client_, static_cast<std::uint8_t>(destination), static_cast<std::uint8_t>(source));
        return true;
    }

private:
    static void announce(int destination) {
        const std::uint8_t output = static_cast<std::uint8_t>(destination);
        net::announce_locks({&output, 1});
    }
    net::Client& client_;
    const model::View& frame_ = model::view();
};

class Swp08Session final : public net::Session {
    static constexpr std::size_t kSlice = 256;

public:
    explicit Swp08Session(net::Client& client) : client_(client), router_(client) {}

    // Read in slices, each slice's answers sent before the next is read: the
    // acknowledgements go out early, what waits here stays small, and a
    // client dropped for leaving too much unread is asked nothing more.
    void received(std::span<const std::uint8_t> bytes) override {
        const SessionCounters before = session_.counters();
        while (!bytes.empty() && client_.open()) {
            const std::size_t slice = std::min(bytes.size(), kSlice);
            session_.receive(bytes.first(slice), router_, salvo_groups, out_);
            flush();
            bytes = bytes.subspan(slice);
        }
        const SessionCounters& now = session_.counters();
        client_.stats().requests += now.frames - before.frames;
        client_.stats().naks += now.naks_sent - before.naks_sent;
        client_.stats().ignored += (now.other_matrix - before.other_matrix) + (now.not_served - before.not_served) +
                                   (now.malformed - before.malformed);
    }

    std::uint64_t unfinished_request() const override { return session_.unfinished_frame(); }

    // Every crosspoint the frame reported goes to every client, whoever
    // asked for it.
    void routes_changed(std::span<const std::uint8_t> changed) override {
        for (std::uint8_t output : changed) session_.send_connected(output, model::view().route(output), out_);
        flush();
    }

    void locks_changed(std::span<const std::uint8_t> changed) override {
        for (std::uint8_t output : changed) session_.send_protect_change(output, router_.protection(output), out_);
        flush();
    }

    void route_unconfirmed(std::uint8_t output) override {
        session_.send_tally(output, model::view().route(output), out_);
        flush();
    }

private:
    void flush() {
        if (out_.empty()) return;
        if (client_.open()) {
            client_.send({reinterpret_cast<const char*>(out_.data()), out_.size()});
        }
        out_.clear();
    }

    net::Client& client_;
    ClientRouter router_;
    swp08::Session session_;
    Bytes out_;
};

}  // namespace

std::unique_ptr<net::Session> new_session(net::Client& client) { return std::make_unique<Swp08Session>(client); }

}  // namespace swp08
