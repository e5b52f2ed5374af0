// The Videohub Ethernet protocol's text blocks (TCP port 9990): an
// upper-case header ending in ":" on a line of its own, lines, then a
// blank line. "ACK" and "NAK" are blocks without a colon. Pure: bytes in,
// blocks out; blocks in, text out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace videohub {

constexpr std::uint16_t kDefaultPort = 9990;
constexpr std::size_t kMaxLineBytes = 1024;  // a longer line refuses its block
constexpr std::size_t kMaxBlockLines = 512;  // more refuse the block too

struct Block {
    std::string header;  // the first line, its colon kept ("VIDEO OUTPUT ROUTING:")
    std::vector<std::string> lines;
    // A line over kMaxLineBytes, or more than kMaxBlockLines lines: the rest
    // of the block was skipped up to its blank line, and it is answered NAK.
    bool oversized = false;
};

// Splits a client's byte stream into blocks, across reads; line ends may
// be LF or CR LF. Blank lines between blocks are skipped.
class BlockParser {
public:
    // Appends every block the bytes complete to out.
    void feed(std::span<const std::uint8_t> bytes, std::vector<Block>& out);
    // Inside a block that has not ended yet.
    bool partial() const { return in_block_ || line_length_ > 0; }
    // The block being received, numbered from 1 in the order they began; 0 between blocks.
    std::uint64_t unfinished() const { return partial() ? begun_ : 0; }

private:
    void end_line(std::vector<Block>& out);
    std::string line_;
    std::size_t line_length_ = 0;  // bytes of the current line, also those not kept
    bool in_block_ = false;
    std::uint64_t begun_ = 0;  // blocks (and lines between them) begun
    Block block_;
};

// The text of a block: the header, each line, a blank line.
std::string write_block(std::string_view header, const std::vector<std::string>& lines);
inline std::string ack() { return "ACK\n\n"; }
inline std::string nak() { return "NAK\n\n"; }

// "7 2": two decimal numbers below limit, one blank between (tabs and runs
// of blanks too); false for anything else.
bool parse_pair(std::string_view line, int limit, int& first, int& second);
// "7 O": a number below limit and one word.
bool parse_number_and_word(std::string_view line, int limit, int& number, std::string_view& word);

// A label as clients see it: at most 8 characters, trailing blanks
// trimmed, each byte outside printable ASCII as "?".
std::string label_text(const char* label, std::size_t size);

}  // namespace videohub
