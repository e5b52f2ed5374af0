/*
 * Decodes BER elements in place and encodes new ones into a growing byte buffer. On the reading
 * side, Reader::next takes a header, finds where the contents end and hands out a view of them;
 * enter opens that view as a deeper level, and the value functions decode primitive contents. The
 * first error sticks to its Reader and ends the iteration. On the writing side, begin and end must
 * pair up, because end fills in the length once the contents are known.
 */
#include "net/emberplus/ber.h"

namespace emberplus::ber {

namespace {

constexpr std::uint8_t kConstructed = 0x20;
constexpr std::uint8_t kLongTag = 0x1F;
constexpr std::uint8_t kIndefinite = 0x80;
// Length bytes read at most: a length beyond 2^32 reaches past any message.
constexpr int kMaxLengthBytes = 4;

struct Header {
    Tag tag;
    bool indefinite = false;
    std::size_t length = 0;
};

// The tag and length at pos; pos moves past them.
Error read_header(std::span<const std::uint8_t> bytes, std::size_t& pos, Header& h) {
    if (pos >= bytes.size()) return Error::truncated;
    const std::uint8_t first = bytes[pos++];
    h.tag.cls = static_cast<Class>(first >> 6);
    h.tag.constructed = first & kConstructed;
    h.tag.number = first & kLongTag;
    // All five low bits set announce the long form: the number follows in 7-bit groups, highest
    // first, with the top bit marking that more follow. 1F 81 00 gives 128.
    if (h.tag.number == kLongTag) {
        std::uint32_t n = 0;
        for (int k = 0;; ++k) {
            if (pos >= bytes.size()) return Error::truncated;
            if (k == 4) return Error::bad_tag;  // 28 bits of tag number is plenty
            const std::uint8_t b = bytes[pos++];
            n = (n << 7) | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        h.tag.number = n;
    }
    if (pos >= bytes.size()) return Error::truncated;
    const std::uint8_t l = bytes[pos++];
    h.indefinite = l == kIndefinite;
    // An indefinite length needs nested elements to find its end, so a primitive may not use it.
    // No length is set here; the caller has to search with find_end.
    if (h.indefinite) return h.tag.constructed ? Error::none : Error::bad_length;
    if (l < 0x80) {
        h.length = l;
    } else {
        const int count = l & 0x7F;
        if (count > kMaxLengthBytes) return Error::bad_length;
        std::size_t n = 0;
        for (int k = 0; k < count; ++k) {
            // Checked per byte, since the length field itself may be cut off. 82 01 2C reads as
            // 300.
            if (pos >= bytes.size()) return Error::truncated;
            n = (n << 8) | bytes[pos++];
        }
        h.length = n;
    }
    // pos never exceeds the size here, so the subtraction cannot wrap, whereas adding pos to a
    // received length could on a narrow size_t. Callers rely on this check to skip or slice
    // h.length bytes unchecked.
    if (h.length > bytes.size() - pos) return Error::truncated;
    return Error::none;
}

// Past the contents of an indefinite-length element starting at pos, to
// just before its end-of-contents; `end` is where the element ends.
Error find_end(std::span<const std::uint8_t> bytes, std::size_t pos, int depth, std::size_t& contents_end,
               std::size_t& end) {
    // Each nested indefinite element costs one recursion, so this bounds the stack that received
    // bytes can use.
    if (depth > kMaxDepth) return Error::too_deep;
    for (;;) {
        // Two zero bytes count as the end marker only where a header would start. Zeros inside a
        // definite-length value are skipped with that value and never looked at here.
        if (bytes.size() - pos >= 2 && bytes[pos] == 0 && bytes[pos + 1] == 0) {
            contents_end = pos;
            end = pos + 2;
            return Error::none;
        }
        Header h;
        if (Error e = read_header(bytes, pos, h); e != Error::none) return e;
        if (h.indefinite) {
            std::size_t inner_end = 0, after = 0;
            if (Error e = find_end(bytes, pos, depth + 1, inner_end, after); e != Error::none) return e;
            // Resumes behind the inner element's own end marker; stopping at inner_end would take
            // that marker for the outer one.
            pos = after;
        } else {
            pos += h.length;
        }
    }
}

}  // namespace

bool Reader::next(Element& element) {
    // False means either the end or an error, so a caller has to look at error() to tell them
    // apart.
    if (error_ != Error::none || pos_ >= bytes_.size()) return false;
    Header h;
    if (Error e = read_header(bytes_, pos_, h); e != Error::none) {
        error_ = e;
        return false;
    }
    element.tag = h.tag;
    if (h.indefinite) {
        std::size_t contents_end = 0, end = 0;
        if (Error e = find_end(bytes_, pos_, depth_ + 1, contents_end, end); e != Error::none) {
            error_ = e;
            return false;
        }
        // The value is a view into the received bytes, not a copy, so it is valid only as long as
        // they are. The end marker is left out of it but still stepped over.
        element.value = bytes_.subspan(pos_, contents_end - pos_);
        pos_ = end;
    } else {
        element.value = bytes_.subspan(pos_, h.length);
        pos_ += h.length;
    }
    return true;
}

Reader Reader::enter(const Element& element) const {
    Reader inner(element.tag.constructed ? element.value : std::span<const std::uint8_t>{}, depth_ + 1);
    // The error is set in advance, so the first next() on a wrongly entered element fails instead
    // of looking like an empty level. Excess depth replaces bad_tag when both apply.
    if (!element.tag.constructed) inner.error_ = Error::bad_tag;
    if (depth_ + 1 > kMaxDepth) inner.error_ = Error::too_deep;
    return inner;
}

bool read_integer(std::span<const std::uint8_t> contents, std::int64_t& value) {
    if (contents.empty() || contents.size() > 8) return false;
    // Starting from all ones for a negative first byte extends the sign through the shifts: FF 7F
    // becomes -129, while 00 80 becomes 128.
    std::uint64_t v = (contents[0] & 0x80) ? ~std::uint64_t{0} : 0;
    for (std::uint8_t b : contents) v = (v << 8) | b;
    value = static_cast<std::int64_t>(v);
    return true;
}

bool read_boolean(std::span<const std::uint8_t> contents, bool& value) {
    if (contents.size() != 1) return false;
    value = contents[0] != 0;
    return true;
}

bool read_relative_oid(std::span<const std::uint8_t> contents, std::vector<std::uint32_t>& parts) {
    parts.clear();
    std::uint64_t n = 0;
    int bytes = 0;
    for (std::uint8_t b : contents) {
        if (bytes == 0 && b == 0x80) return false;  // a number with a leading zero digit
        n = (n << 7) | (b & 0x7F);
        // Five groups carry 35 bits, so the value is checked as well as the byte count. On
        // failure, parts may already hold the numbers decoded before this one.
        if (++bytes > 5 || n > 0xFFFFFFFFu) return false;
        if (b & 0x80) continue;
        if (parts.size() == kMaxOidParts) return false;
        parts.push_back(static_cast<std::uint32_t>(n));
        n = 0;
        bytes = 0;
    }
    // Bytes left pending mean the last number still promised a continuation. Empty contents are
    // accepted and give no parts.
    return bytes == 0;
}

// ---- Writing ----------------------------------------------------------------------

void Writer::tag(Tag t) {
    std::uint8_t first = static_cast<std::uint8_t>(static_cast<unsigned>(t.cls) << 6);
    if (t.constructed) first |= kConstructed;
    if (t.number < kLongTag) {
        out_.push_back(static_cast<std::uint8_t>(first | t.number));
        return;
    }
    out_.push_back(first | kLongTag);
    // A 32-bit number needs at most five 7-bit groups. They are collected lowest first and written
    // in reverse, with the top bit set on all but the last.
    std::uint8_t digits[5];
    int count = 0;
    std::uint32_t n = t.number;
    do {
        digits[count++] = static_cast<std::uint8_t>(n & 0x7F);
        n >>= 7;
    } while (n);
    while (count > 1) out_.push_back(static_cast<std::uint8_t>(digits[--count] | 0x80));
    out_.push_back(digits[0]);
}

void Writer::begin(Tag t) {
    t.constructed = true;
    tag(t);
    // An index rather than a pointer, because out_ may reallocate as it grows.
    open_.push_back(out_.size());
    out_.push_back(0);  // the length's place, widened by end() when it needs more
}

void Writer::end() {
    // An end() without an open element does nothing.
    if (open_.empty()) return;
    const std::size_t at = open_.back();
    open_.pop_back();
    const std::size_t length = out_.size() - at - 1;
    if (length < 0x80) {
        out_[at] = static_cast<std::uint8_t>(length);
        return;
    }
    std::uint8_t digits[sizeof(std::size_t)];
    int count = 0;
    for (std::size_t n = length; n; n >>= 8) digits[count++] = static_cast<std::uint8_t>(n & 0xFF);
    out_[at] = static_cast<std::uint8_t>(0x80 | count);
    std::uint8_t wide[sizeof(std::size_t)];
    for (int k = 0; k < count; ++k) wide[k] = digits[count - 1 - k];
    // Only one byte was reserved, so the contents shift to make room: for 200 bytes the place
    // becomes 81 and C8 is inserted after it. Elements still open began earlier, so their stored
    // positions stay right, and their lengths, computed later, include the inserted bytes.
    out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(at + 1), wide, wide + count);
}

void Writer::primitive(std::uint32_t number, std::span<const std::uint8_t> contents) {
    tag({Class::universal, false, number});
    const std::size_t length = contents.size();
    // The contents are complete here, so the length goes straight out in its shortest form,
    // without the open_ stack.
    if (length < 0x80) {
        out_.push_back(static_cast<std::uint8_t>(length));
    } else {
        std::uint8_t digits[sizeof(std::size_t)];
        int count = 0;
        for (std::size_t n = length; n; n >>= 8) digits[count++] = static_cast<std::uint8_t>(n & 0xFF);
        out_.push_back(static_cast<std::uint8_t>(0x80 | count));
        while (count) out_.push_back(digits[--count]);
    }
    out_.insert(out_.end(), contents.begin(), contents.end());
}

void Writer::integer(std::int64_t value) {
    // The fewest bytes that keep the sign.
    std::uint8_t bytes[8];
    int count = 8;
    for (int k = 0; k < 8; ++k) bytes[7 - k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * k));
    int first = 0;
    // A leading 00 or FF is dropped only while the next byte's top bit repeats the sign. 127 is
    // written as 7F, 128 keeps its zero as 00 80, and -128 is just 80. One byte always remains, so
    // zero is written as 00.
    while (count > 1 && ((bytes[first] == 0x00 && !(bytes[first + 1] & 0x80)) ||
                         (bytes[first] == 0xFF && (bytes[first + 1] & 0x80)))) {
        ++first;
        --count;
    }
    primitive(universal::integer, {bytes + first, static_cast<std::size_t>(count)});
}

void Writer::boolean(bool value) {
    const std::uint8_t b = value ? 0xFF : 0x00;
    primitive(universal::boolean, {&b, 1});
}

void Writer::utf8(std::string_view text) {
    primitive(universal::utf8_string, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void Writer::relative_oid(std::span<const std::uint32_t> parts) {
    Bytes contents;
    for (std::uint32_t n : parts) {
        std::uint8_t digits[5];
        int count = 0;
        // The loop runs at least once, so a zero part still yields one byte.
        do {
            digits[count++] = static_cast<std::uint8_t>(n & 0x7F);
            n >>= 7;
        } while (n);
        while (count > 1) contents.push_back(static_cast<std::uint8_t>(digits[--count] | 0x80));
        contents.push_back(digits[0]);
    }
    primitive(universal::relative_oid, contents);
}

}  // namespace emberplus::ber
