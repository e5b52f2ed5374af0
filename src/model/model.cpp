/*
 * Changes the frame's and the link's state and tells the subscribers, who are called one after
 * another before an operation returns. A take sent is remembered per output; a report, a matching
 * map or the clock ends the wait, and the end goes out as a TakeSettled. Labels are compared with
 * a copy of what was last announced, so only differing channels are named. State is written before
 * its event is announced, so a handler that reads the model sees the new values.
 */
#include "model/model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "model/frame.h"
#include "model/model_internal.h"
#include "platform/platform.h"

namespace model {
namespace {

// In the order they subscribed; a place emptied during an event is removed after it.
struct Subscribers {
    std::vector<Subscriber*> list;
    // How many announcements are running, one inside another: a handler may call an operation that
    // announces in turn.
    int depth = 0;

    template <typename Call>
    void announce(Call call) {
        ++depth;
        // By index, with the size read each round: a handler that subscribes someone may make the
        // vector move its storage, which would break an iterator. The newcomer, added at the end,
        // still hears the event under way.
        for (std::size_t k = 0; k < list.size(); ++k)
            if (list[k]) call(*list[k]);
        // Only the outermost announcement removes emptied places; an inner one would shift the
        // list under the loops still running outside it.
        if (--depth == 0) std::erase(list, nullptr);
    }
};

Subscribers& subscribers() {
    // Built on first use, so code that subscribes during static initialisation finds a list ready.
    static Subscribers the_subscribers;
    return the_subscribers;
}

// The takes awaited are the frame's (model/awaited_takes.h), reset with it.
std::array<AwaitedTake, kChannels>& awaited_takes = detail::run_state.frame.awaited.takes;
// Negative when nothing needs checking. Ending a take early doesn't raise it, so it may be older
// than every take still awaited; that costs settle_overdue_takes one scan, which sets it right.
std::int64_t& earliest_sent_ms = detail::run_state.frame.awaited.earliest_sent_ms;

// The one rule of the clock: a take sent kTakeConfirmMs ago or more is no
// longer awaited, whether or not its end has been announced yet.
bool overdue(const AwaitedTake& take, std::int64_t now) { return now - take.sent_ms >= kTakeConfirmMs; }

TakeOrigin origin_of(const AwaitedTake& take) { return {take.origin, take.protocol.view()}; }

// Takes the model no longer awaits, with the outputs they were awaited on.
struct EndedTake {
    std::uint8_t output;
    AwaitedTake take;
};

// Stops awaiting the output's take, and hands it over to be announced.
EndedTake end_awaiting(std::uint8_t output) {
    AwaitedTake& take = awaited_takes[output];
    // The place is free before anything is announced, so a handler may send a new take on the same
    // output without the old one's end wiping it out.
    take.awaited = false;
    return {output, std::move(take)};
}

void announce_settled(const EndedTake& ended, TakeOutcome outcome) {
    const AwaitedTake& take = ended.take;
    // Only a confirmed take has a latency: sent at 1000 and confirmed at 1180 gives 180. Other
    // outcomes carry 0.
    const std::int64_t latency = outcome == TakeOutcome::confirmed ? platform::now_ms() - take.sent_ms : 0;
    const TakeSettled event{ended.output, take.input, origin_of(take), outcome, {}, latency, take.sent_ms};
    subscribers().announce([&](Subscriber& s) { s.take_settled(event); });
}

// The labels as last announced: what a change is measured against.
Label announced_inputs[kChannels]{}, announced_outputs[kChannels]{};

void announce_labels(LabelCause cause, Side side, Label (&announced)[kChannels], const Label (&now)[kChannels]) {
    std::vector<std::uint8_t> changed;
    for (int k = 0; k < kChannels; ++k) {
        if (std::memcmp(announced[k], now[k], kLabelChars) == 0) continue;
        // The copy is brought up to date before the event goes out, so an announcement made from a
        // handler doesn't name the same change again.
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
    // Subscribing twice has no effect; each subscriber hears an event once.
    if (std::find(list.begin(), list.end(), &subscriber) == list.end()) list.push_back(&subscriber);
}

void unsubscribe(Subscriber& subscriber) {
    Subscribers& s = subscribers();
    auto found = std::find(s.list.begin(), s.list.end(), &subscriber);
    if (found == s.list.end()) return;
    // During an event the place is only emptied. Erasing place 1 while the loop stands there would
    // move place 2 into it, and the loop would go on to 2 and skip that subscriber.
    if (s.depth > 0)
        *found = nullptr;
    else
        s.list.erase(found);
}

void take_reported(std::uint8_t output, std::uint8_t input) {
    // A report after a take's time ran out is a late one, its end announced or not.
    settle_overdue_takes();
    std::optional<EndedTake> ended;
    // Any report on the output ends the wait, even one that names another input; the TakeSettled
    // still carries the input that was asked for.
    if (awaited_takes[output].awaited) ended = end_awaiting(output);
    // Built before the write below, because it takes the output's previous input. With no take
    // awaited, the change counts as made at a panel.
    const TakeReported event{output, input, model::frame().outputs[output],
                             ended ? origin_of(ended->take) : TakeOrigin{Origin::panel, {}}};
    model::detail::writable_frame().outputs[output] = input;
    subscribers().announce([&](Subscriber& s) { s.take_reported(event); });
    if (ended) announce_settled(*ended, TakeOutcome::confirmed);
}

void map_applied(std::span<const std::uint8_t, kChannels> routes) {
    // The heartbeat stops asking once a map is in, changed or not.
    detail::writable_link().got_mcu_xmap = 1;
    settle_overdue_takes();  // as for a report: a map after a take's time is up is a late answer
    std::array<std::uint8_t, kChannels> before;
    // The loop below overwrites the routes as it compares them, so the old ones are copied first
    // for the event.
    std::memcpy(before.data(), model::frame().outputs, sizeof model::frame().outputs);
    std::vector<std::uint8_t> changed;
    for (int o = 0; o < kChannels; ++o) {
        if (model::frame().outputs[o] != routes[o]) changed.push_back(static_cast<std::uint8_t>(o));
        model::detail::writable_frame().outputs[o] = routes[o];
    }
    // The takes the map shows carried out are no longer awaited while it is announced.
    std::vector<EndedTake> carried_out;
    for (int o = 0; o < kChannels; ++o) {
        const AwaitedTake& take = awaited_takes[static_cast<std::size_t>(o)];
        // Unlike a report, a map must show the awaited input. With input 5 awaited on output 3, a
        // 5 there confirms the take; a 7 leaves it awaited.
        if (take.awaited && take.input == routes[o]) carried_out.push_back(end_awaiting(static_cast<std::uint8_t>(o)));
    }
    const MapApplied event{changed, before};
    subscribers().announce([&](Subscriber& s) { s.map_applied(event); });
    for (const EndedTake& ended : carried_out) announce_settled(ended, TakeOutcome::confirmed);
}

void count_labels_announced() {
    std::memcpy(announced_inputs, model::frame().input_alphas, sizeof model::frame().input_alphas);
    std::memcpy(announced_outputs, model::frame().output_alphas, sizeof model::frame().output_alphas);
}

void labels_received(Side side, std::span<const std::uint8_t> bytes) {
    Label* labels = side == Side::inputs ? model::detail::writable_frame().input_alphas : model::detail::writable_frame().output_alphas;
    // Only whole labels are taken: 20 bytes at 8 a label fill two, and the last 4 bytes are
    // ignored. Channels beyond keep their text.
    for (std::size_t k = 0; k < kChannels && (k + 1) * kLabelChars <= bytes.size(); ++k)
        for (int m = 0; m < kLabelChars; ++m) labels[k][m] = static_cast<char>(bytes[k * kLabelChars + m]);
    // Both sides are compared, so edits on the other side that were not yet announced go out with
    // this cause too.
    announce_all_labels(LabelCause::received);
}
void start_with_labels(const Label (&inputs)[kChannels], const Label (&outputs)[kChannels]) {
    std::memcpy(detail::writable_frame().input_alphas, inputs, sizeof inputs);
    std::memcpy(detail::writable_frame().output_alphas, outputs, sizeof outputs);
}

void label_edited(Side side, std::uint8_t channel, const Label& text) {
    Label& label = (side == Side::inputs ? detail::writable_frame().input_alphas
                                         : detail::writable_frame().output_alphas)[channel];
    std::memcpy(label, text, sizeof label);
    const LabelEdited event{side, channel};
    subscribers().announce([&](Subscriber& s) { s.label_edited(event); });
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
    // Everyone hears of the request before the sender acts on it, so the request precedes its
    // outcome.
    take_requested(output, input, origin);
    const TakeRequested event{output, input, origin};
    subscribers().announce([&](Subscriber& s) { s.carry_out_take(event); });
}

void take_sent(std::uint8_t output, std::uint8_t input, const TakeOrigin& origin) {
    const std::int64_t now = platform::now_ms();
    awaited_takes[output] = {true, input, origin.origin, ProtocolName(origin.protocol), now};
    if (earliest_sent_ms < 0 || now < earliest_sent_ms) earliest_sent_ms = now;
    const TakeSettled event{output, input, origin, TakeOutcome::sent, {}, 0, now};
    subscribers().announce([&](Subscriber& s) { s.take_settled(event); });
}

void take_refused(std::uint8_t output, std::uint8_t input, const TakeOrigin& origin, std::string_view reason) {
    // Leaves the awaited takes alone: an earlier take sent on this output still waits for its
    // answer.
    const TakeSettled event{output, input, origin, TakeOutcome::refused, reason, 0};
    subscribers().announce([&](Subscriber& s) { s.take_settled(event); });
}

void settle_overdue_takes() {
    const std::int64_t now = platform::now_ms();
    if (earliest_sent_ms < 0 || now - earliest_sent_ms < kTakeConfirmMs) return;  // none can have run out
    std::vector<EndedTake> ended;
    // Worked out anew from the takes that remain. With takes sent at 1000 and 1400, when only the
    // first has run out, it becomes 1400.
    earliest_sent_ms = -1;
    for (int o = 0; o < kChannels; ++o) {
        const AwaitedTake& take = awaited_takes[static_cast<std::size_t>(o)];
        if (!take.awaited) continue;
        if (overdue(take, now))
            ended.push_back(end_awaiting(static_cast<std::uint8_t>(o)));
        else if (earliest_sent_ms < 0 || take.sent_ms < earliest_sent_ms)
            earliest_sent_ms = take.sent_ms;
    }
    // In the order their time ran out.
    std::stable_sort(ended.begin(), ended.end(),
                     [](const EndedTake& a, const EndedTake& b) { return a.take.sent_ms < b.take.sent_ms; });
    // Announced after the scan, so handlers that send new takes find the table and the earliest
    // time complete. Takes sent at the same moment keep output order.
    for (const EndedTake& take : ended) announce_settled(take, TakeOutcome::never_confirmed);
}

std::optional<std::uint8_t> View::awaited_take(int output) const {
    if (output < 0 || output >= kChannels) return std::nullopt;
    const AwaitedTake& take = awaited_takes[static_cast<std::size_t>(output)];
    // Time alone hides a take here; its end may not have been announced yet.
    if (!take.awaited || overdue(take, platform::now_ms())) return std::nullopt;
    return take.input;
}

// Gives -1 when no take is awaited. The time may already have passed if an overdue take is not yet
// settled.
std::int64_t View::next_take_deadline() const {
    std::int64_t next = -1;
    for (const AwaitedTake& take : awaited_takes)
        if (take.awaited && (next < 0 || take.sent_ms + kTakeConfirmMs < next)) next = take.sent_ms + kTakeConfirmMs;
    return next;
}

void locks_changed(std::span<const std::uint8_t> changed) {
    if (changed.empty()) return;
    const LocksChanged event{changed};
    subscribers().announce([&](Subscriber& s) { s.locks_changed(event); });
}

void stage_arrived(Stage stage) {
    detail::writable_link().got_sysinfo = static_cast<std::int16_t>(stage);
    const StageArrived event{stage};
    subscribers().announce([&](Subscriber& s) { s.stage_arrived(event); });
}

}  // namespace model

namespace model::internal {

// Lets the announce template reach the subscribers while their list stays private here. The
// context is used only during the call, so it may live on the caller's stack.
void announce_to_all(void (*call)(Subscriber&, const void*), const void* context) {
    subscribers().announce([&](Subscriber& s) { call(s, context); });
}

}  // namespace model::internal
