#include "xpoint/take_tracking.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/platform.h"
#include "ui/loop_work.h"

namespace {

enum class State : std::uint8_t { idle, pending, given_up };

struct Slot {
    State state = State::idle;
    PendingTake take;
};
std::array<Slot, 256> slots;
std::vector<PendingTake> given_up_to_say;
std::vector<LateTake> late_to_say;

bool expired(const PendingTake& take, std::int64_t now) { return now - take.sent_ms >= kTakeConfirmMs; }

void log_take(const PendingTake& take, const char* what, std::int64_t now) {
    char line[96];
    std::snprintf(line, sizeof line, "TAKE OUT %d IN %d %s (%lld s after it was sent)", take.output + 1,
                  take.input + 1, what, static_cast<long long>((now - take.sent_ms) / 1000));
    loop_work::log_event(line);
}

// The frame reports `input` on the output: a late report ends NOT CONFIRMED.
void settle(std::uint8_t output, std::uint8_t input, bool any_input) {
    Slot& slot = slots[output];
    const bool as_asked = slot.take.input == input;
    if (!any_input && !as_asked) return;
    if (slot.state == State::given_up) {
        log_take(slot.take, as_asked ? "CONFIRMED LATE" : "ANSWERED LATE WITH ANOTHER INPUT", platform::now_ms());
        late_to_say.push_back(LateTake{output, input, as_asked});
    }
    slot.state = State::idle;
}

}  // namespace

void note_take_sent(std::uint8_t output, std::uint8_t input) {
    slots[output] = Slot{State::pending, PendingTake{output, input, platform::now_ms()}};
}

void note_take_reported(std::uint8_t output, std::uint8_t input) {
    settle_expired_takes();  // a report after the time is up is a late one, swept or not
    settle(output, input, true);
}

void note_map_route(std::uint8_t output, std::uint8_t input) { settle(output, input, false); }

bool take_pending(int output, std::uint8_t* input) {
    if (output < 0 || output >= static_cast<int>(slots.size())) return false;
    const Slot& slot = slots[static_cast<std::size_t>(output)];
    if (slot.state != State::pending || expired(slot.take, platform::now_ms())) return false;
    if (input) *input = slot.take.input;
    return true;
}

void settle_expired_takes() {
    const std::int64_t now = platform::now_ms();
    std::vector<PendingTake> gone;
    for (Slot& slot : slots) {
        if (slot.state != State::pending || !expired(slot.take, now)) continue;
        slot.state = State::given_up;
        gone.push_back(slot.take);
    }
    std::sort(gone.begin(), gone.end(), [](const PendingTake& a, const PendingTake& b) { return a.sent_ms < b.sent_ms; });
    for (const PendingTake& take : gone) log_take(take, "NOT CONFIRMED", now);
    given_up_to_say.insert(given_up_to_say.end(), gone.begin(), gone.end());
}

std::vector<PendingTake> expire_pending_takes() {
    settle_expired_takes();
    std::vector<PendingTake> said;
    said.swap(given_up_to_say);
    return said;
}

std::vector<LateTake> late_takes() {
    std::vector<LateTake> said;
    said.swap(late_to_say);
    return said;
}

std::int64_t next_take_expiry() {
    std::int64_t next = -1;
    for (const Slot& slot : slots)
        if (slot.state == State::pending && (next < 0 || slot.take.sent_ms + kTakeConfirmMs < next))
            next = slot.take.sent_ms + kTakeConfirmMs;
    return next;
}

void forget_pending_takes() {
    slots.fill(Slot{});
    given_up_to_say.clear();
    late_to_say.clear();
}
