// One client's conversation with the router control protocol's state
// machine, over a fake view of the frame: what each request is answered
// with, byte for byte where the layout matters, and what reaches the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "net/swp08/swp08_codec.h"
#include "net/swp08/swp08_messages.h"
#include "net/swp08/swp08_session.h"

namespace {

using swp08::Bytes;
using swp08::Event;
using swp08::Holder;
using swp08::Protection;

// Holds routes, labels and protects by index from 0, while the label text counts from 1: index 0
// is "SRC1". An accepted take is recorded in takes and leaves routes as it was, like a frame that
// has queued a take but not yet reported it. That lets a test tell a request from a confirmed
// route.
struct FakeRouter : swp08::Router {
    int routes[256] = {};
    // Eight characters and the terminator; "SRC%-5d" fills exactly eight, as "SRC17   " does.
    char source_labels[256][9] = {};
    char destination_labels[256][9] = {};
    Protection protects[256] = {};
    bool inhibited = false;
    std::vector<std::pair<int, int>> takes;

    FakeRouter() {
        for (int k = 0; k < 256; ++k) {
            std::snprintf(source_labels[k], 9, "SRC%-5d", k + 1);
            std::snprintf(destination_labels[k], 9, "DST%-5d", k + 1);
        }
    }
    // The index is used as it comes, so the session has to keep it within 0 to 255 before it
    // calls.
    int routed_source(int d) const override { return routes[d]; }
    const char* source_name(int s) const override { return source_labels[s]; }
    const char* destination_name(int d) const override { return destination_labels[d]; }
    Protection protection(int d) const override { return protects[d]; }
    // Fails, with the entry unchanged, when another device holds the destination. A free one or
    // one this client already holds takes the new device number.
    bool protect(int d, int device) override {
        if (protects[d].holder == Holder::another) return false;
        protects[d] = {Holder::this_client, device};
        return true;
    }
    // Releasing a destination that nobody holds succeeds too; a protect of another device stays in
    // place.
    bool unprotect(int d) override {
        if (protects[d].holder == Holder::another) return false;
        protects[d] = {};
        return true;
    }
    // A protect held by this client does not stop its own take. The source number is not checked
    // here, so a refusal of a source that does not exist has to come from the session.
    bool take(int d, int s) override {
        if (inhibited || protects[d].holder == Holder::another) return false;
        takes.emplace_back(d, s);
        return true;
    }
};

// What the session wrote, split into acknowledgements and messages.
struct Reply : swp08::FrameSink {
    std::vector<Bytes> messages;  // ACK and NAK as {0x06} and {0x15}
    // The message is a view into the reader's data, so its bytes are copied into the list.
    // Acknowledgements go into the same list, which lets a test check their order against the
    // replies.
    void on_frame_event(Event event, std::span<const std::uint8_t> message) override {
        if (event == Event::message) messages.emplace_back(message.begin(), message.end());
        if (event == Event::ack) messages.push_back({swp08::ACK});
        if (event == Event::nak) messages.push_back({swp08::NAK});
    }
};

const Bytes kAck{swp08::ACK};

// The session lives for the whole test, so what it remembers carries over from one ask() to the
// next: its counters, the last frame sent, and whether the client used the extended form. The
// router and the salvo groups are handed in with each call instead of being kept by the session.
class Swp08Session : public ::testing::Test {
protected:
    FakeRouter router;
    swp08::SalvoGroups salvos;
    swp08::Session session;

    // Wraps the message in the protocol's packaging; tests of broken, partial or joined frames,
    // and of bare ACK and NAK, go through feed() with raw bytes.
    std::vector<Bytes> ask(const Bytes& message) { return feed(swp08::frame(message)); }
    std::vector<Bytes> feed(const Bytes& wire) {
        Bytes out;
        session.receive(wire, router, salvos, out);
        return split(out);
    }
    // Each call starts a new reader, so the output must hold whole frames. The reader takes off
    // the packaging and undoes doubled DLE bytes, which is why the expected messages are written
    // without either.
    static std::vector<Bytes> split(const Bytes& out) {
        swp08::FrameReader reader;
        Reply r;
        reader.feed(out, r);
        return r.messages;
    }
};

}  // namespace

TEST_F(Swp08Session, ImplementationListsTheCommandsSentThenReceived) {
    auto reply = ask({0x61});
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0], kAck);
    const Bytes& m = reply[1];
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0], 0x62);
    // Two counts come before the two lists, so the received commands start at 3 + sent and the
    // whole message must be 3 + sent + received long.
    const std::size_t sent = m[1], received = m[2];
    ASSERT_EQ(m.size(), 3 + sent + received);
    Bytes sent_list(m.begin() + 3, m.begin() + 3 + sent), received_list(m.begin() + 3 + sent, m.end());
    // Presence is tested, not order or completeness, so a further command in the list does not
    // fail the test.
    for (std::uint8_t c : {0x03, 0x04, 0x0B, 0x14, 0x17, 0x62, 0x6A, 0x6B, 0x7A, 0x7B, 0x7D, 0x83, 0x84, 0x97}) {
        EXPECT_NE(std::count(sent_list.begin(), sent_list.end(), c), 0) << std::hex << int(c);
    }
    for (std::uint8_t c : {0x01, 0x02, 0x0A, 0x0C, 0x0E, 0x13, 0x15, 0x61, 0x64, 0x66, 0x78, 0x79, 0x7C, 0x81, 0x82,
                           0x95, 0xE4, 0xE6}) {
        EXPECT_NE(std::count(received_list.begin(), received_list.end(), c), 0) << std::hex << int(c);
    }
    EXPECT_LE(m.size(), 128u);
}

TEST_F(Swp08Session, InterrogateAnswersTheConfirmedRoute) {
    router.routes[1] = 153;
    router.routes[300 % 256] = 7;
    // A source above 127 is split like a destination, with its multiple of 128 in the low bits of
    // the multiplier: 153 = 1 * 128 + 25 gives 0x01 there and 0x19 as the source byte.
    EXPECT_EQ(ask({0x01, 0x00, 0x00, 0x01}), (std::vector<Bytes>{kAck, {0x03, 0x00, 0x01, 0x01, 0x19}}));
    // Destination 200: 200 DIV 128 in bits 4-6 of the multiplier.
    router.routes[200] = 5;
    EXPECT_EQ(ask({0x01, 0x00, 0x10, 200 - 128}), (std::vector<Bytes>{kAck, {0x03, 0x00, 0x10, 72, 0x05}}));
    // The extended form adds 0x80 to the command, gives matrix and level a byte each, and sends
    // destination and source as words, so 200 needs no multiplier.
    EXPECT_EQ(ask({0x81, 0x00, 0x00, 0x00, 200}),
              (std::vector<Bytes>{kAck, {0x83, 0x00, 0x00, 0x00, 200, 0x00, 0x05}}));
}

TEST_F(Swp08Session, ConnectBecomesATakeAndOnlyTheFrameReportsIt) {
    // Multiplier 0x01 adds 128 to the source: 128 + 0x10 = 144 onto destination 5. The
    // acknowledgement is the whole answer, because an accepted take is not yet a route.
    EXPECT_EQ(ask({0x02, 0x00, 0x01, 0x05, 0x10}), (std::vector<Bytes>{kAck}));
    EXPECT_EQ(ask({0x82, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x80}), (std::vector<Bytes>{kAck}));
    EXPECT_EQ(router.takes, (std::vector<std::pair<int, int>>{{5, 128 + 0x10}, {255, 128}}));
    // The route is still the old one, so a "connected" message at this point would have been
    // false.
    EXPECT_EQ(router.routes[5], 0);
    EXPECT_EQ(session.counters().takes, 2u);

    Bytes out;
    // The report follows the form of the client's latest request, which was 0x82, so it goes out
    // as 0x84 and not 0x04.
    session.send_connected(5, 144, out);  // the client used the extended form
    EXPECT_EQ(split(out), (std::vector<Bytes>{{0x84, 0x00, 0x00, 0x00, 5, 0x00, 144}}));
    // A session that has heard nothing yet reports in the standard form: 200 becomes multiplier
    // 0x10 and 72.
    swp08::Session standard;
    out.clear();
    standard.send_connected(200, 5, out);
    EXPECT_EQ(split(out), (std::vector<Bytes>{{0x04, 0x00, 0x10, 72, 5}}));
}

TEST_F(Swp08Session, RefusedConnectIsAnsweredWithTheActualRoute) {
    router.routes[3] = 9;
    router.inhibited = true;
    // The answer carries the route in force, source 9, and not the requested source 4, so the
    // client can correct its display.
    EXPECT_EQ(ask({0x02, 0x00, 0x00, 0x03, 0x04}), (std::vector<Bytes>{kAck, {0x03, 0x00, 0x00, 0x03, 0x09}}));
    router.inhibited = false;
    router.protects[3] = {Holder::another, 4};
    EXPECT_EQ(ask({0x82, 0x00, 0x00, 0x00, 0x03, 0x00, 0x04}),
              (std::vector<Bytes>{kAck, {0x83, 0x00, 0x00, 0x00, 0x03, 0x00, 0x09}}));
    // A source the frame does not have.
    router.protects[3] = {};
    // The source word 0x01, 0x00 is 256, one past the last index. The fake router would accept it
    // at this point, with the protect cleared and no inhibit, so the refusal and the empty list of
    // takes are the session's own doing.
    EXPECT_EQ(ask({0x82, 0x00, 0x00, 0x00, 0x03, 0x01, 0x00}),
              (std::vector<Bytes>{kAck, {0x83, 0x00, 0x00, 0x00, 0x03, 0x00, 0x09}}));
    EXPECT_TRUE(router.takes.empty());
    EXPECT_EQ(session.counters().refused, 3u);
}

TEST_F(Swp08Session, TallyDumpInWords) {
    // Every destination gets a different source, so a word shifted or swapped anywhere in the dump
    // fails the comparison.
    for (int d = 0; d < 256; ++d) router.routes[d] = 255 - d;
    auto reply = ask({0x15, 0x00});
    // The acknowledgement and 256 / 64 = 4 messages.
    ASSERT_EQ(reply.size(), 5u);
    EXPECT_EQ(reply[0], kAck);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const Bytes& m = reply[1 + k];
        ASSERT_EQ(m.size(), 5u + 128u);
        EXPECT_EQ(m[0], 0x17);
        EXPECT_EQ(m[1], 0x00);
        EXPECT_EQ(m[2], 64);
        EXPECT_EQ(m[3] * 256 + m[4], 64 * k);
        for (int t = 0; t < 64; ++t) EXPECT_EQ(m[5 + 2 * t] * 256 + m[6 + 2 * t], 255 - (64 * k + t));
    }
    // The extended dump carries 32 destinations a message, so there are 256 / 32 = 8 after the
    // acknowledgement. The last starts at 224, whose source is 255 - 224 = 31, and its header is a
    // byte longer because matrix and level are separate.
    auto extended = ask({0x95, 0x00, 0x00});
    ASSERT_EQ(extended.size(), 9u);
    const Bytes& last = extended[8];
    EXPECT_EQ(Bytes(last.begin(), last.begin() + 6), (Bytes{0x97, 0x00, 0x00, 32, 0x00, 224}));
    EXPECT_EQ(last.size(), 6u + 64u);
    EXPECT_EQ(last[6] * 256 + last[7], 255 - 224);
}

TEST_F(Swp08Session, NamesInTheLengthAskedFor) {
    // Seven characters and the terminator are copied, with an escape character among them. A
    // client must receive '?' for the control character and a blank in place of the missing
    // eighth: "CAM?[2J ".
    std::memcpy(router.source_labels[17], "CAM\x1b[2J", 8);
    auto reply = ask({0x64, 0x00, 0x01});
    ASSERT_EQ(reply.size(), 17u);
    // Names go out 16 to a message, so the second message starts at index 16 and the altered
    // label, index 17, is its second name.
    const Bytes& second = reply[2];
    ASSERT_EQ(second.size(), 6u + 16 * 8);
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 6), (Bytes{0x6A, 0x00, 0x01, 0x00, 16, 16}));
    EXPECT_EQ(std::string(second.begin() + 6, second.begin() + 14), "SRC17   ");
    EXPECT_EQ(std::string(second.begin() + 14, second.begin() + 22), "CAM?[2J ");

    struct Case {
        Bytes request;
        Bytes header;
        std::size_t messages;
        std::string first_name;
    };
    // The length code picks the width: 0 is 4 characters, 1 is 8, 2 is 12 and 4 is 32. Longer
    // names mean fewer to a message, hence 256 names at 10 each take 26 messages, the last with 6.
    // The unknown code 9 is answered as code 1, and the reply header says so. A label of 8
    // characters is cut to 4 or padded with blanks to 12 or 32.
    const Case cases[] = {
        {{0x64, 0x00, 0x00}, {0x6A, 0x00, 0x00, 0x00, 0x00, 16}, 16, "SRC1"},
        {{0x64, 0x00, 0x02}, {0x6A, 0x00, 0x02, 0x00, 0x00, 10}, 26, "SRC1        "},
        {{0x64, 0x00, 0x09}, {0x6A, 0x00, 0x01, 0x00, 0x00, 16}, 16, "SRC1    "},
        {{0x66, 0x00, 0x01}, {0x6B, 0x00, 0x01, 0x00, 0x00, 16}, 16, "DST1    "},
        {{0xE4, 0x00, 0x00, 0x01}, {0xEA, 0x00, 0x00, 0x01, 0x00, 0x00, 16}, 16, "SRC1    "},
        {{0xE6, 0x00, 0x04}, {0xEB, 0x00, 0x04, 0x00, 0x00, 4}, 64, std::string("DST1") + std::string(28, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.request));
        auto r = ask(c.request);
        ASSERT_EQ(r.size(), 1 + c.messages);
        const Bytes& m = r[1];
        EXPECT_EQ(Bytes(m.begin(), m.begin() + c.header.size()), c.header);
        EXPECT_EQ(std::string(m.begin() + c.header.size(), m.begin() + c.header.size() + c.first_name.size()),
                  c.first_name);
        EXPECT_LE(r.back().size(), 255u);
    }
}

TEST_F(Swp08Session, ProtectOnTheSharedLockTable) {
    // Granted: the change reaches the clients through the lock table.
    EXPECT_EQ(ask({0x0C, 0x00, 0x00, 0x07, 0x03}), (std::vector<Bytes>{kAck}));
    EXPECT_EQ(router.protects[7].holder, Holder::this_client);
    EXPECT_EQ(router.protects[7].device, 3);
    // The reply gives the state before the multiplier: 1 for protected, then destination 7 and
    // device 3.
    EXPECT_EQ(ask({0x0A, 0x00, 0x00, 0x07}), (std::vector<Bytes>{kAck, {0x0B, 0x00, 0x01, 0x00, 0x07, 0x03}}));
    EXPECT_EQ(ask({0x0E, 0x00, 0x00, 0x07, 0x03}), (std::vector<Bytes>{kAck}));
    EXPECT_EQ(router.protects[7].holder, Holder::nobody);

    // Held by another device: refused, answered with the protect as it is.
    router.protects[200] = {Holder::another, 130};
    // Destination and device are both over 127, so both halves of the multiplier are used: 200 =
    // 128 + 72 and 130 = 128 + 2 give 0x11, 72, 2. State 1 is also what the client's own protect
    // showed, so the device number is what tells holders apart.
    EXPECT_EQ(ask({0x0C, 0x00, 0x10, 72, 0x03}), (std::vector<Bytes>{kAck, {0x0B, 0x00, 0x01, 0x11, 72, 2}}));
    EXPECT_EQ(ask({0x8E, 0x00, 0x00, 0x00, 200, 0x00, 0x03}),
              (std::vector<Bytes>{kAck, {0x8B, 0x00, 0x00, 0x01, 0x00, 200, 0x00, 130}}));
    EXPECT_EQ(router.protects[200].holder, Holder::another);

    Bytes out;
    // The state comes from the argument, not from the router, whose entry 9 is untouched. A held
    // destination is reported as 0x8D and a freed one as 0x8F, both extended because the last
    // request was 0x8E.
    session.send_protect_change(9, {Holder::another, 1}, out);
    session.send_protect_change(9, {}, out);
    EXPECT_EQ(split(out), (std::vector<Bytes>{{0x8D, 0x00, 0x00, 0x01, 0x00, 9, 0x00, 1},
                                              {0x8F, 0x00, 0x00, 0x00, 0x00, 9, 0x00, 0}}));
}

// The layout of the public protocol documents: matrix/level (extended:
// matrix, level), the count, the first destination as a word, then a word
// per destination: the protect state in bits 12-14, the device in bits 0-9.
TEST_F(Swp08Session, ProtectDumpFromTheDestinationAsked) {
    router.protects[228] = {Holder::this_client, 0};
    router.protects[250] = {Holder::another, 5};    // 0x1005: a DLE on the wire, doubled there
    router.protects[255] = {Holder::another, 700};  // 0x12BC: the device's two high bits in the first byte
    // Multiplier 0x10 and 100 make 128 + 100 = 228, so 256 - 228 = 28 words follow, in one
    // message.
    auto reply = ask({0x13, 0x00, 0x10, 100});      // from destination 228
    ASSERT_EQ(reply.size(), 2u);
    const Bytes& m = reply[1];
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 5), (Bytes{0x14, 0x00, 28, 0x00, 228}));
    ASSERT_EQ(m.size(), 5u + 28 * 2);
    // Finds a destination's word behind the 5-byte header; it holds for this dump only, which
    // starts at 228: destination 250 is at 5 + 22 * 2 = 49.
    auto word_of = [&](int destination) {
        const std::size_t at = 5 + static_cast<std::size_t>(destination - 228) * 2;
        return Bytes(m.begin() + static_cast<std::ptrdiff_t>(at), m.begin() + static_cast<std::ptrdiff_t>(at) + 2);
    };
    // Device 0 is a valid holder. The state bit alone separates this word from the 0x0000 of a
    // free destination.
    EXPECT_EQ(word_of(228), (Bytes{0x10, 0x00}));
    EXPECT_EQ(word_of(229), (Bytes{0x00, 0x00}));
    EXPECT_EQ(word_of(250), (Bytes{0x10, 0x05}));
    EXPECT_EQ(word_of(255), (Bytes{0x12, 0xBC}));

    // Extended, from 0: eight messages of 32, the first destination a word after matrix and level.
    auto extended = ask({0x93, 0x00, 0x00, 0x00, 0x00});
    ASSERT_EQ(extended.size(), 1u + 8u);
    EXPECT_EQ(Bytes(extended[1].begin(), extended[1].begin() + 6), (Bytes{0x94, 0x00, 0x00, 32, 0x00, 0x00}));
    EXPECT_EQ(extended[1].size(), 6u + 32 * 2);
    const Bytes& last = extended[8];
    EXPECT_EQ(Bytes(last.begin(), last.begin() + 6), (Bytes{0x94, 0x00, 0x00, 32, 0x00, 224}));
    // The last message covers 224 to 255, so its final two bytes belong to destination 255.
    EXPECT_EQ(Bytes(last.end() - 2, last.end()), (Bytes{0x12, 0xBC}));
}

TEST_F(Swp08Session, GroupSalvoStoredThenSetInOrder) {
    // The request names multiplier, destination, source and then the group, here 5. Storing is
    // answered by an echo under 0x7A, and no take is made until the group is set.
    EXPECT_EQ(ask({0x78, 0x00, 0x00, 0x04, 0x01, 0x05}),
              (std::vector<Bytes>{kAck, {0x7A, 0x00, 0x00, 0x04, 0x01, 0x05}}));
    EXPECT_EQ(ask({0x78, 0x00, 0x10, 0x02, 0x02, 0x05}),
              (std::vector<Bytes>{kAck, {0x7A, 0x00, 0x10, 0x02, 0x02, 0x05}}));
    // The same destination again replaces its source, in its place.
    ask({0x78, 0x00, 0x00, 0x04, 0x03, 0x05});
    // The byte after the group is the index asked for, and the last byte tells the client whether
    // to go on: 0 means more follow, 1 means this is the last, 2 means nothing is stored there.
    // The replaced source 3 is still at index 0, ahead of destination 130.
    EXPECT_EQ(ask({0x7C, 0x05, 0x00}), (std::vector<Bytes>{kAck, {0x7D, 0x00, 0x00, 0x04, 0x03, 0x05, 0x00, 0x00}}));
    EXPECT_EQ(ask({0x7C, 0x05, 0x01}), (std::vector<Bytes>{kAck, {0x7D, 0x00, 0x10, 0x02, 0x02, 0x05, 0x01, 0x01}}));
    EXPECT_EQ(ask({0x7C, 0x05, 0x02}).back()[7], 0x02);
    EXPECT_TRUE(router.takes.empty());

    // Setting a group makes its takes in stored order and uses the group up, so the same request
    // again finds it empty and is answered with 2.
    EXPECT_EQ(ask({0x79, 0x00, 0x05}), (std::vector<Bytes>{kAck, {0x7B, 0x00, 0x05}}));
    EXPECT_EQ(router.takes, (std::vector<std::pair<int, int>>{{4, 3}, {130, 2}}));
    EXPECT_EQ(ask({0x79, 0x00, 0x05}), (std::vector<Bytes>{kAck, {0x7B, 0x02, 0x05}}));

    ask({0x78, 0x00, 0x00, 0x09, 0x01, 0x06});
    // With 1 in place of 0 the group is cleared instead: the answer is 1 and the count of takes
    // stays at 2.
    EXPECT_EQ(ask({0x79, 0x01, 0x06}), (std::vector<Bytes>{kAck, {0x7B, 0x01, 0x06}}));
    EXPECT_EQ(router.takes.size(), 2u);
}

// "Set" only when some take was queued; every refused crosspoint is answered
// with the route its destination really has.
TEST_F(Swp08Session, GroupSalvoGoAnswersEachRefusedCrosspointWithItsRoute) {
    router.routes[130] = 17;
    router.protects[130] = {Holder::another, 1};
    ask({0x78, 0x00, 0x00, 0x04, 0x03, 0x05});  // 4 <- 3
    ask({0x78, 0x00, 0x10, 0x02, 0x02, 0x05});  // 130 <- 2, protected by another
    // One of two takes was accepted, so the group still counts as set. The result comes first,
    // then the tally for destination 130 with its present source 17 instead of the requested 2.
    EXPECT_EQ(ask({0x79, 0x00, 0x05}), (std::vector<Bytes>{kAck, {0x7B, 0x00, 0x05}, {0x03, 0x00, 0x10, 0x02, 17}}));
    EXPECT_EQ(router.takes, (std::vector<std::pair<int, int>>{{4, 3}}));

    // Nothing queued: nothing was set, and each crosspoint says why by its route.
    router.routes[4] = 9;
    router.inhibited = true;
    ask({0x78, 0x00, 0x00, 0x04, 0x03, 0x06});
    ask({0x78, 0x00, 0x10, 0x02, 0x02, 0x06});
    EXPECT_EQ(ask({0x79, 0x00, 0x06}), (std::vector<Bytes>{kAck,
                                                           {0x7B, 0x02, 0x06},
                                                           {0x03, 0x00, 0x00, 0x04, 9},
                                                           {0x03, 0x00, 0x10, 0x02, 17}}));
    EXPECT_EQ(router.takes.size(), 1u);
    // One refusal from the first group and two from the second.
    EXPECT_EQ(session.counters().refused, 3u);
}

TEST_F(Swp08Session, OtherMatricesLevelsAndCommands) {
    // Matrix 1 level 1, as the document's examples address it: ACK alone.
    EXPECT_EQ(ask({0x01, 0x11, 0x00, 0x01}), (std::vector<Bytes>{kAck}));
    // Matrix 0 but level 3: in the extended form the level has its own byte, and it is checked as
    // well as the matrix.
    EXPECT_EQ(ask({0x82, 0x00, 0x03, 0x00, 0x01, 0x00, 0x01}), (std::vector<Bytes>{kAck}));
    EXPECT_EQ(ask({0x15, 0x01}), (std::vector<Bytes>{kAck}));
    EXPECT_EQ(session.counters().other_matrix, 3u);
    EXPECT_TRUE(router.takes.empty());

    // Unlike a request for another matrix, an unserved command gets a reply after the ACK: 0x63
    // with the command byte in it.
    EXPECT_EQ(ask({0x08}), (std::vector<Bytes>{kAck, {0x63, 0x08}}));
    EXPECT_EQ(ask({0xF9, 0x00, 0x01}), (std::vector<Bytes>{kAck, {0x63, 0xF9}}));
    EXPECT_EQ(session.counters().not_served, 2u);

    // The packaging is right, so it is acknowledged, but a connect without destination and source
    // cannot be carried out and is merely counted.
    EXPECT_EQ(ask({0x02, 0x00, 0x00}), (std::vector<Bytes>{kAck}));
    EXPECT_EQ(session.counters().malformed, 1u);
}

TEST_F(Swp08Session, BadPackagingGetsNakAndNothingElse) {
    Bytes wire = swp08::frame(Bytes{0x02, 0x00, 0x00, 0x01, 0x01});
    // The checksum is the byte ahead of the two that close the frame. Inverting it leaves the
    // length right, so the checksum alone is at fault.
    wire[wire.size() - 3] ^= 0xFF;
    EXPECT_EQ(feed(wire), (std::vector<Bytes>{{swp08::NAK}}));
    EXPECT_TRUE(router.takes.empty());
    EXPECT_EQ(session.counters().naks_sent, 1u);
    EXPECT_EQ(session.counters().frames, 0u);
}

// Three requests arrive in one read. The connects produce an ACK and nothing more, so the one
// tally must stand directly after the second ACK.
TEST_F(Swp08Session, EveryFrameOfOneReadIsAcknowledgedOnceBeforeItsReply) {
    router.routes[2] = 4;
    Bytes wire;
    swp08::append_frame(wire, Bytes{0x02, 0x00, 0x00, 0x01, 0x01});
    swp08::append_frame(wire, Bytes{0x01, 0x00, 0x00, 0x02});
    swp08::append_frame(wire, Bytes{0x02, 0x00, 0x00, 0x03, 0x01});
    EXPECT_EQ(feed(wire), (std::vector<Bytes>{kAck, kAck, {0x03, 0x00, 0x00, 0x02, 0x04}, kAck}));
    EXPECT_EQ(router.takes, (std::vector<std::pair<int, int>>{{1, 1}, {3, 1}}));
}

TEST_F(Swp08Session, NakFromTheClientResendsTheLastFrameFiveTimesAtMost) {
    router.routes[2] = 4;
    ask({0x01, 0x00, 0x00, 0x02});
    const std::vector<Bytes> again{{0x03, 0x00, 0x00, 0x02, 0x04}};
    // DLE NAK asks for the last frame again. What comes back is the tally without the earlier ACK,
    // so the client does not see its request acknowledged twice.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(feed({0x10, 0x15}), again);
    // The sixth NAK is counted as received but gets no answer, which ends the exchange with a
    // client that keeps refusing.
    EXPECT_TRUE(feed({0x10, 0x15}).empty());
    EXPECT_EQ(session.counters().resent, 5u);
    EXPECT_EQ(session.counters().naks_received, 6u);
}

// A NAK counts against the last frame only until the client acknowledges it:
// pairs of ACK and NAK resend nothing, however many come.
TEST_F(Swp08Session, NaksAfterTheLastFrameWasAcknowledgedResendNothing) {
    router.routes[2] = 4;
    ask({0x01, 0x00, 0x00, 0x02});
    Bytes pairs;
    for (int k = 0; k < 1000; ++k) pairs.insert(pairs.end(), {0x10, 0x06, 0x10, 0x15});
    EXPECT_TRUE(feed(pairs).empty());
    EXPECT_EQ(session.counters().resent, 0u);
    EXPECT_EQ(session.counters().acks_received, 1000u);

    // A new frame may be asked for again, up to the limit, until it too is acknowledged.
    ask({0x01, 0x00, 0x00, 0x02});
    const std::vector<Bytes> again{{0x03, 0x00, 0x00, 0x02, 0x04}};
    EXPECT_EQ(feed({0x10, 0x15}), again);
    // The three marks are handled in order within one read: the first NAK resends, the ACK settles
    // the frame, and the second NAK finds nothing to resend. With the single NAK before it that
    // makes two.
    EXPECT_EQ(feed({0x10, 0x15, 0x10, 0x06, 0x10, 0x15}), again) << "the NAK before the ACK";
    EXPECT_EQ(session.counters().resent, 2u);
}

// Which frame a client is in the middle of: a number that moves with every frame, 0 between them.
TEST_F(Swp08Session, AFrameBegunAndNotEndedIsUnfinished) {
    EXPECT_EQ(session.unfinished_frame(), 0u);
    const Bytes whole = swp08::frame(Bytes{0x01, 0x00, 0x00, 0x02});
    // The frame is cut after three bytes and again before its last byte, so the number must
    // survive several reads and drop to 0 exactly when the closing byte arrives.
    feed(Bytes(whole.begin(), whole.begin() + 3));
    const std::uint64_t first = session.unfinished_frame();
    EXPECT_NE(first, 0u);
    feed(Bytes(whole.begin() + 3, whole.end() - 1));
    EXPECT_EQ(session.unfinished_frame(), first) << "the same frame, still open";
    feed(Bytes(whole.end() - 1, whole.end()));
    EXPECT_EQ(session.unfinished_frame(), 0u);
    feed(Bytes(whole.begin(), whole.begin() + 2));
    EXPECT_NE(session.unfinished_frame(), 0u);
    // A different number for the next frame lets a caller tell one frame that is stuck from a
    // series of frames each caught halfway.
    EXPECT_NE(session.unfinished_frame(), first);
}
