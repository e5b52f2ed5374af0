// What the fuzzers of the network sessions share: a client's bytes cut into
// random pieces (some of them packaged as well-made messages, so the
// commands are reached and not only the framing), run through a fresh
// session in those pieces and again as one write, which must answer the
// same and ask for the same takes.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

inline void require(bool condition) {
    if (!condition) __builtin_trap();
}

// What one session wrote, and the takes it asked for as (output, input).
struct SessionRun {
    Bytes out;
    std::vector<std::pair<int, int>> takes;
};

// Pieces of at most max_piece bytes; package(piece) turns one into a
// message half the time. run(pieces) runs a fresh session over them.
template <typename Package, typename Run>
void same_answers_however_split(const std::uint8_t* data, std::size_t size, std::size_t max_piece, Package package,
                                Run run) {
    FuzzedDataProvider input(data, size);
    std::vector<Bytes> pieces;
    Bytes whole;
    while (input.remaining_bytes() > 0) {
        const bool packaged = input.ConsumeBool();
        Bytes piece = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, max_piece));
        if (packaged && !piece.empty()) piece = package(piece);
        pieces.push_back(piece);
        whole.insert(whole.end(), piece.begin(), piece.end());
    }
    const SessionRun split = run(pieces);
    const SessionRun joined = run(std::vector<Bytes>{whole});
    require(split.out == joined.out);
    require(split.takes == joined.takes);
}

}  // namespace fuzz
