// The files shipped beside the program: the default labels and the four help
// texts. Each must load the way its reader takes it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#ifndef TMR_BUILD_DATA_DIR
#error "TMR_BUILD_DATA_DIR must name the data directory of the source tree"
#endif

namespace {

std::string read_data_file(const char* name) {
    std::ifstream file(std::string(TMR_BUILD_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << "cannot open " << name;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

unsigned char byte_at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

// ---- Default labels ------------------------------------------------------------

constexpr std::size_t kLabelChars = 8;
constexpr int kChannels = 256;

struct LabelFile : ::testing::Test {
    std::string bytes = read_data_file("dfltalph.inf");

    // Channel index 0..255 of one side; the output labels follow the inputs.
    std::string_view label(bool output, int channel) const {
        std::size_t at = (output ? kChannels + channel : channel) * kLabelChars;
        return std::string_view(bytes).substr(at, kLabelChars);
    }
};

TEST_F(LabelFile, HoldsTwoSidesOf256EightCharacterLabels) {
    EXPECT_EQ(bytes.size(), 2 * kChannels * kLabelChars);
}

// The labels are read 8 characters at a time by a line read, so a line feed
// would shift every later label; a NUL or another control byte would end or
// garble the label on screen.
TEST_F(LabelFile, HoldsOnlyPrintableCharacters) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = byte_at(bytes, i);
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E)
            << "label " << i / kLabelChars + 1 << " holds byte " << int(c) << " at offset " << i;
    }
}

TEST_F(LabelFile, StartsEachSideWithItsFirstChannel) {
    ASSERT_EQ(bytes.size(), 2 * kChannels * kLabelChars);
    EXPECT_EQ(label(false, 0), "INPUT  1");
    EXPECT_EQ(label(true, 0), "OUTPUT 1");
}

// Every default label says which side it is on and ends with its own channel
// number, right-aligned, so no two labels are alike and a shifted or
// misnumbered label shows up at once.
TEST_F(LabelFile, NamesEveryChannelByItsNumber) {
    ASSERT_EQ(bytes.size(), 2 * kChannels * kLabelChars);
    struct Side {
        const char* name;
        bool output;
        std::string_view word_start;
    };
    for (const Side& side : {Side{"inputs", false, "IN"}, Side{"outputs", true, "OUT"}}) {
        SCOPED_TRACE(side.name);
        for (int channel = 0; channel < kChannels; ++channel) {
            std::string_view text = label(side.output, channel);
            SCOPED_TRACE(std::string(text));
            std::size_t digits = text.find_last_not_of("0123456789") + 1;
            ASSERT_LT(digits, text.size()) << "no number at the end";
            EXPECT_EQ(std::stoi(std::string(text.substr(digits))), channel + 1);
            EXPECT_TRUE(text.starts_with(side.word_start));
        }
    }
}

// ---- Help texts ------------------------------------------------------------------

// What the help viewer can show: the first 1023 bytes up to any 0xFF, written
// into a window of 58 columns by 16 rows that scrolls when the text goes on
// past its last row, so that only the last 16 rows would stay in view.
constexpr std::size_t kHelpBytes = 1023;
constexpr std::size_t kWindowColumns = 58;
constexpr std::size_t kWindowRows = 16;

struct HelpFile {
    const char* name;
};

constexpr HelpFile kHelpFiles[] = {
    {"xpoint.hlp"},
    {"edsalvo.hlp"},
    {"edbut.hlp"},
    {"edalph.hlp"},
};

TEST(HelpFiles, AreShownWhole) {
    for (const HelpFile& help : kHelpFiles) {
        SCOPED_TRACE(help.name);
        std::string text = read_data_file(help.name);
        EXPECT_FALSE(text.empty());
        EXPECT_LE(text.size(), kHelpBytes);
        EXPECT_EQ(text.find('\xFF'), std::string::npos) << "the viewer stops at byte 0xFF";
    }
}

// A carriage return alone overwrites the line; a line feed alone starts the
// next line below the end of the previous one instead of at the left edge.
TEST(HelpFiles, EndLinesWithCarriageReturnAndLineFeed) {
    for (const HelpFile& help : kHelpFiles) {
        SCOPED_TRACE(help.name);
        std::string text = read_data_file(help.name);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at offset " << i;
            }
            if (text[i] == '\r') {
                EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n')
                    << "bare carriage return at offset " << i;
            }
        }
    }
}

// The viewer draws every other byte as a glyph: a tab or another control byte
// would show up as a stray symbol.
TEST(HelpFiles, HoldOnlyPrintableText) {
    for (const HelpFile& help : kHelpFiles) {
        SCOPED_TRACE(help.name);
        std::string text = read_data_file(help.name);
        for (std::size_t i = 0; i < text.size(); ++i) {
            unsigned char c = byte_at(text, i);
            bool line_end = c == '\r' || c == '\n';
            EXPECT_TRUE(line_end || (c >= 0x20 && c != 0x7F)) << "byte " << int(c) << " at offset " << i;
        }
    }
}

// A line that fills all 58 columns moves the cursor on to the next row by
// itself, and its line end then leaves an empty row, so lines stop one column
// short of the edge. Each line feed takes a row: 15 of them fill the 16 rows,
// one more would scroll the first line out of sight.
TEST(HelpFiles, FitTheWindowWithoutWrappingOrScrolling) {
    for (const HelpFile& help : kHelpFiles) {
        SCOPED_TRACE(help.name);
        std::string text = read_data_file(help.name);
        std::size_t rows = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != '\r') continue;
            EXPECT_LT(i - line_start, kWindowColumns) << "line " << rows << " is too wide";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            line_start = i + 1;
            if (i < text.size()) ++rows;
        }
        EXPECT_LE(rows, kWindowRows);
    }
}

}  // namespace
