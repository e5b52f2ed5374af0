#include "xpoint/take_tracking.h"

#include <array>
#include <cstdio>
#include <optional>

#include "model/model.h"
#include "platform/platform.h"
#include "ui/loop_work.h"

namespace {

// The takes the model gave up on, by output, until a report ends them (a
// late one) or another take on the output replaces them.
std::array<std::optional<PendingTake>, kChannels> given_up;
std::vector<PendingTake> given_up_to_say;
std::vector<LateTake> late_to_say;

void forget_takes() {
    given_up.fill(std::nullopt);
    given_up_to_say.clear();
    late_to_say.clear();
}
const bool registered = (add_state_reset(forget_takes), true);

void log_take(const PendingTake& take, const char* what) {
    char line[96];
    std::snprintf(line, sizeof line, "TAKE OUT %d IN %d %s (%lld s after it was sent)", take.output + 1,
                  take.input + 1, what, static_cast<long long>((platform::now_ms() - take.sent_ms) / 1000));
    loop_work::log_event(line);
}

// The frame reports `input` on an output whose take was given up on.
void report_late(std::uint8_t output, std::uint8_t input) {
    std::optional<PendingTake>& take = given_up[output];
    const bool as_asked = take->input == input;
    log_take(*take, as_asked ? "CONFIRMED LATE" : "ANSWERED LATE WITH ANOTHER INPUT");
    late_to_say.push_back(LateTake{output, input, as_asked});
    take.reset();
}

class TakeTracking final : public model::Subscriber {
    void take_settled(const model::TakeSettled& e) override {
        if (e.outcome == model::TakeOutcome::sent) {
            given_up[e.output].reset();  // the new take replaces it
        } else if (e.outcome == model::TakeOutcome::never_confirmed) {
            const PendingTake take{e.output, e.input, e.sent_ms};
            log_take(take, "NOT CONFIRMED");
            given_up[e.output] = take;
            given_up_to_say.push_back(take);
        }
    }

    // Whatever input it names, a report ends the take.
    void take_reported(const model::TakeReported& e) override {
        if (given_up[e.output]) report_late(e.output, e.input);
    }

    // A map ends it only where it shows the input asked for.
    void map_applied(const model::MapApplied&) override {
        const model::View& frame = model::view();
        for (int o = 0; o < kChannels; ++o) {
            const auto output = static_cast<std::uint8_t>(o);
            if (given_up[output] && given_up[output]->input == frame.route(o)) report_late(output, frame.route(o));
        }
    }
};
TakeTracking take_tracking;

}  // namespace

void subscribe_take_tracking() { model::subscribe(take_tracking); }

bool take_pending(int output, std::uint8_t* input) {
    const std::optional<std::uint8_t> awaited = model::view().awaited_take(output);
    if (awaited && input) *input = *awaited;
    return awaited.has_value();
}

std::vector<PendingTake> expire_pending_takes() {
    model::settle_overdue_takes();
    std::vector<PendingTake> said;
    said.swap(given_up_to_say);
    return said;
}

std::vector<LateTake> late_takes() {
    std::vector<LateTake> said;
    said.swap(late_to_say);
    return said;
}

std::int64_t next_take_expiry() { return model::view().next_take_deadline(); }
