#include "net/emberplus/emberplus_server.h"

#include <algorithm>
#include <memory>
#include <span>

#include "model/view.h"
#include "net/emberplus/provider.h"
#include "net/net_service.h"
#include "net/videohub/videohub_protocol.h"
#include "net/videohub/videohub_server.h"

namespace emberplus {
namespace {

// The frame's confirmed state and the network locks, as one consumer sees them.
class ClientDevice final : public Device {
public:
    explicit ClientDevice(net::Client& client) : client_(client) {}

    int routed_source(int target) const override { return frame_.route(target); }
    // Labels read as the Videohub clients read them: printable, blanks trimmed.
    std::string target_label(int target) const override {
        return videohub::label_text(frame_.output_label(target), sizeof(Label));
    }
    std::string source_label(int source) const override {
        return videohub::label_text(frame_.input_label(source), sizeof(Label));
    }
    bool locked(int target) const override { return net::lock_state(client_, target) == net::LockState::other; }
    bool link_up() const override { return frame_.link_up(); }
    TakeAnswer take(int target, int source) override {
        switch (net::check_take(client_, target, source)) {
            case net::TakeCheck::ok:
                net::submit_take(client_, static_cast<std::uint8_t>(target), static_cast<std::uint8_t>(source));
                return TakeAnswer::queued;
            case net::TakeCheck::locked: return TakeAnswer::locked;
            default: return TakeAnswer::refused;
        }
    }
    std::string description() const override { return videohub::friendly_name(); }
    std::string product() const override { return "tmrterm"; }
    std::string version() const override { return TMR_VERSION; }

private:
    net::Client& client_;
    const model::View& frame_ = model::view();
};

class EmberSession final : public net::Session {
    static constexpr std::size_t kSlice = 1024;

public:
    explicit EmberSession(net::Client& client) : client_(client), device_(client) {}

    // Read in slices, each slice's answers sent before the next is read, so
    // a consumer dropped for leaving too much unread is asked nothing more.
    //
    // Small requests can ask for large answers (a label node is some 13 kB):
    // a consumer that asks for more than the unread limit at once is a
    // flood, not a consumer reading its answers, and goes, so one read
    // never costs the loop more than that much encoding.
    void received(std::span<const std::uint8_t> bytes) override {
        const ProviderCounters before = provider_.counters();
        std::size_t answered = 0;
        while (!bytes.empty() && client_.open() && !provider_.should_close()) {
            const std::size_t slice = std::min(bytes.size(), kSlice);
            provider_.receive(bytes.first(slice), device_, out_);
            answered += out_.size();
            flush();
            bytes = bytes.subspan(slice);
            if (answered > net::kMaxUnread && client_.open()) {
                ++client_.stats().dropped;
                client_.close();
            }
        }
        const ProviderCounters& now = provider_.counters();
        net::ServiceStats& stats = client_.stats();
        stats.requests += (now.requests - before.requests) + (now.keep_alives - before.keep_alives);
        stats.naks += (now.refused - before.refused) + (now.dropped - before.dropped);
        stats.ignored += now.ignored - before.ignored;
        // A frame or message beyond every bound is no consumer's: it goes.
        if (provider_.should_close()) client_.close();
    }

    // A frame begun and never ended, or a message whose packets stop coming,
    // holds the consumer's request open: the layer closes it after a while.
    std::uint64_t unfinished_request() const override { return provider_.unfinished_request(); }

    void routes_changed(std::span<const std::uint8_t> targets) override {
        provider_.connections_changed(targets, device_, out_);
        flush();
    }
    void locks_changed(std::span<const std::uint8_t> targets) override {
        provider_.connections_changed(targets, device_, out_);
        flush();
    }
    void labels_changed(net::LabelSide side, std::span<const std::uint8_t> channels) override {
        provider_.labels_changed(side == model::Side::outputs ? Side::targets : Side::sources, channels, device_,
                                 out_);
        flush();
    }
    void connection_changed(bool) override {
        provider_.link_changed(device_, out_);
        flush();
    }
    void route_unconfirmed(std::uint8_t target) override {
        provider_.send_actual(target, device_, out_);
        flush();
    }

private:
    void flush() {
        if (out_.empty()) return;
        if (client_.open()) client_.send({reinterpret_cast<const char*>(out_.data()), out_.size()});
        out_.clear();
    }

    net::Client& client_;
    ClientDevice device_;
    Provider provider_;
    Bytes out_;
};

}  // namespace

std::unique_ptr<net::Session> new_session(net::Client& client) { return std::make_unique<EmberSession>(client); }

}  // namespace emberplus
