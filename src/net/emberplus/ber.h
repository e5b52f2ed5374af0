// The part of ASN.1's Basic Encoding Rules that the Glow DTD uses: tags of
// every class (numbers beyond 30 in the long form), definite lengths and
// the indefinite form of constructed values, and the values INTEGER,
// BOOLEAN, UTF8String, OCTET STRING, NULL, REAL (skipped) and
// RELATIVE-OID. Reading works in place on the received bytes and trusts no
// length: a length that reaches beyond its container, a tag or a length
// longer than this terminal reads, and nesting deeper than kMaxDepth are
// errors. Writing uses definite lengths, each in its shortest form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace emberplus::ber {

using Bytes = std::vector<std::uint8_t>;

enum class Class : std::uint8_t { universal = 0, application = 1, context = 2, private_use = 3 };

struct Tag {
    Class cls = Class::universal;
    bool constructed = false;
    std::uint32_t number = 0;
    bool operator==(const Tag&) const = default;
};

namespace universal {
constexpr std::uint32_t boolean = 1, integer = 2, octet_string = 4, null = 5, real = 9, utf8_string = 12,
                        relative_oid = 13, sequence = 16, set = 17;
}

constexpr Tag application(std::uint32_t n) { return {Class::application, true, n}; }
constexpr Tag context(std::uint32_t n) { return {Class::context, true, n}; }
constexpr Tag sequence() { return {Class::universal, true, universal::sequence}; }
constexpr Tag set() { return {Class::universal, true, universal::set}; }

// Deeper than any message of the Glow tree this provider serves can nest.
constexpr int kMaxDepth = 48;
// Numbers of a RELATIVE-OID read at most.
constexpr std::size_t kMaxOidParts = 16;

enum class Error { none, truncated, bad_tag, bad_length, too_deep };

struct Element {
    Tag tag;
    std::span<const std::uint8_t> value;  // the contents, end-of-contents left out
};

// The elements of one level, in order.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes, int depth = 0) : bytes_(bytes), depth_(depth) {}
    // The next element; false at the end or at an error.
    bool next(Element& element);
    // A reader of a constructed element's contents, one level deeper.
    Reader enter(const Element& element) const;
    Error error() const { return error_; }
    bool at_end() const { return pos_ >= bytes_.size(); }
    int depth() const { return depth_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    Error error_ = Error::none;
};

// Values. Each is false for contents that are not a value of its type
// (or, for INTEGER, not within 64 bits).
bool read_integer(std::span<const std::uint8_t> contents, std::int64_t& value);
bool read_boolean(std::span<const std::uint8_t> contents, bool& value);
// At most kMaxOidParts numbers, each below 2^32.
bool read_relative_oid(std::span<const std::uint8_t> contents, std::vector<std::uint32_t>& parts);
inline std::string_view as_text(std::span<const std::uint8_t> contents) {
    return {reinterpret_cast<const char*>(contents.data()), contents.size()};
}

class Writer {
public:
    // A constructed element; its length is written by the matching end().
    void begin(Tag tag);
    void end();
    void integer(std::int64_t value);
    void boolean(bool value);
    void utf8(std::string_view text);
    void relative_oid(std::span<const std::uint32_t> parts);
    // [n] { INTEGER }, as Glow wraps every field.
    void context_integer(std::uint32_t n, std::int64_t value) {
        begin(context(n));
        integer(value);
        end();
    }
    void context_boolean(std::uint32_t n, bool value) {
        begin(context(n));
        boolean(value);
        end();
    }
    void context_utf8(std::uint32_t n, std::string_view text) {
        begin(context(n));
        utf8(text);
        end();
    }
    void context_relative_oid(std::uint32_t n, std::span<const std::uint32_t> parts) {
        begin(context(n));
        relative_oid(parts);
        end();
    }

    const Bytes& bytes() const { return out_; }
    Bytes take() { return std::move(out_); }
    bool complete() const { return open_.empty(); }

private:
    void tag(Tag t);
    void primitive(std::uint32_t number, std::span<const std::uint8_t> contents);
    Bytes out_;
    std::vector<std::size_t> open_;  // where each open element's length goes
};

}  // namespace emberplus::ber
