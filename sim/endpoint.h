// What sits at the far end of the terminal's line: the controller itself,
// or a modem in front of it. Pure byte-in, byte-out with a clock; the
// program that serves it on a device owns all the I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

class Endpoint {
public:
    virtual ~Endpoint() = default;

    // Bytes from the terminal.
    virtual void receive(const uint8_t* bytes, size_t n) = 0;
    // Everything queued for the terminal since the last call.
    virtual std::vector<uint8_t> take_output() = 0;
    // Advances the clock; timed work due by now_ms is done here.
    virtual void tick(int64_t now_ms) = 0;
    // When tick next has work to do, if ever.
    virtual std::optional<int64_t> next_event_ms() const = 0;
    // The terminal went away (device closed, client gone): forget any partial input.
    virtual void line_dropped() = 0;
};

}  // namespace sim
