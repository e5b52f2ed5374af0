// Random terminal bytes in random pieces at random times into the key decoder.
// Besides surviving, it must hold mouse reports to the screen, never make more
// events than bytes, settle whatever waits once its time is up, and decode the
// same bytes the same way however a read splits them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/input_decoder.h"
#include "platform/screen.h"

namespace {

using platform::InputDecoder;
using platform::InputEvent;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

bool same(const InputEvent& a, const InputEvent& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == InputEvent::Kind::key) return a.key == b.key;
    return a.mouse.button_bits == b.mouse.button_bits && a.mouse.column == b.mouse.column &&
           a.mouse.row == b.mouse.row && a.mouse.release == b.mouse.release;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    InputDecoder in_pieces;  // fed each read whole
    InputDecoder by_byte;    // fed the same reads a byte at a time
    std::vector<InputEvent> events, events_by_byte;
    std::size_t bytes_fed = 0;
    std::int64_t now = 0;

    while (input.remaining_bytes() > 0) {
        now += input.ConsumeIntegralInRange<int>(0, 2 * InputDecoder::kEscapeTimeoutMs);
        if (input.ConsumeBool()) {
            in_pieces.tick(now, events);
            by_byte.tick(now, events_by_byte);
        } else {
            std::vector<std::uint8_t> piece =
                input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 64));
            in_pieces.feed(piece.data(), piece.size(), now, events);
            for (std::uint8_t byte : piece) by_byte.feed(&byte, 1, now, events_by_byte);
            bytes_fed += piece.size();
        }
        require(!in_pieces.pending() || in_pieces.pending_deadline() > now);
        require(events.size() <= bytes_fed);
    }
    in_pieces.tick(now + InputDecoder::kEscapeTimeoutMs, events);
    by_byte.tick(now + InputDecoder::kEscapeTimeoutMs, events_by_byte);
    require(!in_pieces.pending() && !by_byte.pending());

    require(events.size() == events_by_byte.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        require(same(events[i], events_by_byte[i]));
        if (events[i].kind != InputEvent::Kind::mouse) continue;
        const platform::MouseReport& m = events[i].mouse;
        require(m.column >= 1 && m.column <= con::kColumns);
        require(m.row >= 1 && m.row <= con::kRows);
        require(m.button_bits >= 0);
    }
    return 0;
}
