// How well the screens' colour pairs read, measured as the web's
// accessibility guidelines measure contrast, from the RGB values drawn: in
// the VGA colours (as the 256-colour palette's entries), in xterm's own
// default 16 colours (--palette=terminal), and with --palette=readable,
// which must bring every pair to 4.5:1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/palette.h"
#include "platform/screen.h"

using platform::contrast_ratio;
using platform::kReadableContrast;
using platform::Rgb;

namespace {

// The pairs text is drawn in on the screens, and where.
struct UsedPair {
    // PC colour numbers, used directly as indexes into the palette tables: the foreground runs
    // from 0 to 15, the background from 0 to 7.
    int fg, bg;
    const char* where;
};
// A pair listed here is measured and printed under the name of its screens. The sweep over all
// combinations further down demands the same contrast, so this list serves the report and the
// failure messages.
constexpr UsedPair kUsedPairs[] = {
    {con::LIGHTGRAY, con::BLUE, "menu, editors, map, salvo screens"},
    {con::WHITE, con::BLUE, "menu, label and button editors, map, equipment"},
    {con::YELLOW, con::BLUE, "menu, label editor and notes, map, button editor, equipment"},
    {con::LIGHTCYAN, con::BLUE, "map, button editor"},
    {con::LIGHTRED, con::BLUE, "label editor, inhibits, button editor"},
    {con::LIGHTGREEN, con::BLUE, "equipment"},
    {con::LIGHTBLUE, con::BLUE, "equipment"},
    {con::WHITE, con::BROWN, "dialog boxes, OUTPUTS USING THIS TEMPLATE"},
    {con::LIGHTGRAY, con::BROWN, "dialog boxes' frames and texts"},
    {con::YELLOW, con::BROWN, "button editor, salvo list and editor"},
    {con::LIGHTGREEN, con::BROWN, "retrieval, dialer"},
    {con::BLUE, con::BROWN, "label editor, file-name prompt"},
    {con::BLACK, con::BROWN, "link status window's values"},
    {con::BLUE, con::LIGHTGRAY, "status row's clock, key bars, progress boxes, input picker"},
    {con::DARKGRAY, con::LIGHTGRAY, "key bars, input picker"},
    {con::RED, con::LIGHTGRAY, "key bars, CONNECTED (NO), input picker"},
    {con::LIGHTBLUE, con::LIGHTGRAY, "CONNECTED (YES)"},
    {con::BLACK, con::LIGHTGRAY, "menu, file-name prompt, equipment"},
    {con::WHITE, con::LIGHTGRAY, "label editor, menu, file-name prompt, input picker"},
    {con::YELLOW, con::LIGHTGRAY, "input picker"},
    {con::LIGHTGREEN, con::LIGHTGRAY, "menu, dialer's DLG"},
    {con::WHITE, con::CYAN, "help viewer, input picker"},
    {con::YELLOW, con::CYAN, "help viewer"},
    {con::RED, con::CYAN, "help viewer"},
    {con::DARKGRAY, con::CYAN, "input picker, the salvo-file prompt's chosen button"},
    {con::WHITE, con::BLACK, "label editor, menu, button editor, salvo list"},
    {con::LIGHTGRAY, con::BLACK, "start-up and exit messages, the terminal-size notice"},
};

// Goes through the palette entry instead of the exact VGA value, because the two differ slightly:
// VGA blue is 0, 0, 170, while the nearest entry is 0, 0, 175. Contrast has to be measured on what
// reaches the screen.
Rgb vga_drawn(int pc) { return platform::palette_colour(platform::kVgaPaletteEntries[pc]); }

// Gives the hue as a fraction of a full turn, from 0 up to but not including 1, or -1 for a grey.
// The early return also keeps the division below from meeting a zero difference.
double hue_of(Rgb c) {
    const double r = c.red, g = c.green, b = c.blue;
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    if (high == low) return -1;  // grey: no hue
    const double d = high - low;
    // Adding 6 before the remainder keeps reds that lean towards blue from going negative. For
    // 255, 85, 255 the red branch gives -170 / 170 = -1, then 5, and so 5/6 of a turn; for 85, 85,
    // 255 the blue branch gives 4, and so 4/6.
    double h = high == r ? std::fmod((g - b) / d + 6, 6) : high == g ? (b - r) / d + 2 : (r - g) / d + 4;
    return h / 6;
}

}  // namespace

TEST(Contrast, TheGuidelinesFormula) {
    // White has luminance 1 and black 0, and the formula adds 0.05 to each: 1.05 / 0.05 = 21, the
    // largest ratio there is.
    EXPECT_NEAR(contrast_ratio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio({85, 85, 255}, {85, 85, 255}), 1.0, 1e-9);
    EXPECT_NEAR(contrast_ratio({118, 118, 118}, {255, 255, 255}), 4.54, 0.01) << "#767676 on white, the guidelines' example";
    // The lighter colour is always the one divided, so the order of the arguments must not matter.
    EXPECT_NEAR(contrast_ratio({255, 255, 255}, {0, 0, 0}), contrast_ratio({0, 0, 0}, {255, 255, 255}), 1e-12);
}

// Prints a row for each pair and checks its last three figures. The plain VGA and xterm figures
// are there for comparison and may fall below the limit.
TEST(ReadablePalette, EveryPairTheScreensUseReadsAtFourAndAHalf) {
    std::printf("%-24s %6s %6s %8s %8s %8s  %s\n", "pair (PC fg/bg)", "VGA", "xterm", "read/256", "read/RGB",
                "read/16", "where");
    for (const UsedPair& p : kUsedPairs) {
        SCOPED_TRACE(p.where);
        const double vga = contrast_ratio(vga_drawn(p.fg), vga_drawn(p.bg));
        const double xterm = contrast_ratio(platform::kXtermColours[p.fg], platform::kXtermColours[p.bg]);
        // Just the foreground is replaced; the background stays the entry it has in the VGA
        // colours.
        const double entries =
            contrast_ratio(platform::palette_colour(platform::readable_foreground_entry(p.fg, p.bg)), vga_drawn(p.bg));
        // The same question for exact RGB drawing, so both sides use true VGA values and not
        // palette entries.
        const double exact = contrast_ratio(platform::readable_foreground(p.fg, p.bg), platform::kVgaColours[p.bg]);
        // With 16 colours no new shade can be mixed, so the answer is the number of another of the
        // terminal's own colours, and it depends on the table passed in.
        const int own = platform::readable_terminal_foreground(p.fg, p.bg, platform::kXtermColours);
        const double sixteen = contrast_ratio(platform::kXtermColours[own], platform::kXtermColours[p.bg]);
        std::printf("%2d on %-18d %6.2f %6.2f %8.2f %8.2f %8.2f  %s\n", p.fg, p.bg, vga, xterm, entries, exact,
                    sixteen, p.where);
        EXPECT_GE(entries, kReadableContrast);
        EXPECT_GE(exact, kReadableContrast);
        EXPECT_GE(sixteen, kReadableContrast);
    }
}

// Beyond the list, any pair a later screen may use reads as well.
TEST(ReadablePalette, EveryForegroundOnEveryBackgroundReads) {
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            // Text in its own background colour has a ratio of 1 and is meant to stay that way, as
            // the next test checks. That leaves 8 * 16 - 8 = 120 pairs.
            if (fg == bg) continue;
            SCOPED_TRACE(std::to_string(fg) + " on " + std::to_string(bg));
            EXPECT_GE(contrast_ratio(platform::palette_colour(platform::readable_foreground_entry(fg, bg)), vga_drawn(bg)),
                      kReadableContrast);
            EXPECT_GE(contrast_ratio(platform::readable_foreground(fg, bg), platform::kVgaColours[bg]), kReadableContrast);
            const int own = platform::readable_terminal_foreground(fg, bg, platform::kXtermColours);
            EXPECT_GE(contrast_ratio(platform::kXtermColours[own], platform::kXtermColours[bg]), kReadableContrast);
        }
    }
}

TEST(ReadablePalette, APairThatReadsStaysAndOthersKeepTheirHue) {
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            SCOPED_TRACE(std::to_string(fg) + " on " + std::to_string(bg));
            const Rgb before = platform::kVgaColours[fg], after = platform::readable_foreground(fg, bg);
            // A pair that already reads, or one of equal colours, must come back with its exact
            // RGB unchanged.
            if (fg == bg || contrast_ratio(before, platform::kVgaColours[bg]) >= kReadableContrast) {
                EXPECT_TRUE(after.red == before.red && after.green == before.green && after.blue == before.blue);
                // The palette entry is judged by the entries' own contrast, because rounding to
                // the palette can push a pair across the limit. The entry must therefore stay
                // exactly when the drawn pair reads, even if the exact colours gave another
                // answer.
                EXPECT_EQ(platform::readable_foreground_entry(fg, bg) == platform::kVgaPaletteEntries[fg],
                          fg == bg || contrast_ratio(vga_drawn(fg), vga_drawn(bg)) >= kReadableContrast);
                continue;
            }
            // Only the lightness moved: a grey stays grey, a colour keeps its hue
            // (up to the rounding of dark shades to whole RGB steps).
            const double hue = hue_of(before), moved = hue_of(after);
            if (hue < 0) {
                EXPECT_LT(moved, 0) << "a grey stays grey";
            } else if (moved >= 0) {
                // Hue is a circle, so the shorter way round counts: 0.99 and 0.01 lie 0.98 apart
                // directly but 0.02 across zero, which is within the 0.03 allowed. A colour moved
                // so far that it became grey has no hue left and is not compared.
                const double turn = std::fabs(hue - moved);
                EXPECT_LT(std::min(turn, 1 - turn), 0.03);
            }
        }
    }
}
