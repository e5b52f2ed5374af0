#include "net/web/panel_feed.h"

namespace web {

void PanelFeed::take_queued(std::uint8_t output) { mark(output, TakeState::pending); }

void PanelFeed::take_reported(const model::TakeReported& e) { routes({&e.output, 1}); }

void PanelFeed::map_applied(const model::MapApplied& e) {
    // A map that changed nothing is no change for the pages; the takes it
    // shows carried out are settled through take_settled.
    if (!e.changed.empty()) routes(e.changed);
}

void PanelFeed::routes(std::span<const std::uint8_t> outputs) {
    // The frame's report settles whatever was awaited on the output.
    for (std::uint8_t o : outputs) states_.set(o, TakeState::none);
    publish_("route", outputs_event(outputs, states_));
}

void PanelFeed::labels_changed(const model::LabelsChanged& e) {
    publish_("labels", e.side == model::Side::inputs ? input_labels_event(e.channels) : outputs_event(e.channels, states_));
}

void PanelFeed::link_judged(const model::LinkJudged& e) { publish_("link", link_event(e.up)); }

void PanelFeed::locks_changed(const model::LocksChanged& e) { publish_("lock", outputs_event(e.outputs, states_)); }

void PanelFeed::take_settled(const model::TakeSettled& e) {
    switch (e.outcome) {
        case model::TakeOutcome::sent: mark(e.output, TakeState::pending); break;
        case model::TakeOutcome::never_confirmed:
            if (states_.at(e.output) == TakeState::pending) mark(e.output, TakeState::unconfirmed);
            break;
        // A map that shows the take carried out without changing the route.
        case model::TakeOutcome::confirmed: mark(e.output, TakeState::none); break;
        case model::TakeOutcome::refused: break;
    }
}

void PanelFeed::mark(std::uint8_t output, TakeState state) {
    if (states_.set(output, state)) publish_("take", outputs_event({&output, 1}, states_));
}

}  // namespace web
