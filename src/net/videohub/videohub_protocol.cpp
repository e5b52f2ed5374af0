/*
 * Cuts a byte stream into blocks that end at a blank line, and holds the small parsers and writers
 * for the text inside them. feed() collects the current line, and at each LF end_line() decides
 * whether that line opens a block, joins it or closes it; finished blocks are appended to the
 * caller's vector. The parser keeps its state between calls, so a line or block may be split
 * anywhere across reads.
 */
#include "net/videohub/videohub_protocol.h"

namespace videohub {

void BlockParser::feed(std::span<const std::uint8_t> bytes, std::vector<Block>& out) {
    for (std::uint8_t byte : bytes) {
        if (byte == '\n') {
            end_line(out);
            continue;
        }
        // Counts at the first byte of a line outside a block, so a lone CR between blocks also
        // advances the number.
        if (!in_block_ && line_length_ == 0) ++begun_;
        ++line_length_;
        if (line_length_ <= kMaxLineBytes + 1) line_.push_back(static_cast<char>(byte));  // +1: a CR before LF
    }
}

void BlockParser::end_line(std::vector<Block>& out) {
    std::size_t length = line_length_;
    // 1024 bytes and a CR give a length of 1025, which drops to 1024 and passes. From 1026 on,
    // bytes were left out of line_, so a CR at its back is not the end of the line.
    if (!line_.empty() && line_.back() == '\r' && length <= kMaxLineBytes + 1) {
        line_.pop_back();
        --length;
    }
    bool blank = length == 0;
    bool too_long = length > kMaxLineBytes;
    std::string line = std::move(line_);
    line_.clear();
    line_length_ = 0;

    if (!in_block_) {
        if (blank) return;  // between blocks
        in_block_ = true;
        block_ = Block{};
        if (too_long)
            block_.oversized = true;
        else
            block_.header = std::move(line);
        return;
    }
    if (blank) {
        out.push_back(std::move(block_));
        block_ = Block{};
        in_block_ = false;
        return;
    }
    if (block_.oversized) return;  // skipped to the blank line
    // The block still comes out at its blank line, with its header kept, so the stream stays in
    // step.
    if (too_long || block_.lines.size() >= kMaxBlockLines) {
        block_.oversized = true;
        block_.lines.clear();
        return;
    }
    block_.lines.push_back(std::move(line));
}

std::string write_block(std::string_view header, const std::vector<std::string>& lines) {
    std::size_t size = header.size() + 2;
    for (const std::string& line : lines) size += line.size() + 1;
    std::string text;
    text.reserve(size);
    text.append(header);
    text.push_back('\n');
    for (const std::string& line : lines) {
        text.append(line);
        text.push_back('\n');
    }
    text.push_back('\n');
    return text;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A decimal number below limit at the front of text (at most 5 digits).
bool take_number(std::string_view& text, int limit, int& value) {
    std::size_t n = 0;
    value = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
        // A sixth digit fails even after leading zeros: 000007 is refused, and value never exceeds
        // 99999.
        if (n == 5) return false;
        value = value * 10 + (text[n] - '0');
        ++n;
    }
    if (n == 0 || value >= limit) return false;
    text.remove_prefix(n);
    return true;
}

bool take_blanks(std::string_view& text) {
    std::size_t n = 0;
    while (n < text.size() && is_blank(text[n])) ++n;
    text.remove_prefix(n);
    return n > 0;
}

void trim_end(std::string_view& text) {
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
}

}  // namespace

// Each step shortens the local view from the front, so "7 2x" leaves "x" and fails. first may
// already be written when the result is false.
bool parse_pair(std::string_view line, int limit, int& first, int& second) {
    trim_end(line);
    return take_number(line, limit, first) && take_blanks(line) && take_number(line, limit, second) && line.empty();
}

bool parse_number_and_word(std::string_view line, int limit, int& number, std::string_view& word) {
    trim_end(line);
    if (!take_number(line, limit, number) || !take_blanks(line) || line.empty()) return false;
    for (char c : line)
        if (is_blank(c)) return false;
    word = line;
    return true;
}

std::string label_text(const char* label, std::size_t size) {
    std::string text;
    for (std::size_t k = 0; k < size && k < 8 && label[k] != '\0'; ++k) {
        unsigned char c = static_cast<unsigned char>(label[k]);
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace videohub
