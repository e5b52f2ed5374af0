// Random client bytes in random pieces through the Videohub block parser.
// Besides surviving: the same bytes must give the same blocks however the
// reads split them, no kept line is over the limit, no block holds more
// lines than allowed, the field parsers take only what is in range, and a
// block written back and parsed again is the same block.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/videohub/videohub_protocol.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

bool same(const videohub::Block& a, const videohub::Block& b) {
    return a.header == b.header && a.lines == b.lines && a.oversized == b.oversized;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::vector<std::uint8_t> bytes = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 8192));

    std::vector<videohub::Block> whole;
    videohub::BlockParser one;
    one.feed(bytes, whole);

    std::vector<videohub::Block> pieces;
    videohub::BlockParser split;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t n = input.ConsumeIntegralInRange<std::size_t>(1, 64);
        if (n > bytes.size() - at) n = bytes.size() - at;
        split.feed({bytes.data() + at, n}, pieces);
        at += n;
    }
    require(whole.size() == pieces.size());
    for (std::size_t k = 0; k < whole.size(); ++k) require(same(whole[k], pieces[k]));

    for (const videohub::Block& block : whole) {
        require(block.header.size() <= videohub::kMaxLineBytes);
        require(block.lines.size() <= videohub::kMaxBlockLines);
        if (block.oversized) require(block.lines.empty());
        bool plain = !block.header.empty() && block.header.find_first_of("\r\n") == std::string::npos;
        for (const std::string& line : block.lines) {
            require(line.size() <= videohub::kMaxLineBytes);
            plain = plain && !line.empty() && line.find_first_of("\r\n") == std::string::npos;
            int a = -1, b = -1;
            if (videohub::parse_pair(line, 256, a, b)) require(a >= 0 && a < 256 && b >= 0 && b < 256);
            std::string_view word;
            if (videohub::parse_number_and_word(line, 256, a, word)) require(a >= 0 && a < 256 && !word.empty());
        }
        if (block.oversized || !plain) continue;
        // Written back, it reads as itself.
        const std::string text = videohub::write_block(block.header, block.lines);
        std::vector<videohub::Block> again;
        videohub::BlockParser back;
        back.feed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, again);
        require(again.size() == 1 && same(again[0], block));
    }
    return 0;
}
