// The Telnet client of RFC 2217 device servers, on byte examples written
// out by hand: what is data, what is the server's, and what is owed back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "serial/telnet.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The space goes in only once something is written, so the text has no leading or trailing blank
// and can be compared whole. The byte 0x4B gives "4b": high half 4, low half 11.
std::string hex(const std::uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (!out.empty()) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}
std::string hex(const std::string& bytes) {
    return hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Data in hex, a line error as !status where it came in the stream.
std::string decode_reads(TelnetClient& client, const std::vector<Bytes>& reads) {
    std::string out;
    // A space joins the pieces just as hex() joins bytes, so the result is the same however the
    // client cuts its data into callbacks. Only the order of the bytes and errors counts.
    auto add = [&out](const std::string& piece) {
        if (piece.empty()) return;
        if (!out.empty()) out += ' ';
        out += piece;
    };
    // One client takes the reads in order, so a command begun in one read is finished in the next.
    // Both callbacks append to the same string, which keeps a line error in its place among the
    // data.
    for (const Bytes& read : reads)
        client.decode(
            read.data(), read.size(), [&](const std::uint8_t* data, std::size_t n) { add(hex(data, n)); },
            [&](std::uint8_t status) { add("!" + hex(&status, 1)); });
    return out;
}

// A client that has sent its offers and had them taken, owing nothing.
TelnetClient accepted_client() {
    TelnetClient client;
    client.start();
    // DO 2C, DO 00, WILL 00, DO 03 and WILL 03, one agreement for each of the five offers that
    // start() queues.
    const Bytes agreed = {0xFF, 0xFD, 0x2C, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x03};
    decode_reads(client, {agreed});
    // Besides the offers, the output now holds the line settings, which agreeing to option 2C
    // brings out. Both are dropped so that a test sees only what its own steps add.
    client.output().clear();
    return client;
}

struct DecodeCase {
    const char* name;
    std::vector<Bytes> reads;  // as the connection handed them over
    std::string data;          // what reaches the line
};

}  // namespace

TEST(TelnetClient, DataComesOutWithDoubledFFUndoneAndEveryCommandTakenOut) {
    // In the line state cases 0x6A is the server's form of command 0x0A, which is 100 higher. The
    // status 0x65 is 0x61 with bit 2 added, so only 04 is reported, while 0x61 alone reports
    // nothing.
    const DecodeCase cases[] = {
        {"plain data", {{0x41, 0x0D, 0x00, 0x7F}}, "41 0d 00 7f"},
        {"a take frame with its terminator doubled", {{0xFE, 0x7F, 0x01, 0x7F, 0x01, 0x7F, 0x01, 0x7C, 0xFF, 0xFF}},
         "fe 7f 01 7f 01 7f 01 7c ff"},
        {"doubled FF split across reads", {{0xFE, 0x01, 0xFF}, {0xFF, 0x02}}, "fe 01 ff 02"},
        {"doubled FF alone in each read", {{0xFF}, {0xFF}, {0xFF}, {0xFF}}, "ff ff"},
        {"two frames back to back", {{0xF4, 0xFF, 0xFF, 0xF4, 0xFF, 0xFF}}, "f4 ff f4 ff"},
        {"subnegotiation inside data", {{0x41, 0xFF, 0xFA, 0x2C, 0x6B, 0x30, 0xFF, 0xF0, 0x42}}, "41 42"},
        {"subnegotiation split at every byte",
         {{0x41}, {0xFF}, {0xFA}, {0x2C}, {0x65}, {0x00}, {0x00}, {0x4B}, {0x00}, {0xFF}, {0xF0}, {0x42}},
         "41 42"},
        {"subnegotiation holding a doubled FF", {{0x41, 0xFF, 0xFA, 0x2C, 0x65, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xF0},
                                                 {0xFF, 0xFF, 0x42}},
         "41 ff 42"},
        {"subnegotiation longer than any answer", {{0xFF, 0xFA, 0x2C}, Bytes(100, 0x55), {0xFF, 0xF0, 0x43}}, "43"},
        {"subnegotiation broken off by a command", {{0x41, 0xFF, 0xFA, 0x2C, 0x6A, 0xFF, 0xF1, 0x42}}, "41 42"},
        {"no-operation and go-ahead", {{0x41, 0xFF, 0xF1, 0x42, 0xFF, 0xF9, 0x43}}, "41 42 43"},
        {"negotiation inside data", {{0x41, 0xFF, 0xFB, 0x01, 0x42}}, "41 42"},
        {"negotiation split from its option", {{0x41, 0xFF, 0xFD}, {0x18, 0x42}}, "41 42"},
        {"line errors where they came", {{0x41, 0xFF, 0xFA, 0x2C, 0x6A, 0x65, 0xFF, 0xF0, 0x42}}, "41 !04 42"},
        {"line state without an error", {{0x41, 0xFF, 0xFA, 0x2C, 0x6A, 0x61, 0xFF, 0xF0, 0x42}}, "41 42"},
        {"modem state is not the line's", {{0xFF, 0xFA, 0x2C, 0x6B, 0x1E, 0xFF, 0xF0, 0x44}}, "44"},
        {"another option's subnegotiation", {{0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0, 0x44}}, "44"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The decoder remembers an unfinished command between reads, so each case gets a fresh
        // client and cannot be changed by the bytes of the one before.
        TelnetClient client = accepted_client();
        EXPECT_EQ(decode_reads(client, c.reads), c.data);
    }
}

TEST(TelnetClient, OffersComPortControlBinaryAndNoGoAheads) {
    TelnetClient client;
    client.start();
    // FB is WILL and FD is DO: option 2C is offered for the client's side only, while 00 and 03
    // are settled separately for each direction and so appear twice.
    EXPECT_EQ(hex(client.output()), "ff fb 2c ff fb 00 ff fb 03 ff fd 00 ff fd 03");
    EXPECT_EQ(client.com_port(), TelnetClient::ComPort::asked);
}

TEST(TelnetClient, ServerTakingTheOptionGetsTheLineSettingsAtOnce) {
    TelnetClient client;
    client.start();
    // The format is given while the option is still unanswered. The client has to keep it, because
    // these values are expected only after the server's DO 2C.
    client.set_format({9600, 7, 2, 'E'});
    client.output().clear();
    // What ser2net sends on a new connection: its own offers, among them ECHO, which is declined.
    decode_reads(client, {{0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE, 0x01, 0xFF, 0xFD, 0x00,
                           0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C}});
    EXPECT_EQ(client.com_port(), TelnetClient::ComPort::accepted);
    // The server's commands for options 00 and 03 agree to offers already made, and its DONT 01
    // asks for nothing new, so none of them is answered. Only WILL 01 is declined, and the closing
    // DO 2C releases the settings. The rate goes out in four bytes, highest first: 9600 is 0x2580,
    // hence 00 00 25 80.
    EXPECT_EQ(hex(client.output()),
              "ff fe 01 "                         // DONT ECHO
              "ff fa 2c 01 00 00 25 80 ff f0 "    // SET-BAUDRATE 9600
              "ff fa 2c 02 07 ff f0 "             // SET-DATASIZE 7
              "ff fa 2c 03 03 ff f0 "             // SET-PARITY even
              "ff fa 2c 04 02 ff f0 "             // SET-STOPSIZE 2
              "ff fa 2c 05 01 ff f0 "             // SET-CONTROL no flow control
              "ff fa 2c 05 08 ff f0 "             // DTR on
              "ff fa 2c 05 0b ff f0 "             // RTS on
              "ff fa 2c 0a 1e ff f0 "             // report line errors
              "ff fa 2c 0b 00 ff f0");            // and no modem lines
    client.output().clear();

    // Its answers to them change nothing and owe nothing.
    decode_reads(client, {{0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x66, 0x07,
                           0xFF, 0xF0}});
    EXPECT_EQ(client.output(), "");

    // With the option accepted, a new format is queued at once: 19200 is 0x4B00, and odd parity is
    // 02 where even was 03.
    client.set_format({19200, 8, 1, 'O'});
    // A search, not a comparison: the four settings must stand together in this order, but other
    // output around them is allowed.
    EXPECT_NE(hex(client.output()).find("ff fa 2c 01 00 00 4b 00 ff f0 ff fa 2c 02 08 ff f0 ff fa 2c 03 02 ff f0 "
                                        "ff fa 2c 04 01 ff f0"),
              std::string::npos)
        << hex(client.output());
    client.output().clear();
    client.lower_control_lines();
    // 09 drops DTR and 0c drops RTS, undoing the 08 and 0b sent when the option was accepted.
    EXPECT_EQ(hex(client.output()), "ff fa 2c 05 09 ff f0 ff fa 2c 05 0c ff f0");
}

TEST(TelnetClient, FFInsideASettingIsDoubled) {
    TelnetClient client = accepted_client();
    // 0x1FF puts FF in the last byte of the rate. Sent single, it would pair with the FF of the
    // closing FF F0, and the server would read on past the end of the setting.
    client.set_format({0x1FF, 8, 1, 'N'});
    // Eleven bytes take 11 * 3 - 1 = 32 characters, which is just the first setting.
    EXPECT_EQ(hex(client.output()).substr(0, 32), "ff fa 2c 01 00 00 01 ff ff ff f0");
}

TEST(TelnetClient, RefusedOptionSendsNoSettingsAndLeavesTheDataAlone) {
    TelnetClient client;
    client.start();
    client.output().clear();
    EXPECT_EQ(decode_reads(client, {{0x41, 0xFF, 0xFE, 0x2C, 0x42}}), "41 42");
    EXPECT_EQ(client.com_port(), TelnetClient::ComPort::refused);
    EXPECT_EQ(client.output(), "") << "a refusal of what was asked is not answered";
    // After the refusal both calls must queue nothing, since a server without the option has no
    // use for its subnegotiations.
    client.set_format({9600, 8, 1, 'N'});
    client.lower_control_lines();
    EXPECT_EQ(client.output(), "");
}

TEST(TelnetClient, NegotiationAnswersOnlyWhatChanges) {
    TelnetClient client = accepted_client();
    // Asked again for what is agreed: nothing. Asked for what it does not do: refused once per asking.
    decode_reads(client, {{0xFF, 0xFD, 0x2C, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x18, 0xFF, 0xFB, 0x01}});
    // DO 2C and WILL 00 repeat what is in force and get silence; answering them could keep two
    // ends acknowledging each other without end. DO 18 gets WONT 18, and WILL 01 gets DONT 01.
    EXPECT_EQ(hex(client.output()), "ff fc 18 ff fe 01");
    client.output().clear();
    // The server takes the option back: acknowledged, and the line is its own again.
    decode_reads(client, {{0xFF, 0xFE, 0x2C}});
    EXPECT_EQ(hex(client.output()), "ff fc 2c");
    EXPECT_EQ(client.com_port(), TelnetClient::ComPort::refused);
    client.output().clear();
    // Offered again later: taken, and the settings follow.
    decode_reads(client, {{0xFF, 0xFD, 0x2C}});
    EXPECT_EQ(client.com_port(), TelnetClient::ComPort::accepted);
    // WILL 2C has to be said again and comes first, because the client's last word on the option
    // was WONT. In the first negotiation the offer itself had served as that word.
    EXPECT_EQ(hex(client.output()).substr(0, 8), "ff fb 2c");
    EXPECT_NE(hex(client.output()).find("ff fa 2c 01"), std::string::npos);
}

TEST(TelnetClient, QueuedDataHasItsFFDoubledAndTheQueueIsBounded) {
    TelnetClient client = accepted_client();
    EXPECT_TRUE(client.queue_data(0xFE));
    EXPECT_TRUE(client.queue_data(0xFF));
    EXPECT_TRUE(client.queue_data(0x00));
    EXPECT_EQ(hex(client.output()), "fe ff ff 00");
    while (client.output().size() < TelnetClient::kMaxOwed - 1) ASSERT_TRUE(client.queue_data(0x41));
    // One place is left here. FF needs two and is turned down without using it, so the plain byte
    // after it still fits and brings the queue to exactly kMaxOwed.
    EXPECT_FALSE(client.queue_data(0xFF)) << "a doubled FF is queued whole or not at all";
    EXPECT_TRUE(client.queue_data(0x41));
    EXPECT_FALSE(client.queue_data(0x41));
    EXPECT_EQ(client.output().size(), TelnetClient::kMaxOwed);
}

TEST(TelnetClient, NewConnectionForgetsTheOldOne) {
    TelnetClient client = accepted_client();
    decode_reads(client, {{0x41, 0xFF, 0xFA, 0x2C}});  // cut inside a subnegotiation
    // start() has to drop the half-read subnegotiation as well as the agreed options. Otherwise 42
    // 43 would be swallowed as more of its content and never come out as data.
    client.start();
    EXPECT_EQ(client.com_port(), TelnetClient::ComPort::asked);
    EXPECT_EQ(hex(client.output()), "ff fb 2c ff fb 00 ff fb 03 ff fd 00 ff fd 03");
    EXPECT_EQ(decode_reads(client, {{0x42, 0x43}}), "42 43");
}
