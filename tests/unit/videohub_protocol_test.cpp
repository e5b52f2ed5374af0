/*
 * Feeds text to a block parser as bytes, whole or cut into pieces, and compares the blocks that
 * come out with the expected header, lines and oversized mark. The parser holds an unfinished
 * block from one feed to the next, so all the pieces of a text must go to the same parser. The
 * parse helper does this for a complete text, while two tests feed by hand to look at the parser
 * between pieces. The writer's output is checked as exact text and read back through the parser,
 * and the field functions for number pairs, lock lines and fixed-width labels are called directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "net/videohub/videohub_protocol.h"

using videohub::Block;
using videohub::BlockParser;

namespace {

std::vector<Block> parse(std::string_view text, std::size_t piece = 0) {
    BlockParser parser;
    std::vector<Block> blocks;
    // Zero asks for the whole text in one feed. The step must not stay 0, or the loop would never
    // move on through a text that has bytes.
    if (piece == 0) piece = text.size() ? text.size() : 1;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        // substr cuts the count to what is left, so the last piece may be short: 7 bytes in pieces
        // of 5 go in as 5 and 2.
        std::string_view part = text.substr(at, piece);
        parser.feed({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()}, blocks);
    }
    return blocks;
}

}  // namespace

// The requests of the protocol's own documentation, whole and split at every size.
TEST(VideohubParser, DocumentedRequestsWholeAndSplitAnywhere) {
    struct Case {
        const char* text;
        std::vector<Block> expected;
    };
    // Headers keep their colon, carriage returns are dropped from the lines, and blank lines ahead
    // of a header make no block.
    const Case cases[] = {
        {"VIDEO OUTPUT ROUTING:\n7 2\n\n", {{"VIDEO OUTPUT ROUTING:", {"7 2"}, false}}},
        {"OUTPUT LABELS:\n6 new output label seven\n\n", {{"OUTPUT LABELS:", {"6 new output label seven"}, false}}},
        {"SERIAL PORT LOCKS:\n7 F\n\n", {{"SERIAL PORT LOCKS:", {"7 F"}, false}}},
        {"OUTPUT LABELS:\n\n", {{"OUTPUT LABELS:", {}, false}}},
        {"PING:\n\n", {{"PING:", {}, false}}},
        {"VIDEO OUTPUT ROUTING:\r\n7 2\r\n8 3\r\n\r\n", {{"VIDEO OUTPUT ROUTING:", {"7 2", "8 3"}, false}}},
        {"\n\nPING:\n\nVIDEO OUTPUT ROUTING:\n1 1\n\n",
         {{"PING:", {}, false}, {"VIDEO OUTPUT ROUTING:", {"1 1"}, false}}},
    };
    for (const Case& c : cases) {
        // Size 1 parts each CR from its LF; size 5 cuts "PING:" from both of its newlines.
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
            SCOPED_TRACE(std::string(c.text) + " in pieces of " + std::to_string(piece));
            std::vector<Block> got = parse(c.text, piece);
            // Must stop here on a mismatch, because the loop below indexes both vectors by the
            // size of one.
            ASSERT_EQ(got.size(), c.expected.size());
            for (std::size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].header, c.expected[k].header);
                EXPECT_EQ(got[k].lines, c.expected[k].lines);
                EXPECT_FALSE(got[k].oversized);
            }
        }
    }
}

TEST(VideohubParser, ABlockWithoutItsBlankLineIsNotYetABlock) {
    BlockParser parser;
    std::vector<Block> blocks;
    std::string_view first = "VIDEO OUTPUT ROUTING:\n7 2\n";
    parser.feed({reinterpret_cast<const std::uint8_t*>(first.data()), first.size()}, blocks);
    EXPECT_TRUE(blocks.empty());
    EXPECT_TRUE(parser.partial());
    // The line "7 2" has already ended, so this lone newline is an empty line and closes the
    // block.
    parser.feed({reinterpret_cast<const std::uint8_t*>("\n"), 1}, blocks);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_FALSE(parser.partial());
}

// The block a client is in the middle of keeps its number while it grows,
// and the next block gets another; between blocks there is none.
TEST(VideohubParser, AnUnfinishedBlockKeepsItsNumberUntilItEnds) {
    BlockParser parser;
    std::vector<Block> blocks;
    // Returns the number as it stands after the bytes are taken in, so each call below shows the
    // state at that cut.
    auto feed = [&](std::string_view text) {
        parser.feed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, blocks);
        return parser.unfinished();
    };
    EXPECT_EQ(parser.unfinished(), 0u);
    const std::uint64_t first = feed("VIDEO OUT");
    EXPECT_NE(first, 0u);
    EXPECT_EQ(feed("PUT ROUTING:\n7"), first);
    EXPECT_EQ(feed(" 2\n"), first);
    EXPECT_EQ(feed("\n"), 0u);
    EXPECT_EQ(feed("\r\n\n"), 0u) << "blank lines between blocks";
    const std::uint64_t second = feed("P");
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
}

// A line over 1024 bytes refuses its block, and parsing resumes at the next blank line.
TEST(VideohubParser, OverlongLineSkipsToTheBlankLine) {
    // The limit itself passes and one byte more does not. In the CRLF case 1025 bytes stand before
    // the LF, yet the block is accepted: the CR does not count towards the line's length.
    const std::string fine(1024, 'a');
    const std::string too_long(1025, 'a');
    struct Case {
        std::string text;
        bool oversized;
    };
    const Case cases[] = {
        {"VIDEO OUTPUT ROUTING:\n" + fine + "\n\n", false},
        {"VIDEO OUTPUT ROUTING:\n" + fine + "\r\n\r\n", false},
        {"VIDEO OUTPUT ROUTING:\n" + too_long + "\n1 1\n\n", true},
        {too_long + "\n1 1\n\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        // Pieces of 7 spread the long line over many feeds, so its length has to be counted across
        // calls. The PING block behind it shows where parsing resumes; in the last case the
        // overlong line is the header, and "1 1" after it must not become a header of its own.
        std::vector<Block> got = parse(c.text + "PING:\n\n", 7);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].oversized, c.oversized);
        if (c.oversized) {
            EXPECT_TRUE(got[0].lines.empty());
        }
        EXPECT_EQ(got[1].header, "PING:");
    }
}

TEST(VideohubParser, TooManyLinesRefuseTheBlock) {
    std::string text = "VIDEO OUTPUT ROUTING:\n";
    // The <= makes one line more than kMaxBlockLines, the smallest count that is refused.
    for (std::size_t k = 0; k <= videohub::kMaxBlockLines; ++k) text += "1 1\n";
    std::vector<Block> got = parse(text + "\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].oversized);
}

TEST(VideohubWriter, BlocksAsTheProtocolWritesThem) {
    EXPECT_EQ(videohub::write_block("SERIAL PORT LOCKS:", {"5 U"}), "SERIAL PORT LOCKS:\n5 U\n\n");
    EXPECT_EQ(videohub::write_block("OUTPUT LABELS:", {"7 New output 8 label", "10 New output 11 label"}),
              "OUTPUT LABELS:\n7 New output 8 label\n10 New output 11 label\n\n");
    EXPECT_EQ(videohub::write_block("END PRELUDE:", {}), "END PRELUDE:\n\n");
    EXPECT_EQ(videohub::ack(), "ACK\n\n");
    EXPECT_EQ(videohub::nak(), "NAK\n\n");
    // What the writer writes, the parser reads back.
    std::vector<Block> back = parse(videohub::write_block("VIDEO OUTPUT ROUTING:", {"0 5", "255 0"}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].lines, (std::vector<std::string>{"0 5", "255 0"}));
}

TEST(VideohubFields, PairsAndLockLines) {
    struct Case {
        const char* line;
        bool ok;
        int first, second;
    };
    // The limit of 256 is exclusive, so 255 passes. Extra blanks are accepted between and after
    // the numbers but not before them, and "0000007" is refused although its value would be in
    // range.
    const Case pairs[] = {
        {"7 2", true, 7, 2},      {"0 0", true, 0, 0},     {"255 255", true, 255, 255}, {"7\t2", true, 7, 2},
        {"7  2 ", true, 7, 2},    {"256 1", false, 0, 0},  {"1 256", false, 0, 0},      {"-1 2", false, 0, 0},
        {"7", false, 0, 0},       {"7 2 3", false, 0, 0},  {"x 2", false, 0, 0},        {"7 2x", false, 0, 0},
        {" 7 2", false, 0, 0},    {"", false, 0, 0},       {"0000007 2", false, 0, 0},  {"99999999999 1", false, 0, 0},
    };
    for (const Case& c : pairs) {
        SCOPED_TRACE(c.line);
        // Starting at -1, which no accepted pair contains, shows a result that was never written,
        // even for "0 0".
        int a = -1, b = -1;
        EXPECT_EQ(videohub::parse_pair(c.line, 256, a, b), c.ok);
        if (c.ok) {
            EXPECT_EQ(a, c.first);
            EXPECT_EQ(b, c.second);
        }
    }
    int n = 0;
    std::string_view word;
    EXPECT_TRUE(videohub::parse_number_and_word("7 F", 256, n, word));
    EXPECT_EQ(n, 7);
    EXPECT_EQ(word, "F");
    EXPECT_FALSE(videohub::parse_number_and_word("7", 256, n, word));
    EXPECT_FALSE(videohub::parse_number_and_word("7 O U", 256, n, word));
    EXPECT_FALSE(videohub::parse_number_and_word("300 O", 256, n, word));
}

TEST(VideohubFields, LabelsTrimmedAndPrintable) {
    struct Case {
        const char label[9];
        const char* shown;
    };
    // The literal with \xe9 is split because a hex escape takes every hex digit that follows, and
    // the B would be read as part of it. Trailing blanks go, leading ones stay, and each
    // unprintable byte becomes one question mark.
    const Case cases[] = {
        {"CAM 1   ", "CAM 1"}, {"VTR12345", "VTR12345"}, {"        ", ""},
        {"A\x1b[2J  ", "A?[2J"}, {"\x7f\xe9" "B     ", "??B"}, {" LEAD   ", " LEAD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // The size passed is 9, so the closing NUL lies within the range given and still must not
        // show in the text.
        EXPECT_EQ(videohub::label_text(c.label, sizeof c.label), c.shown);
    }
}
