// The routing page's side of the feed of confirmed state: one session of
// the network service for every page, which keeps the takes awaiting
// their report and turns each change into one event of the pages' stream.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "net/net_service.h"
#include "net/web/panel_json.h"

namespace web {

// Sends one event (its name and its one-line data) to every page connected.
using Publish = std::function<void(std::string_view event, std::string_view data)>;

class PanelFeed : public net::Session {
public:
    explicit PanelFeed(Publish publish) : publish_(std::move(publish)) {}

    TakeStates& states() { return states_; }
    // A take from the page was queued: PENDING from now on.
    void take_queued(std::uint8_t output);

    void received(std::span<const std::uint8_t>) override {}
    void routes_changed(std::span<const std::uint8_t> outputs) override;
    void labels_changed(net::LabelSide side, std::span<const std::uint8_t> channels) override;
    void connection_changed(bool connected) override;
    void locks_changed(std::span<const std::uint8_t> outputs) override;
    void takes_sent(std::span<const std::uint8_t> outputs) override;
    void takes_unconfirmed(std::span<const std::uint8_t> outputs) override;

private:
    // The outputs whose state moved to state, as one "take" event.
    void mark(std::span<const std::uint8_t> outputs, TakeState state, bool only_pending);

    Publish publish_;
    TakeStates states_;
};

}  // namespace web
