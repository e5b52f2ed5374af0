#include "model/model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "model/frame.h"
#include "platform/platform.h"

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

// The takes sent and not yet reported, one per output.
struct AwaitedTake {
    bool awaited = false;
    std::uint8_t input = 0;
    Origin origin = Origin::terminal;
    std::string protocol;
    std::int64_t sent_ms = 0;
};
std::array<AwaitedTake, kChannels> awaited_takes;

TakeOrigin origin_of(const AwaitedTake& take) { return {take.origin, take.protocol}; }

void announce_settled(std::uint8_t output, AwaitedTake& take, TakeOutcome outcome) {
    take.awaited = false;
    const TakeSettled event{output, take.input, origin_of(take), outcome, {},
                            outcome == TakeOutcome::confirmed ? platform::now_ms() - take.sent_ms : 0};
    subscribers().announce([&](Subscriber& s) { s.take_settled(event); });
}

void forget_awaited_takes() { awaited_takes.fill({}); }
const bool registered = (add_state_reset(forget_awaited_takes), true);

// The labels as last announced: what a change is measured against.
Label announced_inputs[kChannels]{}, announced_outputs[kChannels]{};

void announce_labels(LabelCause cause, Side side, Label (&announced)[kChannels], const Label (&now)[kChannels]) {
    std::vector<std::uint8_t> changed;
    for (int k = 0; k < kChannels; ++k) {
        if (std::memcmp(announced[k], now[k], kLabelChars) == 0) continue;
        std::memcpy(announced[k], now[k], sizeof(Label));
        changed.push_back(static_cast<std::uint8_t>(k));
    }
    if (changed.empty()) return;
    const LabelsChanged event{side, changed, cause};
    subscribers().announce([&](Subscriber& s) { s.labels_changed(event); });
}

void announce_all_labels(LabelCause cause) {
    announce_labels(cause, Side::inputs, announced_inputs, model::frame().input_alphas);
    announce_labels(cause, Side::outputs, announced_outputs, model::frame().output_alphas);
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
    AwaitedTake& take = awaited_takes[output];
    const TakeReported event{output, input, model::frame().outputs[output],
                             take.awaited ? origin_of(take) : TakeOrigin{Origin::panel, {}}};
    model::frame().outputs[output] = input;
    subscribers().announce([&](Subscriber& s) { s.take_reported(event); });
    if (take.awaited) announce_settled(output, take, TakeOutcome::confirmed);
}

void map_applied(std::span<const std::uint8_t, kChannels> routes) {
    // The heartbeat stops asking once a map is in, changed or not.
    detail::writable_link().got_mcu_xmap = 1;
    std::array<std::uint8_t, kChannels> before;
    std::memcpy(before.data(), model::frame().outputs, sizeof model::frame().outputs);
    std::vector<std::uint8_t> changed;
    for (int o = 0; o < kChannels; ++o) {
        if (model::frame().outputs[o] != routes[o]) changed.push_back(static_cast<std::uint8_t>(o));
        model::frame().outputs[o] = routes[o];
    }
    const MapApplied event{changed, before};
    subscribers().announce([&](Subscriber& s) { s.map_applied(event); });
    for (int o = 0; o < kChannels; ++o) {
        AwaitedTake& take = awaited_takes[static_cast<std::size_t>(o)];
        if (take.awaited && take.input == routes[o])
            announce_settled(static_cast<std::uint8_t>(o), take, TakeOutcome::confirmed);
    }
}

void count_labels_announced() {
    std::memcpy(announced_inputs, model::frame().input_alphas, sizeof model::frame().input_alphas);
    std::memcpy(announced_outputs, model::frame().output_alphas, sizeof model::frame().output_alphas);
}

void labels_received(Side side, std::span<const std::uint8_t> bytes) {
    Label* labels = side == Side::inputs ? model::frame().input_alphas : model::frame().output_alphas;
    for (std::size_t k = 0; k < kChannels && (k + 1) * kLabelChars <= bytes.size(); ++k)
        for (int m = 0; m < kLabelChars; ++m) labels[k][m] = static_cast<char>(bytes[k * kLabelChars + m]);
    announce_all_labels(LabelCause::received);
}
void labels_loaded() { announce_all_labels(LabelCause::loaded); }
void labels_sent() {
    announce_all_labels(LabelCause::sent);
    const TableSent event{Table::labels};
    subscribers().announce([&](Subscriber& s) { s.table_sent(event); });
}

void links_sent() {
    const TableSent event{Table::links};
    subscribers().announce([&](Subscriber& s) { s.table_sent(event); });
}

void link_judged(bool up) {
    detail::writable_link().connected = up ? 1 : 0;
    const LinkJudged event{up};
    subscribers().announce([&](Subscriber& s) { s.link_judged(event); });
}

void take_requested(std::uint8_t output, std::uint8_t input, const TakeOrigin& origin) {
    const TakeRequested event{output, input, origin};
    subscribers().announce([&](Subscriber& s) { s.take_requested(event); });
}

void request_take(std::uint8_t output, std::uint8_t input, const TakeOrigin& origin) {
    take_requested(output, input, origin);
    const TakeRequested event{output, input, origin};
    subscribers().announce([&](Subscriber& s) { s.carry_out_take(event); });
}

void take_sent(std::uint8_t output, std::uint8_t input, const TakeOrigin& origin) {
    awaited_takes[output] = {true, input, origin.origin, std::string(origin.protocol), platform::now_ms()};
    const TakeSettled event{output, input, origin, TakeOutcome::sent, {}, 0};
    subscribers().announce([&](Subscriber& s) { s.take_settled(event); });
}

void take_refused(std::uint8_t output, std::uint8_t input, const TakeOrigin& origin, std::string_view reason) {
    const TakeSettled event{output, input, origin, TakeOutcome::refused, reason, 0};
    subscribers().announce([&](Subscriber& s) { s.take_settled(event); });
}

void settle_overdue_takes() {
    const std::int64_t now = platform::now_ms();
    for (int o = 0; o < kChannels; ++o) {
        AwaitedTake& take = awaited_takes[static_cast<std::size_t>(o)];
        if (take.awaited && now - take.sent_ms >= kTakeConfirmMs)
            announce_settled(static_cast<std::uint8_t>(o), take, TakeOutcome::never_confirmed);
    }
}

void locks_changed(std::span<const std::uint8_t> changed) {
    if (changed.empty()) return;
    const LocksChanged event{changed};
    subscribers().announce([&](Subscriber& s) { s.locks_changed(event); });
}

void equipment_reported(EquipmentPart part) {
    // From now on the masks are known, and switches of modules and buses go out.
    if (part == EquipmentPart::active_masks) detail::writable_link().got_mcu_masks = 1;
    const EquipmentReported event{part};
    subscribers().announce([&](Subscriber& s) { s.equipment_reported(event); });
}

void stage_arrived(Stage stage) {
    detail::writable_link().got_sysinfo = static_cast<std::int16_t>(stage);
    const StageArrived event{stage};
    subscribers().announce([&](Subscriber& s) { s.stage_arrived(event); });
}

}  // namespace model
