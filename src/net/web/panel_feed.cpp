#include "net/web/panel_feed.h"

#include <vector>

namespace web {

void PanelFeed::take_queued(std::uint8_t output) { mark({&output, 1}, TakeState::pending, false); }

void PanelFeed::routes_changed(std::span<const std::uint8_t> outputs) {
    // The frame's report settles whatever was awaited on the output.
    for (std::uint8_t o : outputs) states_.set(o, TakeState::none);
    publish_("route", outputs_event(outputs, states_));
}

void PanelFeed::labels_changed(net::LabelSide side, std::span<const std::uint8_t> channels) {
    publish_("labels", side == net::LabelSide::inputs ? input_labels_event(channels) : outputs_event(channels, states_));
}

void PanelFeed::connection_changed(bool connected) { publish_("link", link_event(connected)); }

void PanelFeed::locks_changed(std::span<const std::uint8_t> outputs) { publish_("lock", outputs_event(outputs, states_)); }

void PanelFeed::takes_sent(std::span<const std::uint8_t> outputs) { mark(outputs, TakeState::pending, false); }

void PanelFeed::takes_unconfirmed(std::span<const std::uint8_t> outputs) { mark(outputs, TakeState::unconfirmed, true); }

void PanelFeed::mark(std::span<const std::uint8_t> outputs, TakeState state, bool only_pending) {
    std::vector<std::uint8_t> moved;
    for (std::uint8_t o : outputs) {
        if (only_pending && states_.at(o) != TakeState::pending) continue;
        if (states_.set(o, state)) moved.push_back(o);
    }
    if (!moved.empty()) publish_("take", outputs_event(moved, states_));
}

}  // namespace web
