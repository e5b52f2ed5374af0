// The takes sent and not yet reported, one per output: the one record of
// which takes are awaited, since when, and when they run out. Part of the
// frame's object (model/frame.h); the model's take operations keep it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/events.h"
#include "model/system_tables.h"

namespace model {

struct AwaitedTake {
    bool awaited = false;
    std::uint8_t input = 0;
    Origin origin = Origin::terminal;
    std::string protocol;
    std::int64_t sent_ms = 0;  // the platform's steady clock
};

struct AwaitedTakes {
    std::array<AwaitedTake, kChannels> takes{};
    // No take awaited was sent before this (-1: none is awaited), so the
    // sweep that every report and map begins with looks at the outputs only
    // when one may have run out. Ending a take leaves it as it is: the next
    // sweep puts it right.
    std::int64_t earliest_sent_ms = -1;
};

}  // namespace model
