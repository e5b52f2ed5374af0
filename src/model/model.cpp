#include "model/model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace model {
namespace {

// In the order they subscribed; a place emptied during an event is removed after it.
struct Subscribers {
    std::vector<Subscriber*> list;
    int depth = 0;

    template <typename Call>
    void announce(Call call) {
        ++depth;
        for (std::size_t k = 0; k < list.size(); ++k)
            if (list[k]) call(*list[k]);
        if (--depth == 0) std::erase(list, nullptr);
    }
};

Subscribers& subscribers() {
    static Subscribers the_subscribers;
    return the_subscribers;
}

// The labels as last announced: what a change is measured against.
Label announced_inputs[kChannels]{}, announced_outputs[kChannels]{};

void announce_labels(Side side, Label (&announced)[kChannels], const Label (&now)[kChannels]) {
    std::vector<std::uint8_t> changed;
    for (int k = 0; k < kChannels; ++k) {
        if (std::memcmp(announced[k], now[k], kLabelChars) == 0) continue;
        std::memcpy(announced[k], now[k], sizeof(Label));
        changed.push_back(static_cast<std::uint8_t>(k));
    }
    if (changed.empty()) return;
    const LabelsChanged event{side, changed};
    subscribers().announce([&](Subscriber& s) { s.labels_changed(event); });
}

void announce_all_labels() {
    announce_labels(Side::inputs, announced_inputs, input_alphas);
    announce_labels(Side::outputs, announced_outputs, output_alphas);
}

}  // namespace

void subscribe(Subscriber& subscriber) {
    auto& list = subscribers().list;
    if (std::find(list.begin(), list.end(), &subscriber) == list.end()) list.push_back(&subscriber);
}

void unsubscribe(Subscriber& subscriber) {
    Subscribers& s = subscribers();
    auto found = std::find(s.list.begin(), s.list.end(), &subscriber);
    if (found == s.list.end()) return;
    if (s.depth > 0)
        *found = nullptr;
    else
        s.list.erase(found);
}

void take_reported(std::uint8_t output, std::uint8_t input) {
    const TakeReported event{output, input, outputs[output]};
    outputs[output] = input;
    subscribers().announce([&](Subscriber& s) { s.take_reported(event); });
}

void map_applied(std::span<const std::uint8_t, kChannels> routes) {
    std::array<std::uint8_t, kChannels> before;
    std::memcpy(before.data(), outputs, sizeof outputs);
    std::vector<std::uint8_t> changed;
    for (int o = 0; o < kChannels; ++o) {
        if (outputs[o] != routes[o]) changed.push_back(static_cast<std::uint8_t>(o));
        outputs[o] = routes[o];
    }
    const MapApplied event{changed, before};
    subscribers().announce([&](Subscriber& s) { s.map_applied(event); });
}

void count_labels_announced() {
    std::memcpy(announced_inputs, input_alphas, sizeof input_alphas);
    std::memcpy(announced_outputs, output_alphas, sizeof output_alphas);
}

void labels_received() { announce_all_labels(); }
void labels_loaded() { announce_all_labels(); }
void labels_sent() { announce_all_labels(); }

void link_judged(bool up) {
    connected = up ? 1 : 0;
    const LinkJudged event{up};
    subscribers().announce([&](Subscriber& s) { s.link_judged(event); });
}

void take_requested(std::uint8_t output, std::uint8_t input, const TakeOrigin& origin) {
    const TakeRequested event{output, input, origin};
    subscribers().announce([&](Subscriber& s) { s.take_requested(event); });
}

void take_settled(const TakeSettled& settled) {
    subscribers().announce([&](Subscriber& s) { s.take_settled(settled); });
}

void locks_changed(std::span<const std::uint8_t> changed) {
    if (changed.empty()) return;
    const LocksChanged event{changed};
    subscribers().announce([&](Subscriber& s) { s.locks_changed(event); });
}

}  // namespace model
