// The Ember+ framing (S101), the BER subset and the Glow requests, against
// hand-worked bytes; input split anywhere; damaged and oversized input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "net/emberplus/ber.h"
#include "net/emberplus/glow.h"
#include "net/emberplus/s101.h"

namespace {

using emberplus::Bytes;
namespace s101 = emberplus::s101;
namespace ber = emberplus::ber;
namespace glow = emberplus::glow;
using s101::Event;

// One event with its own copy of the message bytes. The defaulted == compares both, so a whole run
// of events can be checked against a literal list in a single EXPECT_EQ.
struct Seen {
    Event event;
    Bytes message;
    bool operator==(const Seen&) const = default;
};

// The sink the reader calls back during feed(). It copies the span into a Bytes, so the events can
// still be compared after feed() has returned, whatever becomes of the reader's buffer.
struct Collect : s101::Sink {
    std::vector<Seen> seen;
    void on_s101(Event event, std::span<const std::uint8_t> message) override {
        seen.push_back({event, Bytes(message.begin(), message.end())});
    }
};

// Feeds everything in one call to a new Reader, so no half-read frame or message carries over from
// an earlier call. Tests that need state kept between pieces make their own Reader instead.
std::vector<Seen> read_all(const Bytes& bytes) {
    s101::Reader reader;
    Collect c;
    reader.feed(bytes, c);
    return c.seen;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A getDirectory at the root of the tree: Root, RootElementCollection, [0], Command 32.
const Bytes kRootGetDirectory{0x60, 0x0B, 0x6B, 0x09, 0xA0, 0x07, 0x62, 0x05, 0xA0, 0x03, 0x02, 0x01, 0x20};

}  // namespace

// ---- S101 ---------------------------------------------------------------------------------

TEST(S101, CrcIsTheReflectedCcittWithTheStandardCheckValue) {
    const std::string check = "123456789";
    // The length comes from size(), so the string's terminating zero is not part of the sum.
    EXPECT_EQ(s101::crc({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0x6F91);
}

// The cases pin the wire form: BOF 0xFE, the content, the CRC with its low byte first, EOF 0xFF.
// Content and CRC are both escaped: a byte of 0xF8 or more becomes 0xFD followed by the byte XOR
// 0x20. In the second case the CRC is 0xCEFC, so its low byte 0xFC goes out as FD DC and 0xCE goes
// out as it is.
TEST(S101, FramesAgainstHandWorkedBytes) {
    struct Case {
        const char* name;
        Bytes content;
        Bytes wire;
    } cases[] = {
        {"keep-alive request", {0x00, 0x0E, 0x01, 0x01}, {0xFE, 0x00, 0x0E, 0x01, 0x01, 0x94, 0xE4, 0xFF}},
        {"keep-alive response, its CRC's low byte escaped",
         {0x00, 0x0E, 0x02, 0x01},
         {0xFE, 0x00, 0x0E, 0x02, 0x01, 0xFD, 0xDC, 0xCE, 0xFF}},
        {"bytes of 0xF8 and above escaped, 0xF7 not",
         {0x00, 0x0E, 0x00, 0x01, 0xC0, 0x01, 0x02, 0x1F, 0x02, 0xF8, 0xFE, 0xFF, 0xFD, 0xF7},
         {0xFE, 0x00, 0x0E, 0x00, 0x01, 0xC0, 0x01, 0x02, 0x1F, 0x02, 0xFD, 0xD8, 0xFD, 0xDE, 0xFD, 0xDF, 0xFD, 0xDD,
          0xF7, 0x55, 0x48, 0xFF}},
        {"a CRC byte escaped",
         {0x00, 0x0E, 0x00, 0x01, 0xC0, 0x01, 0x02, 0x1F, 0x02, 0x01},
         {0xFE, 0x00, 0x0E, 0x00, 0x01, 0xC0, 0x01, 0x02, 0x1F, 0x02, 0x01, 0x52, 0xFD, 0xDF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        // The content goes in without CRC or escapes, since append_frame adds both. It appends to
        // out, so out must be empty here for the comparison with one frame to hold.
        s101::append_frame(out, c.content);
        EXPECT_EQ(out, c.wire);
    }
    Bytes alive;
    s101::append_keep_alive_request(alive);
    EXPECT_EQ(alive, cases[0].wire);
    // The way back: a keep-alive is reported by its event alone, with an empty message.
    EXPECT_EQ(read_all(cases[0].wire), (std::vector<Seen>{{Event::keep_alive_request, {}}}));
    EXPECT_EQ(read_all(cases[1].wire), (std::vector<Seen>{{Event::keep_alive_response, {}}}));
}

// Frames as the protocol's published examples give them: the two keep-alives,
// and a message sent as a first packet without payload and a last packet
// flagged empty (Glow 2.10), which carries nothing to answer.
TEST(S101, ThePublishedExamplesAreRead) {
    // The flags byte follows 00 0E 00 01. Here it is 0x80, first, and then 0x60, which is last
    // (0x40) with empty (0x20).
    const Bytes two_empty_packets{0xFE, 0x00, 0x0E, 0x00, 0x01, 0x80, 0x01, 0x02, 0x0A, 0x02, 0xF5, 0x78, 0xFF,
                                  0xFE, 0x00, 0x0E, 0x00, 0x01, 0x60, 0x01, 0x02, 0x0A, 0x02, 0x13, 0x53, 0xFF};
    // A CRC mismatch or a broken sequence would show up as an event of its own, so an empty list
    // proves more than the absence of a message.
    EXPECT_TRUE(read_all(two_empty_packets).empty()) << "good CRCs, and no message";
    // Two frames back to back in one feed give two events, in wire order.
    EXPECT_EQ(read_all(cat({Bytes{0xFE, 0x00, 0x0E, 0x01, 0x01, 0x94, 0xE4, 0xFF},
                            Bytes{0xFE, 0x00, 0x0E, 0x02, 0x01, 0xFD, 0xDC, 0xCE, 0xFF}})),
              (std::vector<Seen>{{Event::keep_alive_request, {}}, {Event::keep_alive_response, {}}}));
}

TEST(S101, AMessageInOnePacketCarriesTheGlowHeader) {
    Bytes out;
    s101::append_message(out, kRootGetDirectory);
    // The flags byte is 0xC0, first and last together, because the message fits one packet. The
    // nine header bytes end with 1F 02; then come the 13 payload bytes, the CRC as B4 EC, and EOF.
    EXPECT_EQ(out, (Bytes{0xFE, 0x00, 0x0E, 0x00, 0x01, 0xC0, 0x01, 0x02, 0x1F, 0x02, 0x60, 0x0B, 0x6B, 0x09,
                          0xA0, 0x07, 0x62, 0x05, 0xA0, 0x03, 0x02, 0x01, 0x20, 0xB4, 0xEC, 0xFF}));
    // The reader strips the header as well as the framing: the event holds the BER payload alone.
    EXPECT_EQ(read_all(out), (std::vector<Seen>{{Event::message, kRootGetDirectory}}));
}

TEST(S101, ALongMessageGoesInPacketsFlaggedFirstMiddleLast) {
    Bytes message(2500);
    // Since 7 and 256 have no common factor, k * 7 runs through all 256 byte values. The payload
    // therefore holds BOF, EOF and the escape byte themselves, and the packets must escape them.
    for (std::size_t k = 0; k < message.size(); ++k) message[k] = static_cast<std::uint8_t>(k * 7);
    Bytes out;
    s101::append_message(out, message);
    // Each frame's flags byte, found after BOF 00 0E 00 01.
    std::vector<std::uint8_t> flags;
    // Scanning for a bare BOF is sound because a 0xFE in the payload goes out as FD DE, so 0xFE
    // stands on the wire only where a frame begins. The k + 5 bound keeps the flags lookup inside
    // the buffer.
    for (std::size_t k = 0; k + 5 < out.size(); ++k)
        if (out[k] == s101::BOF) flags.push_back(out[k + 5]);
    // First, middle, last: the middle packet carries neither bit. A change of the packet size can
    // change the number of packets, and this list with it.
    EXPECT_EQ(flags, (std::vector<std::uint8_t>{0x80, 0x00, 0x40}));
    // The three payloads come back joined as one event, reported when the last packet is in.
    EXPECT_EQ(read_all(out), (std::vector<Seen>{{Event::message, message}}));
}

TEST(S101, SplitAnywhereReadsTheSame) {
    // Escaping doubles these 3000 bytes to 6000 on the wire, so many of the random cuts fall
    // between an 0xFD and the byte it escapes.
    Bytes big(3000, 0xFE);  // every byte escaped
    Bytes wire;
    s101::append_keep_alive_request(wire);
    s101::append_message(wire, kRootGetDirectory);
    s101::append_message(wire, big);
    s101::append_keep_alive_response(wire);
    // The uncut reading is the reference for every round. The count of 4 (request, two messages,
    // response) guards against comparing one wrong result with another.
    const auto whole = read_all(wire);
    ASSERT_EQ(whole.size(), 4u);
    // A fixed seed makes the same cuts on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        s101::Reader reader;
        Collect c;
        for (std::size_t at = 0; at < wire.size();) {
            // In rounds 0 to 4 random() % 1 is 0, so the input goes in byte by byte; later rounds
            // take pieces of 1 to 700 bytes. The piece is at least 1, so the loop ends, and min
            // keeps the last one within the wire.
            std::size_t n = std::min<std::size_t>(wire.size() - at, 1 + random() % (round < 5 ? 1 : 700));
            // The same Reader takes all the pieces of a round. It has to remember an open frame, a
            // pending escape and the packets gathered so far from one call to the next.
            reader.feed({wire.data() + at, n}, c);
            at += n;
        }
        ASSERT_EQ(c.seen, whole) << "round " << round;
    }
}

TEST(S101, DamagedFramesAreDroppedAndTheNextIsRead) {
    Bytes good;
    s101::append_message(good, kRootGetDirectory);
    Bytes bad_crc = good;
    // Index 12 is past BOF and the nine header bytes, at the third payload byte: 0x6B becomes
    // 0x6A. Neither value needs an escape, so the framing stays intact and the CRC is what fails.
    bad_crc[12] ^= 0x01;
    Bytes cut(good.begin(), good.begin() + 9);  // a BOF comes before its EOF
    // Two content bytes between BOF and EOF: too few to hold both a header and a CRC.
    Bytes tiny{0xFE, 0x00, 0x0E, 0xFF};
    Bytes other_slot;
    // Built with append_frame so that the CRC is right, as are the next two. These frames are
    // turned down for what they say, here a first byte of 0x01 where the others have 0x00.
    s101::append_frame(other_slot, Bytes{0x01, 0x0E, 0x01, 0x01});
    Bytes other_dtd;
    // The byte after the flags is 0x02 where a Glow packet has 0x01.
    s101::append_frame(other_dtd, Bytes{0x00, 0x0E, 0x00, 0x01, 0xC0, 0x02, 0x00, 0x60, 0x00});
    Bytes middle_alone;
    // Flags 0x00 mark a middle packet, but no first packet came before it. The frame itself is
    // good, so the event is broken_message and not bad_frame.
    s101::append_frame(middle_alone, Bytes{0x00, 0x0E, 0x00, 0x01, 0x00, 0x01, 0x02, 0x1F, 0x02, 0x60});
    // Bytes outside a frame give no event. The trailing 0xFD matters: taken as an escape, it would
    // swallow the BOF of the frame that follows.
    Bytes noise{0x12, 0x34, 0xFF, 0xFD};

    // A good frame follows several of the bad ones, to show that the reader picks up again at the
    // next BOF. For the cut frame, that BOF both ends the old frame with bad_frame and starts the
    // new one.
    const auto seen = read_all(cat({noise, bad_crc, good, cut, good, tiny, other_slot, other_dtd, middle_alone, good}));
    const Seen message{Event::message, kRootGetDirectory};
    EXPECT_EQ(seen, (std::vector<Seen>{{Event::bad_crc, {}},
                                       message,
                                       {Event::bad_frame, {}},
                                       message,
                                       {Event::bad_frame, {}},
                                       {Event::bad_frame, {}},
                                       {Event::bad_frame, {}},
                                       {Event::broken_message, {}},
                                       message}));
}

TEST(S101, AFrameOrAMessageOver64KBIsDroppedAndReadingGoesOn) {
    Bytes good;
    s101::append_message(good, kRootGetDirectory);
    Bytes endless{s101::BOF};
    // resize keeps the BOF and fills up with 0x41, which needs no escape, to 100 bytes beyond the
    // limit.
    endless.resize(s101::kMaxFrame + 100, 0x41);
    endless.push_back(s101::EOF_);
    // One event for the whole overlong frame, however far it runs on. Its tail is skipped up to
    // the EOF, and the next frame is read as usual.
    EXPECT_EQ(read_all(cat({endless, good})),
              (std::vector<Seen>{{Event::frame_too_long, {}}, {Event::message, kRootGetDirectory}}));

    // Packets each within bounds, together beyond them.
    Bytes packets;
    // 70 packets of 1000 bytes make 70000, above 65536. The sum passes that mark in the 66th
    // packet (k = 65), so there are still packets to come when the message is given up.
    for (int k = 0; k < 70; ++k) {
        Bytes content(9 + 1000, 0x30);  // the header, then 1000 bytes of payload
        // The first and last packets are flagged properly and every CRC is right, so the total
        // size is the one thing wrong with this message.
        const std::uint8_t flags = k == 0 ? 0x80 : k == 69 ? 0x40 : 0x00;
        const std::uint8_t header[] = {0x00, 0x0E, 0x00, 0x01, flags, 0x01, 0x02, 0x1F, 0x02};
        std::copy(std::begin(header), std::end(header), content.begin());
        s101::append_frame(packets, content);
    }
    // The packets left over after the overflow must not each report broken_message: one event
    // stands for the whole message.
    EXPECT_EQ(read_all(cat({packets, good})),
              (std::vector<Seen>{{Event::message_too_long, {}}, {Event::message, kRootGetDirectory}}));
}

// ---- BER ------------------------------------------------------------------------------------

TEST(Ber, ValuesAgainstHandWorkedBytes) {
    // The lambdas capture nothing, so they convert to a plain function pointer. Each writes one
    // value into a Writer of its own.
    struct Case {
        const char* name;
        void (*write)(ber::Writer&);
        Bytes bytes;
    } cases[] = {
        {"integer 0", [](ber::Writer& w) { w.integer(0); }, {0x02, 0x01, 0x00}},
        {"integer 127", [](ber::Writer& w) { w.integer(127); }, {0x02, 0x01, 0x7F}},
        {"integer 128", [](ber::Writer& w) { w.integer(128); }, {0x02, 0x02, 0x00, 0x80}},
        {"integer 256", [](ber::Writer& w) { w.integer(256); }, {0x02, 0x02, 0x01, 0x00}},
        {"integer -1", [](ber::Writer& w) { w.integer(-1); }, {0x02, 0x01, 0xFF}},
        {"integer -129", [](ber::Writer& w) { w.integer(-129); }, {0x02, 0x02, 0xFF, 0x7F}},
        {"boolean", [](ber::Writer& w) { w.boolean(true); }, {0x01, 0x01, 0xFF}},
        {"UTF8String", [](ber::Writer& w) { w.utf8("ab"); }, {0x0C, 0x02, 0x61, 0x62}},
        {"RELATIVE-OID 1.2.200",
         [](ber::Writer& w) {
             // Each number is written in base 128, high digit first, with the top bit set on all
             // digits but the last. 200 is 1 * 128 + 72, hence 81 48.
             const std::uint32_t p[] = {1, 2, 200};
             w.relative_oid(p);
         },
         {0x0D, 0x04, 0x01, 0x02, 0x81, 0x48}},
        {"application 31, long form",
         [](ber::Writer& w) {
             // A tag number of 31 no longer fits the five bits of the first byte. Those bits are
             // all set (0x7F) and the number follows in a byte of its own, 0x1F.
             w.begin(ber::application(31));
             w.end();
         },
         {0x7F, 0x1F, 0x00}},
        {"context [2] of a node's children",
         [](ber::Writer& w) {
             // The first end() closes the inner element, the second the outer one. The outer
             // length, 2, counts the two bytes of the empty collection inside it.
             w.begin(ber::context(2));
             w.begin(ber::application(glow::type::element_collection));
             w.end();
             w.end();
         },
         {0xA2, 0x02, 0x64, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ber::Writer w;
        c.write(w);
        // A byte-for-byte check, since the shortest integer form matters: 128 needs a leading 00,
        // or 0x80 would read as -128, while -129 takes FF 7F.
        EXPECT_EQ(w.bytes(), c.bytes);
    }
}

TEST(Ber, LongLengthsTakeTheShortestForm) {
    // The sizes sit on both sides of the steps in the length field: 127 is the last with one byte,
    // 128 needs 81 80, 256 needs two bytes after the count, and 70000 needs three.
    for (std::size_t size : {127u, 128u, 255u, 256u, 70000u}) {
        SCOPED_TRACE(size);
        ber::Writer w;
        w.begin(ber::context(5));
        // Takes the string's own header off, so that the [5] holds exactly size bytes. For 256:
        // 254 is at least 128, so the header is 3 bytes and the string 253. For 70000 all three
        // comparisons count, giving a 5-byte header and 69995 characters.
        w.utf8(std::string(size - 2 - (size - 2 >= 128) - (size - 2 >= 256) - (size - 2 >= 65536), 'x'));
        w.end();
        const Bytes& b = w.bytes();
        ber::Reader r(b);
        ber::Element e;
        ASSERT_TRUE(r.next(e));
        EXPECT_TRUE(r.at_end());
        EXPECT_EQ(e.tag, ber::context(5));
        // Tag and length are whatever precedes the value. This holds because at_end() has shown
        // that nothing follows it.
        const std::size_t header = b.size() - e.value.size();
        EXPECT_EQ(header, e.value.size() < 128 ? 2u : e.value.size() < 256 ? 3u : e.value.size() < 65536 ? 4u : 5u);
        // enter() gives a second reader over the element's content; r itself already stands behind
        // the element.
        ber::Reader in = r.enter(e);
        ber::Element s;
        ASSERT_TRUE(in.next(s));
        EXPECT_EQ(s.tag.number, ber::universal::utf8_string);
    }
}

TEST(Ber, ReadsBackWhatItWrites) {
    // The values lie around the points where one more byte is needed, and at both ends of the
    // 64-bit range. The lowest is written as a subtraction because 9223372036854775808 does not
    // fit a long long literal.
    for (std::int64_t v : {0LL, 1LL, -1LL, 127LL, 128LL, -128LL, -129LL, 65535LL, 2147483647LL, -2147483648LL,
                           9223372036854775807LL, -9223372036854775807LL - 1}) {
        ber::Writer w;
        w.integer(v);
        ber::Reader r(w.bytes());
        ber::Element e;
        ASSERT_TRUE(r.next(e));
        std::int64_t back = 0;
        ASSERT_TRUE(ber::read_integer(e.value, back));
        EXPECT_EQ(back, v);
    }
    // The two largest numbers need five base-128 digits each. 0xFFFFFFFF is the highest value a
    // path element can hold, one below the first that must be refused.
    const std::vector<std::uint32_t> path{1, 2, 1, 1, 255, 0x7FFFFFFF, 0xFFFFFFFF};
    ber::Writer w;
    w.relative_oid(path);
    ber::Reader r(w.bytes());
    ber::Element e;
    ASSERT_TRUE(r.next(e));
    std::vector<std::uint32_t> back;
    ASSERT_TRUE(ber::read_relative_oid(e.value, back));
    EXPECT_EQ(back, path);
}

// Each case must fail in the first next() and with the right error. In the case of five length
// bytes, the length they spell is 1 and one byte does follow, so what is refused is the number of
// length bytes and not the length.
TEST(Ber, BadInputIsAnErrorNotARead) {
    struct Case {
        const char* name;
        Bytes bytes;
        ber::Error error;
    } cases[] = {
        {"length beyond the data", {0x60, 0x05, 0x6B, 0x00}, ber::Error::truncated},
        {"no length", {0x60}, ber::Error::truncated},
        {"five length bytes", {0x60, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, ber::Error::bad_length},
        {"indefinite primitive", {0x02, 0x80, 0x01, 0x00, 0x00}, ber::Error::bad_length},
        {"indefinite never ended", {0x60, 0x80, 0x6B, 0x80, 0x02, 0x01, 0x00}, ber::Error::truncated},
        {"tag number of five bytes", {0x7F, 0x81, 0x81, 0x81, 0x81, 0x01, 0x00}, ber::Error::bad_tag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ber::Reader r(c.bytes);
        ber::Element e;
        // The element never ended is caught here too, before anyone enters it: next() has to find
        // the end of an indefinite length to know the value.
        EXPECT_FALSE(r.next(e));
        EXPECT_EQ(r.error(), c.error);
    }
    std::vector<std::uint32_t> parts;
    // These values would sit inside a well-formed element, so they are checked by the functions
    // that interpret a value and not by Reader. The top bit of 0x81 says that another digit
    // follows, and none does.
    EXPECT_FALSE(ber::read_relative_oid(Bytes{0x81}, parts)) << "a number left open";
    EXPECT_FALSE(ber::read_relative_oid(Bytes{0x80, 0x01}, parts)) << "a leading zero digit";
    // The first digit is 0x10, and 16 * 128^4 is 2^32, the smallest number that no longer fits.
    EXPECT_FALSE(ber::read_relative_oid(Bytes{0x90, 0x80, 0x80, 0x80, 0x00}, parts)) << "beyond 32 bits";
    std::int64_t n = 0;
    // Nine bytes of 0x01, one more than an int64 has.
    EXPECT_FALSE(ber::read_integer(Bytes(9, 0x01), n)) << "beyond 64 bits";
    // An INTEGER has at least one content byte, so an empty value is an error and does not read as
    // 0.
    EXPECT_FALSE(ber::read_integer(Bytes{}, n));
}

TEST(Ber, IndefiniteLengthsAreRead) {
    // The root getDirectory again, every constructed length indefinite.
    const Bytes indefinite{0x60, 0x80, 0x6B, 0x80, 0xA0, 0x80, 0x62, 0x80, 0xA0, 0x80, 0x02, 0x01, 0x20,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Five lengths are open, so five pairs of 00 close them, innermost first. The integer inside
    // keeps a definite length, as a primitive must.
    const glow::Decoded d = glow::decode(indefinite);
    ASSERT_EQ(d.fault, glow::Fault::none);
    ASSERT_EQ(d.requests.size(), 1u);
    EXPECT_EQ(d.requests[0].command, glow::command::get_directory);
    // An empty path stands for the root: no node or other element enclosed the command.
    EXPECT_TRUE(d.requests[0].path.empty());
}

TEST(Ber, NestingDeeperThanTheTreeIsRefused) {
    Bytes deep;
    // Sixty elements opened inside one another, each with an indefinite length. The 120 zero bytes
    // below are their sixty end marks, so the input is complete and depth is its one fault.
    for (int k = 0; k < 60; ++k) deep.insert(deep.end(), {0xA0, 0x80});
    deep.insert(deep.end(), 120, 0x00);
    ber::Reader r(deep);
    ber::Element e;
    // The first next() already fails, because looking for the outer end mark means going down
    // through all the levels.
    EXPECT_FALSE(r.next(e));
    EXPECT_EQ(r.error(), ber::Error::too_deep);

    // Nodes inside nodes, deeper than any element of the tree, a command at the bottom.
    ber::Writer w;
    glow::begin_root(w);
    glow::Path path;
    // Each round leaves four elements open: the entry, the node, and the two that begin_children
    // opens. The path grows by one number a round because a nested node lies one level below its
    // parent.
    for (std::uint32_t k = 1; k <= 12; ++k) {
        path.push_back(k);
        glow::begin_entry(w);
        glow::begin_element(w, glow::type::node, path, false);
        glow::begin_children(w);
    }
    glow::begin_entry(w);
    w.begin(ber::application(glow::type::command));
    w.context_integer(0, glow::command::get_directory);
    w.end();
    w.end();
    // The four opened in each round are closed in reverse: first the pair from begin_children,
    // then the node and its entry.
    for (int k = 0; k < 12; ++k) {
        glow::end_two(w);
        glow::end_two(w);
    }
    glow::end_root(w);
    // Shows that the begins and ends balance, so that decode() is judging the depth and not an
    // unfinished message.
    ASSERT_TRUE(w.complete());
    EXPECT_EQ(glow::decode(w.bytes()).fault, glow::Fault::too_deep);
}

// ---- Glow requests --------------------------------------------------------------------------

TEST(Glow, RequestsInBothFormsAgainstHandWorkedBytes) {
    // The nested form gives a number at every level and the path is gathered on the way down; the
    // qualified form carries the whole path in one RELATIVE-OID. Both must lead to the same kind
    // of request, told apart by the qualified flag.
    struct Case {
        const char* name;
        Bytes bytes;
        glow::Request::Kind kind;
        glow::Path path;
        bool qualified;
        std::int64_t command;
    } cases[] = {
        {"getDirectory at the root", kRootGetDirectory, glow::Request::Kind::command, {}, false, 32},
        {"getDirectory on node 1, nested",
         {0x60, 0x18, 0x6B, 0x16, 0xA0, 0x14, 0x63, 0x12, 0xA0, 0x03, 0x02, 0x01, 0x01, 0xA2, 0x0B, 0x64, 0x09,
          0xA0, 0x07, 0x62, 0x05, 0xA0, 0x03, 0x02, 0x01, 0x20},
         glow::Request::Kind::command, {1}, false, 32},
        {"subscribe on 1.2, qualified matrix",
         {0x60, 0x19, 0x6B, 0x17, 0xA0, 0x15, 0x71, 0x13, 0xA0, 0x04, 0x0D, 0x02, 0x01, 0x02, 0xA2, 0x0B, 0x64, 0x09,
          0xA0, 0x07, 0x62, 0x05, 0xA0, 0x03, 0x02, 0x01, 0x1E},
         glow::Request::Kind::command, {1, 2}, true, 30},
        {"unsubscribe on parameter 1.1.3, qualified",
         {0x60, 0x1A, 0x6B, 0x18, 0xA0, 0x16, 0x69, 0x14, 0xA0, 0x05, 0x0D, 0x03, 0x01, 0x01, 0x03, 0xA2, 0x0B, 0x64,
          0x09, 0xA0, 0x07, 0x62, 0x05, 0xA0, 0x03, 0x02, 0x01, 0x1F},
         glow::Request::Kind::command, {1, 1, 3}, true, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glow::Decoded d = glow::decode(c.bytes);
        ASSERT_EQ(d.fault, glow::Fault::none);
        // An ASSERT, because the lines below index requests[0].
        ASSERT_EQ(d.requests.size(), 1u);
        EXPECT_EQ(d.requests[0].kind, c.kind);
        EXPECT_EQ(d.requests[0].path, c.path);
        EXPECT_EQ(d.requests[0].qualified, c.qualified);
        EXPECT_EQ(d.requests[0].command, c.command);
    }
}

TEST(Glow, AConnectionRequestAndTheConnectionWritten) {
    // Qualified matrix 1.2, connections [5] SEQUENCE [0] Connection {target 5, sources 10, operation connect}.
    const Bytes request{0x60, 0x23, 0x6B, 0x21, 0xA0, 0x1F, 0x71, 0x1D, 0xA0, 0x04, 0x0D, 0x02, 0x01,
                        0x02, 0xA5, 0x15, 0x30, 0x13, 0xA0, 0x11, 0x70, 0x0F, 0xA0, 0x03, 0x02, 0x01,
                        0x05, 0xA1, 0x03, 0x0D, 0x01, 0x0A, 0xA2, 0x03, 0x02, 0x01, 0x01};
    const glow::Decoded d = glow::decode(request);
    ASSERT_EQ(d.fault, glow::Fault::none);
    ASSERT_EQ(d.requests.size(), 1u);
    const glow::Request& r = d.requests[0];
    EXPECT_EQ(r.kind, glow::Request::Kind::connections);
    EXPECT_EQ(r.path, (glow::Path{1, 2}));
    ASSERT_EQ(r.connections.size(), 1u);
    EXPECT_EQ(r.connections[0].target, 5);
    // The sources are packed as a RELATIVE-OID, so the single byte 0A is a list of one.
    EXPECT_EQ(r.connections[0].sources, (std::vector<std::uint32_t>{10}));
    EXPECT_EQ(r.connections[0].operation, glow::Operation::connect);
    // Field [3] is not in the request. Its absence is kept as a flag, so that it cannot be
    // mistaken for a disposition of 0.
    EXPECT_FALSE(r.connections[0].has_disposition);

    ber::Writer w;
    // The writing side differs from the request above: it has no operation [2], and it ends with
    // the disposition [3], where pending is 2.
    glow::write_connection(w, 5, 10, glow::Disposition::pending);
    EXPECT_EQ(w.bytes(), (Bytes{0xA0, 0x11, 0x70, 0x0F, 0xA0, 0x03, 0x02, 0x01, 0x05, 0xA1, 0x03, 0x0D, 0x01, 0x0A,
                                0xA3, 0x03, 0x02, 0x01, 0x02}));
}

TEST(Glow, ConnectionsBesideACommandAreWhatTheConsumerKnowsNotATake) {
    // A qualified matrix carrying its connections and a getDirectory in its children.
    ber::Writer w;
    glow::begin_root(w);
    glow::begin_entry(w);
    const std::uint32_t path[] = {1, 2};
    glow::begin_element(w, glow::type::matrix, path, true);
    // write_connection brings its own entry, so only the [5] and the SEQUENCE around it are opened
    // here, and the end_two below closes these two.
    w.begin(ber::context(5));
    w.begin(ber::sequence());
    glow::write_connection(w, 5, 10, glow::Disposition::tally);
    glow::end_two(w);
    glow::begin_children(w);
    glow::begin_entry(w);
    w.begin(ber::application(glow::type::command));
    w.context_integer(0, glow::command::get_directory);
    w.end();
    w.end();
    // Closes the children; the two ends after it close the matrix and its entry.
    glow::end_two(w);
    w.end();
    w.end();
    glow::end_root(w);
    ASSERT_TRUE(w.complete());
    const glow::Decoded d = glow::decode(w.bytes());
    // One request for the whole message: the command counts, and the connection beside it must not
    // yield a request of its own.
    ASSERT_EQ(d.requests.size(), 1u);
    EXPECT_EQ(d.requests[0].kind, glow::Request::Kind::command);
}

// The faults tell the layers apart: ber when a length does not fit its parent, malformed when the
// BER reads but a required part is absent, too_deep when the path has more numbers than the tree
// has levels, here 12.
TEST(Glow, MalformedMessagesAreDroppedWhole) {
    struct Case {
        const char* name;
        Bytes bytes;
        glow::Fault fault;
    } cases[] = {
        {"not a Root", {0x61, 0x00}, glow::Fault::malformed},
        {"empty", {}, glow::Fault::malformed},
        {"a command without its number", {0x60, 0x06, 0x6B, 0x04, 0xA0, 0x02, 0x62, 0x00}, glow::Fault::malformed},
        {"a node without its number", {0x60, 0x06, 0x6B, 0x04, 0xA0, 0x02, 0x63, 0x00}, glow::Fault::malformed},
        {"an inner length beyond its element",
         {0x60, 0x0B, 0x6B, 0x09, 0xA0, 0x07, 0x62, 0x05, 0xA0, 0x7F, 0x02, 0x01, 0x20}, glow::Fault::ber},
        {"a path deeper than the tree",
         {0x60, 0x16, 0x6B, 0x14, 0xA0, 0x12, 0x6A, 0x10, 0xA0, 0x0E, 0x0D, 0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
          12},
         glow::Fault::too_deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glow::Decoded d = glow::decode(c.bytes);
        EXPECT_EQ(d.fault, c.fault);
        // A message with a fault hands over no requests, so a caller cannot act on a part of it.
        EXPECT_TRUE(d.requests.empty());
    }
}
