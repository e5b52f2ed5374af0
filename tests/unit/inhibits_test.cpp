// The inhibit matrix: toggles on the map's cursor, the bitmapped rows sent
// behind the progress box, and the rows the controller sends back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "platform/test_backend.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"
#include "sim/frames.h"
#include "support/controller_line.h"
#include "support/test_support.h"
#include "ui/screen_kit.h"
#include "xpoint/xpoint.h"
#include "xpoint/xpoint_internal.h"

using platform::screen_text;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The box of the map screen's F7: top left at column 43, row 17; its bar
// is row 18, columns 47 to 73.
constexpr int kBoxX = 43, kBoxY = 17;
constexpr int kBarRow = kBoxY + 1, kBarFirst = kBoxX + 4, kBarLast = kBoxX + 30;
// An empty cell of the bar holds the shade and a filled one the block, so counting blocks measures
// the progress.
constexpr std::uint8_t kFullBlock = 0xDB, kMediumShade = 0xB1;

// Both ends of the bar are included, which makes 73 - 47 + 1 = 27 cells.
int blocks_on_bar(const con::Screen& s) {
    int blocks = 0;
    for (int x = kBarFirst; x <= kBarLast; ++x) blocks += s.at(x, kBarRow).ch == kFullBlock;
    return blocks;
}

// Reads a kept copy of the screen, so a moment in the middle of a send can be examined after the
// send is over.
std::string text_of(const con::Screen& s, int x, int y, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text.push_back(static_cast<char>(s.at(x + i, y).ch));
    return text;
}

// The screen as each frame's terminator left it.
std::vector<con::Screen> screen_after_frame;
// Called for each byte through the fixture's after_byte hook. It stores a full copy of the screen
// per finished frame, so entry n shows the screen once frame n is out.
void keep_screen_at_frame_end(std::uint8_t byte) {
    if (byte == wire::terminator) screen_after_frame.push_back(con::screen());
}

// Splits at each terminator and keeps it as the frame's last byte. A new empty frame is opened
// after every terminator, so the last one is either empty or unfinished and is dropped: 01 FF 02
// gives the single frame 01 FF.
std::vector<Bytes> frames_of(const Bytes& bytes) {
    std::vector<Bytes> frames(1);
    for (std::uint8_t b : bytes) {
        frames.back().push_back(b);
        if (b == wire::terminator) frames.emplace_back();
    }
    frames.pop_back();
    return frames;
}

// An inhibit row as the controller sends it.
Bytes inhibit_frame(std::uint8_t out, const std::uint8_t (&bits)[32], int values = 32) {
    // Fewer than 32 values give a frame with a wrong data count; more than 32 would read past the
    // array.
    return sim::addressed_frame(sim::code::inhibit_row, out, Bytes(bits, bits + values));
}

class Inhibits : public ControllerLine {
protected:
    Inhibits() {
        // The hook is a free function, so its copies live in a namespace-level vector that
        // outlasts each test and has to be emptied here.
        screen_after_frame.clear();
        after_byte = keep_screen_at_frame_end;
    }
};

}  // namespace

// The table is packed 32 bytes per output, lowest input in the lowest bit: byte = out * 32 + in /
// 8, bit = in % 8. For output index 1 and input index 9 that is byte 33, bit 1, value 0x02.
TEST_F(Inhibits, EachInhibitTravelsAsOneBitOfItsOutputsRow) {
    struct Case {
        const char* name;
        int out, in;
        int byte;  // of inhibit_bits
        std::uint8_t value;
    };
    const Case cases[] = {
        {"first crosspoint", 0, 0, 0, 0x01},
        {"last crosspoint", 255, 255, 8191, 0x80},
        {"input 10 of output 2", 1, 9, 33, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves one inhibit set per case, so every other row has to travel as zeros.
        std::memset(model::detail::writable_frame().inhibits, 0, sizeof model::detail::writable_frame().inhibits);
        model::detail::writable_frame().inhibits[c.out][c.in] = 1;
        sent.clear();

        send_inhibits(kBoxX, kBoxY);

        EXPECT_EQ(model::frame().inhibit_bits[c.byte], c.value);
        std::vector<Bytes> frames = frames_of(sent);
        ASSERT_EQ(frames.size(), 256u);
        for (int o = 0; o < 256; ++o) {
            // The output number is split into two nibbles, so 255 travels as 0F 0F and cannot be
            // taken for the terminator 0xFF.
            Bytes expected{0xF8, std::uint8_t(o >> 4), std::uint8_t(o & 0x0F)};
            // Three header bytes, 32 row bytes as 64 halves, and one check byte.
            expected.resize(3 + 64 + 1, 0x00);
            if (o == c.out) {
                const int pair = 3 + 2 * (c.in / 8);
                // A row byte travels as its low seven bits and then its top bit, which keeps data
                // below 0xFF: 0x80 becomes 00 01.
                expected[pair] = c.value & 0x7F;
                expected[pair + 1] = c.value >> 7;
                // The check byte takes in the first half of a pair but not the second, so 0x80
                // leaves it at 0. The address does not count either: empty rows have check 0
                // whatever their output.
                expected[3 + 64] = c.value & 0x7F;
            }
            expected.push_back(0xFF);
            // Fatal, so one wrong rule does not produce a failure for each of the 256 frames.
            ASSERT_EQ(frames[o], expected) << "frame of output " << o;
        }
    }
}

TEST_F(Inhibits, ProgressBoxFillsItsBarWith27BlocksAndLeavesNoTrace) {
    // Dots in every cell make any part of the box that is left behind visible.
    for (int y = 1; y <= con::kRows; ++y) put_text_at(1, y, std::string(con::kColumns, '.'), con::WHITE, con::BLUE);
    con::go_to(20, 9);
    const con::Screen before = con::screen();

    send_inhibits(kBoxX, kBoxY);

    // Has to hold before the checkpoints below index the kept screens by output number.
    ASSERT_EQ(screen_after_frame.size(), 256u);
    const con::Screen& first = screen_after_frame.front();
    EXPECT_EQ(text_of(first, kBoxX + 7, kBoxY, 16), "SENDING INHIBITS");
    EXPECT_EQ(text_of(first, kBoxX + 2, kBoxY + 1, 2), "0%");
    EXPECT_EQ(text_of(first, kBoxX + 31, kBoxY + 1, 4), "100%");
    EXPECT_EQ(text_of(first, kBoxX + 2, kBoxY + 2, 11), "Please Wait");
    EXPECT_EQ(text_of(first, kBoxX + 17, kBoxY + 2, 18), "<Sending Inhibits>");
    EXPECT_EQ(first.at(kBoxX, kBoxY).ch, 0xC9) << "double-line frame";
    // The bottom right corner at column 79, row 20 makes the box 37 columns wide and 4 rows high.
    EXPECT_EQ(first.at(kBoxX + 36, kBoxY + 3).ch, 0xBC);
    EXPECT_EQ(first.at(kBoxX + 7, kBoxY).attr, con::make_attr(con::WHITE, con::BROWN));
    EXPECT_EQ(first.at(kBoxX + 17, kBoxY + 2).attr, con::make_attr(con::LIGHTGRAY, con::BROWN));
    EXPECT_EQ(text_of(first, kBarFirst, kBarRow, 27), std::string(27, char(kMediumShade))) << "empty bar";
    EXPECT_EQ(first.at(kBarFirst, kBarRow).attr, con::make_attr(con::BLUE, con::LIGHTGRAY));

    // A block for every 303 table bytes: the first with the row of output
    // index 9 (bytes 288 to 319), the 27th with the last row (byte 8181).
    struct Checkpoint {
        int output;
        int blocks;  // on the bar once that output's row is sent
    };
    // Blocks are whole multiples of 303 in the bytes sent so far, 32 per output: after output 17
    // it is 576 / 303 = 1, after 18 it is 608 / 303 = 2, after 254 it is 8160 / 303 = 26. The
    // pairs straddle the steps, so a bar that runs early or late by one row fails.
    for (const Checkpoint& c : {Checkpoint{8, 0}, {9, 1}, {17, 1}, {18, 2}, {254, 26}, {255, 27}})
        EXPECT_EQ(blocks_on_bar(screen_after_frame[c.output]), c.blocks) << "after output " << c.output;
    const con::Screen& last = screen_after_frame.back();
    EXPECT_EQ(text_of(last, kBarFirst, kBarRow, 27), std::string(27, char(kFullBlock))) << "a full bar";
    EXPECT_EQ(last.at(kBarLast, kBarRow).attr, con::make_attr(con::BLUE, con::LIGHTGRAY));

    EXPECT_EQ(con::screen().cells, before.cells) << "the box is gone";
    EXPECT_EQ(con::where_x(), 20);
    EXPECT_EQ(con::where_y(), 9);
    EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::normal);
}

TEST_F(Inhibits, ToggleFlipsTheCellUnderTheCursorButNeverTheRoutedOne) {
    struct Step {
        const char* name;
        int in;
        std::uint8_t inhibited;  // inhibits[2][in] afterwards
        char shown;
        int fg;
    };
    // The steps build on each other: the second finds the inhibit that the first one set.
    const Step steps[] = {
        {"inhibit", 5, 1, 'I', con::LIGHTRED},
        {"free again", 5, 0, '-', con::LIGHTGRAY},
        {"routed crosspoint refused", 6, 0, 'X', con::LIGHTGREEN},
    };
    model::detail::writable_frame().outputs[2] = 6;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const bool routed = s.in == model::frame().outputs[2];
        // The cell is redrawn before each step, so in the second one the screen shows '-' while
        // the table holds 1. The toggle has to go by the table there, not by the character.
        put_text_at(20, 9, routed ? "X" : "-", routed ? con::LIGHTGREEN : con::LIGHTGRAY, con::BLUE);
        con::go_to(20, 9);

        toggle_inhibit(2, static_cast<std::int16_t>(s.in));

        EXPECT_EQ(model::frame().inhibits[2][s.in], s.inhibited);
        EXPECT_EQ(screen_text(20, 9, 1), std::string(1, s.shown));
        EXPECT_EQ(platform::fg_at(20, 9), s.fg);
        EXPECT_EQ(platform::bg_at(20, 9), con::BLUE);
        EXPECT_EQ(con::where_x(), 20);
        EXPECT_EQ(con::where_y(), 9);
    }
    EXPECT_TRUE(sent.empty()) << "the controller learns of toggles only when the table is sent";
}

TEST_F(Inhibits, ReceivedRowReplacesEveryInhibitOfItsOutput) {
    // With every cell set beforehand, the row has to clear inhibits as well as set them, and a
    // write to a neighbouring output would show.
    std::memset(model::detail::writable_frame().inhibits, 1, sizeof model::detail::writable_frame().inhibits);
    std::uint8_t bits[32] = {};
    bits[0] = 0x05;   // inputs 1 and 3
    bits[31] = 0x80;  // input 256

    receive(inhibit_frame(7, bits));

    std::uint8_t expected[256] = {};
    // Byte 0 with 0x05 sets indexes 0 and 2; bit 7 of byte 31 is index 31 * 8 + 7 = 255.
    expected[0] = expected[2] = expected[255] = 1;
    EXPECT_EQ(std::memcmp(model::frame().inhibits[7], expected, sizeof expected), 0);
    std::uint8_t all_set[256];
    std::memset(all_set, 1, sizeof all_set);
    EXPECT_EQ(std::memcmp(model::frame().inhibits[6], all_set, sizeof all_set), 0) << "other outputs untouched";
    EXPECT_EQ(std::memcmp(model::frame().inhibits[8], all_set, sizeof all_set), 0) << "other outputs untouched";
    EXPECT_EQ(model::frame().inhibit_bits[7 * 32], 0) << "the send buffer is not the table";
}

// The end is recognised by the output number, not by the contents: a row that is all clear still
// ends the retrieval when it is for index 255.
TEST_F(Inhibits, OnlyTheLastRowEndsARetrieval) {
    struct Case {
        const char* name;
        std::uint8_t out;
        std::int16_t sysinfo;
        bool published;
    };
    const Case cases[] = {
        {"output 255", 254, 0, false},
        {"output 256, all clear", 255, 14, true},
    };
    model::settings().run_server = 1;
    const std::uint8_t clear[32] = {};
    // The order of the cases matters, because the file written by the last row would make the
    // check for its absence fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::detail::writable_link().got_sysinfo = 0;
        receive(inhibit_frame(c.out, clear));
        EXPECT_EQ(model::link().got_sysinfo, c.sysinfo);
        EXPECT_EQ(platform::file_exists("inhbt.ndf"), c.published);
    }
    // One byte for each of the 256 * 256 crosspoints, not the packed form used on the line.
    EXPECT_EQ(read_file_bytes("inhbt.ndf").size(), 65536u);
}

TEST_F(Inhibits, ReceivedRowWithWrongDataCountIsIgnored) {
    std::memset(model::detail::writable_frame().inhibits, 1, sizeof model::detail::writable_frame().inhibits);
    const std::uint8_t clear[32] = {};
    // One value short, and for the last output, so a row wrongly accepted would show both in the
    // table and in got_sysinfo.
    receive(inhibit_frame(255, clear, 31));
    EXPECT_EQ(model::frame().inhibits[255][0], 1);
    EXPECT_EQ(model::link().got_sysinfo, 0);
}
