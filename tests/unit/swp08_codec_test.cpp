// The packaging of the router control protocol: frames built byte for byte
// (the protocol document's own examples, and DLE doubled in the data, the
// count and the checksum), and the reader fed the same bytes whole, byte by
// byte and with every kind of damage.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/swp08/swp08_codec.h"

namespace {

using swp08::Bytes;
using swp08::Event;

// The defaulted comparison lets whole event lists be compared at once, so an extra, missing or
// reordered event fails as surely as a wrong byte.
struct Seen {
    Event event;
    Bytes message;
    bool operator==(const Seen&) const = default;
};

struct Collector : swp08::FrameSink {
    std::vector<Seen> seen;
    void on_frame_event(Event event, std::span<const std::uint8_t> message) override {
        // The span owns no bytes, so the message is copied to outlive the call.
        seen.push_back({event, Bytes(message.begin(), message.end())});
    }
};

std::vector<Seen> read_whole(const Bytes& bytes) {
    swp08::FrameReader reader;
    Collector c;
    reader.feed(bytes, c);
    return c.seen;
}

// One byte per feed forces the reader to keep its state between calls: a DLE can end one read and
// the byte that gives it meaning can open the next.
std::vector<Seen> read_byte_by_byte(const Bytes& bytes) {
    swp08::FrameReader reader;
    Collector c;
    for (std::uint8_t b : bytes) reader.feed({&b, 1}, c);
    return c.seen;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The wire form is DLE STX, the message, its count, a checksum, DLE ETX. The checksum brings
// message, count and itself to 0 modulo 256: 0x61 + 0x01 + 0x9E = 0x100. A 0x10 between the two
// markers is sent twice but counted and summed once.
struct Packaged {
    const char* name;
    Bytes message;
    Bytes wire;
};

const Packaged kPackaged[] = {
    {"implementation request", {0x61}, {0x10, 0x02, 0x61, 0x01, 0x9E, 0x10, 0x03}},
    {"interrogate destination 1, matrix 1 level 1",
     {0x01, 0x11, 0x00, 0x01},
     {0x10, 0x02, 0x01, 0x11, 0x00, 0x01, 0x04, 0xE9, 0x10, 0x03}},
    {"tally: source 153 on destination 1",
     {0x03, 0x11, 0x01, 0x01, 0x19},
     {0x10, 0x02, 0x03, 0x11, 0x01, 0x01, 0x19, 0x05, 0xCC, 0x10, 0x03}},
    {"connect destination 2 to source 0",
     {0x02, 0x11, 0x00, 0x02, 0x00},
     {0x10, 0x02, 0x02, 0x11, 0x00, 0x02, 0x00, 0x05, 0xE6, 0x10, 0x03}},
    {"connected destination 2 to source 0",
     {0x04, 0x11, 0x00, 0x02, 0x00},
     {0x10, 0x02, 0x04, 0x11, 0x00, 0x02, 0x00, 0x05, 0xE4, 0x10, 0x03}},
    {"implementation reply of the document",
     {0x62, 0x08, 0x09, 0x03, 0x04, 0x16, 0x20, 0x22, 0x53, 0x62, 0x63, 0x01, 0x02, 0x15, 0x1F, 0x20, 0x21, 0x43,
      0x4A, 0x61},
     {0x10, 0x02, 0x62, 0x08, 0x09, 0x03, 0x04, 0x16, 0x20, 0x22, 0x53, 0x62, 0x63, 0x01, 0x02, 0x15, 0x1F, 0x20,
      0x21, 0x43, 0x4A, 0x61, 0x14, 0x9C, 0x10, 0x03}},
    // 2 + 0x10 + 5 + count 5 = 0x1C, checksum 0xE4.
    {"DLE in the data: connect destination 16 to source 5",
     {0x02, 0x00, 0x00, 0x10, 0x05},
     {0x10, 0x02, 0x02, 0x00, 0x00, 0x10, 0x10, 0x05, 0x05, 0xE4, 0x10, 0x03}},
    // Sixteen bytes: the count is 0x10; 1 + 16 = 17, checksum 0xEF.
    {"DLE as the count",
     {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {0x10, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x10, 0xEF, 0x10, 0x03}},
    // 1 + 0xED + count 2 = 0xF0, checksum 0x10.
    {"DLE as the checksum", {0x01, 0xED}, {0x10, 0x02, 0x01, 0xED, 0x02, 0x10, 0x10, 0x10, 0x03}},
    {"DLE everywhere", {0x10, 0x10}, {0x10, 0x02, 0x10, 0x10, 0x10, 0x10, 0x02, 0xDE, 0x10, 0x03}},
};

}  // namespace

TEST(Swp08Codec, FramesAreBuiltByteForByte) {
    for (const auto& c : kPackaged) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(swp08::frame(c.message), c.wire);
    }
}

// The same table is run backwards. Each wire form must give exactly one message event, with the
// doubled bytes single again and the count and checksum removed.
TEST(Swp08Codec, ReaderUndoesThePackagingHoweverTheBytesArrive) {
    for (const auto& c : kPackaged) {
        SCOPED_TRACE(c.name);
        const std::vector<Seen> expected{{Event::message, c.message}};
        EXPECT_EQ(read_whole(c.wire), expected);
        EXPECT_EQ(read_byte_by_byte(c.wire), expected);
    }
}

TEST(Swp08Codec, DamagedAndStrayBytes) {
    // On the wire this is 10 02 01 00 00 05 04 F6 10 03, since 1 + 5 + 4 = 0x0A and 0x0A + 0xF6 =
    // 0x100.
    const Bytes good = swp08::frame(Bytes{0x01, 0x00, 0x00, 0x05});
    const Bytes good_message{0x01, 0x00, 0x00, 0x05};
    Bytes bad_checksum = good;
    // The checksum sits just before the two closing bytes. It goes from 0xF6 to 0xF7, which is not
    // a DLE, so only the sum is spoiled and the framing still holds.
    bad_checksum[bad_checksum.size() - 3] ^= 0x01;
    Bytes bad_count = swp08::frame(Bytes{0x01, 0x00});
    // Index 4 is the count, after DLE STX and two message bytes. Changing it from 2 to 3 upsets
    // the sum as well.
    bad_count[4] = 0x03;
    Bytes endless{0x10, 0x02};
    // 400 bytes exceed the 257 that the longest message, its count and its checksum can fill. The
    // reader must report this once, then drop bytes until the next start.
    endless.insert(endless.end(), 400, 0x41);

    struct Case {
        const char* name;
        Bytes wire;
        std::vector<Seen> expected;
    };
    const Seen message{Event::message, good_message};
    const Seen bad{Event::bad_frame, {}};
    const Seen ack{Event::ack, {}};
    const Seen nak{Event::nak, {}};
    // A bad frame is reported once and the reader picks up again at the next DLE STX. Outside a
    // frame, garbage gives no event, not even a doubled DLE followed by 0x03. An acknowledgement
    // inside a frame is reported at once, ahead of the message it interrupts, and its two bytes do
    // not join that message.
    const Case cases[] = {
        {"garbage between frames", concat({{0xAA, 0x10, 0x41, 0x03, 0xFF}, good, {0x00, 0x10, 0x10, 0x03}, good}),
         {message, message}},
        {"bad checksum", bad_checksum, {bad}},
        {"bad count", bad_count, {bad}},
        {"too short to hold a count and checksum", {0x10, 0x02, 0x01, 0x10, 0x03}, {bad}},
        {"a frame without end, then a good one", concat({endless, good}), {bad, message}},
        {"a start inside a frame abandons it", concat({{0x10, 0x02, 0x01, 0x02}, good}), {bad, message}},
        {"a stray DLE sequence inside a frame", concat({{0x10, 0x02, 0x01, 0x10, 0x41, 0x05}, good}),
         {bad, message}},
        {"acknowledgements outside frames", concat({{0x10, 0x06}, good, {0x10, 0x15}}), {ack, message, nak}},
        {"an acknowledgement inside a frame",
         {0x10, 0x02, 0x01, 0x00, 0x10, 0x06, 0x00, 0x05, 0x04, 0xF6, 0x10, 0x03},
         {ack, message}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_whole(c.wire), c.expected);
        EXPECT_EQ(read_byte_by_byte(c.wire), c.expected);
    }
}

TEST(Swp08Codec, TenThousandFramesInOneRead) {
    Bytes wire;
    for (int k = 0; k < 10000; ++k) {
        // The last byte is 0x10, so every frame contains a doubled DLE. The masked counter makes
        // neighbouring frames differ, which would expose a lost or swapped one.
        swp08::append_frame(wire, Bytes{0x02, 0x00, static_cast<std::uint8_t>(k & 0x7F), 0x10});
    }
    auto seen = read_whole(wire);
    ASSERT_EQ(seen.size(), 10000u);
    // The step of 997 samples eleven frames across the whole run; the size check above already
    // covers the number of frames.
    for (int k = 0; k < 10000; k += 997) {
        EXPECT_EQ(seen[k].event, Event::message);
        EXPECT_EQ(seen[k].message, (Bytes{0x02, 0x00, static_cast<std::uint8_t>(k & 0x7F), 0x10}));
    }
}

TEST(Swp08Codec, LongestMessageFitsAndOneMoreByteDoesNot) {
    // All 255 bytes are DLEs and take 510 on the wire, so the reader's length limit has to apply
    // after the doubling is undone.
    Bytes longest(255, 0x10);
    EXPECT_EQ(read_whole(swp08::frame(longest)), (std::vector<Seen>{{Event::message, longest}}));
    // 256 message bytes cannot be counted in one byte: the reader gives up.
    Bytes too_long{0x10, 0x02};
    // 258 stands for 256 message bytes plus a count and a checksum. The closing DLE ETX must not
    // raise a second event for a frame already given up.
    too_long.insert(too_long.end(), 258, 0x01);
    too_long.insert(too_long.end(), {0x10, 0x03});
    EXPECT_EQ(read_whole(too_long), (std::vector<Seen>{{Event::bad_frame, {}}}));
}
