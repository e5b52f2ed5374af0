// The frames the senders build, byte for byte, caught before they reach the
// port, and the decoding helpers the receive handlers share.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "serial/wire.h"
#include "support/controller_line.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class WireTest : public ControllerLine {};

void send_characters(FrameSender& frame, const char* text) {
    for (const char* c = text; *c != '\0'; ++c) frame.character(static_cast<std::uint8_t>(*c));
}

struct SentFrame {
    const char* name;
    // Run only inside the test's loop, after the bytes of the previous case have been cleared.
    std::function<void()> send;
    Bytes expected;
};

}  // namespace

TEST_F(WireTest, SendersWriteTheDocumentedBytes) {
    // A paired value goes out as its low seven bits and then bit 7: 200 is 0xC8, sent as 48 01.
    // The check is the sum of the whole values, not of the bytes sent, cut to seven bits, so 0xC8
    // gives 0x48. The address is left out of it: output 18 is 0x12, sent as 01 02, and adds
    // nothing. After the command byte everything stays below 0x80, so 0xFF can only be the
    // terminator.
    const SentFrame cases[] = {
        {"take of input 200 onto output 18",
         [] {
             FrameSender frame;
             frame.begin(wire::take, 18);
             frame.paired(200);
             frame.end();
         },
         {0xFE, 0x01, 0x02, 0x48, 0x01, 0x48, 0xFF}},
        {"salvo label STUDIO 1: characters summed to 0x229, check 0x29",
         [] {
             FrameSender frame;
             frame.begin(wire::salvo_labels);
             send_characters(frame, "STUDIO 1");
             frame.end();
         },
         {0xEC, 0x53, 0x54, 0x55, 0x44, 0x49, 0x4F, 0x20, 0x31, 0x29, 0xFF}},
        {"active masks 0xFF 0x0F 0x3F: sum 0x14D, check 0x4D",
         [] {
             FrameSender frame;
             frame.begin(wire::active_masks);
             frame.paired(0xFF);
             frame.paired(0x0F);
             frame.paired(0x3F);
             frame.end();
         },
         {0xF0, 0x7F, 0x01, 0x0F, 0x00, 0x3F, 0x00, 0x4D, 0xFF}},
        {"inhibit row of output 255: address bytes 0x0F 0x0F",
         [] {
             FrameSender frame;
             frame.begin(wire::inhibit_row, 255);
             // 0x80 has only bit 7 set, so it is sent as 00 01 and its seven-bit check is 0.
             frame.paired(0x80);
             frame.end();
         },
         {0xF8, 0x0F, 0x0F, 0x00, 0x01, 0x00, 0xFF}},
        {"a second frame of the same sender starts its sum afresh",
         [] {
             FrameSender frame;
             frame.begin(wire::salvo_trigger);
             frame.paired(0x7E);
             frame.end();
             // begin() has to clear the sum. Carried over, 0x7E + 0x05 = 0x83 would give the check
             // 0x03.
             frame.begin(wire::salvo_trigger);
             frame.paired(0x05);
             frame.end();
         },
         {0xE7, 0x7E, 0x00, 0x7E, 0xFF, 0xE7, 0x05, 0x00, 0x05, 0xFF}},
        {"poll, map and configuration requests are single bytes",
         [] {
             send_request(wire::poll);
             send_request(wire::map_request);
             send_request(wire::configuration_request);
         },
         {0xF5, 0xF1, 0xF2}},
    };
    for (const SentFrame& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        c.send();
        EXPECT_EQ(sent, c.expected);
    }
}

TEST(WireDecoding, PairsAndAddressBytesUseOnlyTheirDocumentedBits) {
    struct Pair {
        const char* name;
        std::uint8_t first, second, expected;
    };
    // Bit 0 of the second byte becomes bit 7 of the value: 0x48 + 0x80 is 200. In 0x7E that bit is
    // clear, so 0x48 is left as it is.
    const Pair pairs[] = {
        {"200 as sent", 0x48, 0x01, 200},
        {"only bit 0 of the second byte counts", 0x48, 0x7E, 0x48},
        {"0xFF as sent", 0x7F, 0x01, 0xFF},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(wire::paired_value(p.first, p.second), p.expected);
    }

    // The low four bits of each byte are joined, high half first: 0x71 and 0x32 give 1 and 2, and
    // 1 * 16 + 2 is 18.
    const Pair addresses[] = {
        {"output 18", 0x01, 0x02, 18},
        {"output 255", 0x0F, 0x0F, 255},
        {"bits above bit 3 are ignored", 0x71, 0x32, 18},
    };
    for (const Pair& a : addresses) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(wire::address_output(a.first, a.second), a.expected);
    }
}
