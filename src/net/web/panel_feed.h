// The routing page's reader of the frame's model: it keeps which takes
// await their report (from anywhere: the terminal, a panel's take is only
// known once reported, a workstation, any network protocol, the page) and
// turns each change into one event of the pages' stream.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "model/events.h"
#include "net/web/panel_json.h"

namespace web {

// Sends one event (its name and its one-line data) to every page connected.
using Publish = std::function<void(std::string_view event, std::string_view data)>;

class PanelFeed : public model::Subscriber {
public:
    explicit PanelFeed(Publish publish) : publish_(std::move(publish)) {}

    const TakeStates& states() const { return states_; }
    // A take from the page was queued: PENDING from now on.
    void take_queued(std::uint8_t output);

    void take_reported(const model::TakeReported& e) override;
    void map_applied(const model::MapApplied& e) override;
    void labels_changed(const model::LabelsChanged& e) override;
    void link_judged(const model::LinkJudged& e) override;
    void take_settled(const model::TakeSettled& e) override;
    void locks_changed(const model::LocksChanged& e) override;

private:
    void routes(std::span<const std::uint8_t> outputs);
    // The output's state moved to state: one "take" event.
    void mark(std::uint8_t output, TakeState state);

    Publish publish_;
    TakeStates states_;
};

}  // namespace web
