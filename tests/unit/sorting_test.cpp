/*
 * Runs the input and output label sorts on the shared frame and checks the two results they leave
 * there: the labels in sorted order, and a table giving the channel that holds each place. Every
 * test resets the system tables first, because the frame outlives a single test. It then fills in
 * labels, calls one sort and reads both results back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "model/frame.h"
#include "model/sorting.h"
#include "model/system_tables.h"

namespace {

void set_all_inputs(const char* text) {
    for (Label& label : model::detail::writable_frame().input_alphas) {
        std::memset(label, 0, sizeof label);
        std::memcpy(label, text, strnlen(text, kLabelChars));
    }
}

// Clearing first matters: "ZZ" copied over "ZZZZZZZZ" without it would still read as eight Zs.
void set_input(int k, const char* text) {
    std::memset(model::detail::writable_frame().input_alphas[k], 0, sizeof model::detail::writable_frame().input_alphas[k]);
    std::memcpy(model::detail::writable_frame().input_alphas[k], text, strnlen(text, kLabelChars));
}

std::string upper(const char* label) {
    std::string s(label);
    // toupper is undefined for a negative char, hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Ties do not keep channel order: place 0 holds channel 1, place 254 holds channel 255, and
// channel 0 comes last.
TEST(Sorting, AllEqualLabelsGiveOneToTwoHundredFiftyFiveThenZero) {
    reset_system_tables();
    set_all_inputs("SAME    ");
    sort_inalphas();
    for (int k = 0; k < 255; ++k) EXPECT_EQ(model::frame().ialpha_sort_table[k], k + 1) << "place " << k;
    EXPECT_EQ(model::frame().ialpha_sort_table[255], 0);
}

TEST(Sorting, CaseIgnoredPrefixFirstUnderscoreAfterZ) {
    reset_system_tables();
    set_all_inputs("ZZZZZZZZ");  // the rest sort last
    set_input(10, "_START");
    set_input(20, "ZZ");
    set_input(30, "ABC");
    set_input(40, "AB");
    set_input(50, "abc");
    sort_inalphas();
    EXPECT_EQ(model::frame().ialpha_sort_table[0], 40) << "AB before ABC: a prefix sorts first";
    // abc and ABC compare equal; the procedure puts the later channel first.
    EXPECT_EQ(std::string(model::frame().sorted_input_alphas[1]), "abc");
    EXPECT_EQ(model::frame().ialpha_sort_table[1], 50);
    EXPECT_EQ(model::frame().ialpha_sort_table[2], 30);
    EXPECT_EQ(model::frame().ialpha_sort_table[3], 20) << "ZZ sorts before ZZZZZZZZ";
    // This holds only if case is folded upward: '_' is 95, above 'Z' at 90 but below 'z' at 122.
    EXPECT_EQ(model::frame().ialpha_sort_table[255], 10) << "the underscore's code is above Z";
    EXPECT_EQ(std::string(model::frame().sorted_input_alphas[255]), "_START");
}

TEST(Sorting, RandomLabelsComeOutInOrderAsAPermutation) {
    reset_system_tables();
    std::mt19937 random(42);
    const char alphabet[] = "ABCab _-19";
    for (Label& label : model::detail::writable_frame().output_alphas) {
        // The - 1 leaves out the string's closing zero, which would cut a label short.
        for (int c = 0; c < kLabelChars; ++c) label[c] = alphabet[random() % (sizeof alphabet - 1)];
        label[kLabelChars] = '\0';
    }
    sort_outalphas();
    std::vector<bool> seen(kChannels, false);
    for (int k = 0; k < kChannels; ++k) {
        int channel = model::frame().oalpha_sort_table[k];
        // With kChannels places and no channel repeated, every channel must appear exactly once.
        EXPECT_FALSE(seen[channel]) << "channel " << channel << " twice";
        seen[channel] = true;
        EXPECT_STREQ(model::frame().sorted_output_alphas[k], model::frame().output_alphas[channel]) << "place " << k;
        if (k > 0) {
            EXPECT_LE(upper(model::frame().sorted_output_alphas[k - 1]), upper(model::frame().sorted_output_alphas[k])) << "place " << k;
        }
    }
    EXPECT_EQ(model::frame().oalpha_sort_table[256], 0) << "entry 256 is never written";
}
