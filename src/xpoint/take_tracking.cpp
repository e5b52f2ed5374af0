/*
 * Keeps a slot per output, stamped with the send time. A report, a matching map or the sweep
 * clears it. No timer runs: take_pending and expire_pending_takes compare the age with the clock.
 */
#include "xpoint/take_tracking.h"

#include <algorithm>
#include <array>

#include "platform/platform.h"

namespace {

struct Slot {
    bool pending = false;
    PendingTake take;
};
// Covers every std::uint8_t, so only take_pending, which accepts an int, needs a range check.
std::array<Slot, 256> slots;

// A take sent at 1000 ms is expired from 3000 ms on.
bool expired(const PendingTake& take, std::int64_t now) { return now - take.sent_ms >= kTakeConfirmMs; }

}  // namespace

void note_take_sent(std::uint8_t output, std::uint8_t input) {
    slots[output] = Slot{true, PendingTake{output, input, platform::now_ms()}};
}

void note_take_reported(std::uint8_t output) { slots[output].pending = false; }

void note_map_route(std::uint8_t output, std::uint8_t input) {
    if (slots[output].pending && slots[output].take.input == input) slots[output].pending = false;
}

bool take_pending(int output, std::uint8_t* input) {
    if (output < 0 || output >= static_cast<int>(slots.size())) return false;
    const Slot& slot = slots[static_cast<std::size_t>(output)];
    if (!slot.pending || expired(slot.take, platform::now_ms())) return false;
    if (input) *input = slot.take.input;
    return true;
}

std::vector<PendingTake> expire_pending_takes() {
    const std::int64_t now = platform::now_ms();
    std::vector<PendingTake> gone;
    for (Slot& slot : slots) {
        if (!slot.pending || !expired(slot.take, now)) continue;
        // Cleared here so that the next sweep does not hand it over again.
        slot.pending = false;
        gone.push_back(slot.take);
    }
    std::sort(gone.begin(), gone.end(), [](const PendingTake& a, const PendingTake& b) { return a.sent_ms < b.sent_ms; });
    return gone;
}

// A take already expired but not yet swept still counts, so the result can lie in the past.
std::int64_t next_take_expiry() {
    std::int64_t next = -1;
    for (const Slot& slot : slots)
        if (slot.pending && (next < 0 || slot.take.sent_ms + kTakeConfirmMs < next)) next = slot.take.sent_ms + kTakeConfirmMs;
    return next;
}

void forget_pending_takes() { slots.fill(Slot{}); }
