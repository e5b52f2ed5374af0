#include "platform/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>
#include <string>

namespace {

struct Colour {
    int red, green, blue;
};

// The VGA text-mode colours, in PC order.
constexpr Colour kVga[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},  {170, 0, 0},    {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// Entries 16 to 255 of the 256-colour palette as terminals define them: the
// cube's six levels per channel, then 24 greys from 8 in steps of 10.
Colour xterm_colour(int entry) {
    if (entry >= 232) {
        int grey = 8 + 10 * (entry - 232);
        return {grey, grey, grey};
    }
    const int levels[6] = {0, 95, 135, 175, 215, 255};
    int cube = entry - 16;
    return {levels[cube / 36], levels[(cube / 6) % 6], levels[cube % 6]};
}

int distance(Colour a, Colour b) {
    return (a.red - b.red) * (a.red - b.red) + (a.green - b.green) * (a.green - b.green) +
           (a.blue - b.blue) * (a.blue - b.blue);
}

}  // namespace

TEST(Palette, EachPcColourIsTheNearestPaletteEntryToItsVgaColour) {
    for (int pc = 0; pc < 16; ++pc) {
        SCOPED_TRACE("PC colour " + std::to_string(pc));
        const int entry = platform::kVgaPaletteEntries[pc];
        // 0 to 15 follow the terminal's theme, which is what is being avoided.
        ASSERT_GE(entry, 16);
        const Colour drawn = xterm_colour(entry);
        // The grey ramp's step is 10 and the cube's levels lie within 10 of 85, 170 and 255.
        EXPECT_LE(std::abs(drawn.red - kVga[pc].red), 10);
        EXPECT_LE(std::abs(drawn.green - kVga[pc].green), 10);
        EXPECT_LE(std::abs(drawn.blue - kVga[pc].blue), 10);
        for (int other = 16; other < 256; ++other)
            EXPECT_GE(distance(xterm_colour(other), kVga[pc]), distance(drawn, kVga[pc])) << "entry " << other;
    }
}

TEST(Palette, NoTwoPcColoursShareAnEntry) {
    std::set<int> entries(platform::kVgaPaletteEntries.begin(), platform::kVgaPaletteEntries.end());
    EXPECT_EQ(entries.size(), 16u);
}
