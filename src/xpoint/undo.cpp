/*
 * Keeps one earlier input per output, fed by confirmed reports and maps, and words the undo
 * question from it. Nothing changes here when an undo is asked for, only when the frame confirms a
 * route.
 */
#include "xpoint/undo.h"

#include <array>
#include <cstdint>

#include "model/frame.h"
#include "model/system_tables.h"
#include "xpoint/routing_text.h"

namespace undo {

namespace {

constexpr std::int16_t kNone = -1;

std::array<bool, kChannels> route_known{};
std::array<std::int16_t, kChannels> before = [] {
    std::array<std::int16_t, kChannels> a{};
    a.fill(kNone);
    return a;
}();

bool is_channel(int k) { return k >= 0 && k < kChannels; }

void forget_all() { reset(); }
const bool registered = (add_state_reset(forget_all), true);

}  // namespace

void note_confirmed_route(int output, int was, int input) {
    if (!is_channel(output) || !is_channel(input) || !is_channel(was)) return;
    // A repeated report keeps the step. With the route known, going from input 1 to 2 stores 1;
    // once its undo is confirmed, 2 is stored, so a second undo returns to 2.
    if (route_known[output] && was != input) before[output] = static_cast<std::int16_t>(was);
    route_known[output] = true;
}

int previous_input(int output) { return is_channel(output) ? before[output] : kNone; }

std::string question(int output) {
    const int was = previous_input(output);
    // Also covers an output out of range, for which previous_input gives kNone.
    if (was < 0) return {};
    return "UNDO OUT " + std::to_string(output + 1) + ": " + label_words(model::frame().input_alphas[was]) + " <- " +
           label_words(model::frame().input_alphas[model::frame().outputs[output]]) + "? Y/N";
}

void reset() {
    route_known.fill(false);
    before.fill(kNone);
}

}  // namespace undo
