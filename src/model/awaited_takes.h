// The takes sent and not yet reported, one per output: the one record of
// which takes are awaited, since when, and when they run out. Part of the
// frame's object (model/frame.h); the model's take operations keep it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "model/events.h"
#include "model/system_tables.h"

namespace model {

// A network protocol's name, kept in place (the frame's object holds no
// allocation, so it is ready before any code runs); names are short.
class ProtocolName {
public:
    constexpr ProtocolName() = default;
    explicit ProtocolName(std::string_view name) : size_(static_cast<std::uint8_t>(std::min(name.size(), kMax))) {
        name.copy(text_.data(), size_);
    }
    std::string_view view() const { return {text_.data(), size_}; }

private:
    static constexpr std::size_t kMax = 31;
    std::array<char, kMax> text_{};
    std::uint8_t size_ = 0;
};

struct AwaitedTake {
    bool awaited = false;
    std::uint8_t input = 0;
    Origin origin = Origin::terminal;
    ProtocolName protocol;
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
