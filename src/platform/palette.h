// The colours the screens' 16 PC colours are drawn in. The screens were
// designed on VGA text mode, where light grey is 170/170/170 and brown
// 170/85/0; a terminal's own 16 colours follow its theme (xterm's light grey
// is 229/229/229, under which white text all but disappears), while the
// 256-colour palette's cube and grey ramp are the same on every terminal.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// The user's choice (--palette=).
enum class Palette {
    standard,  // the VGA colours where the terminal has 256 or direct colour, else its own
    terminal,  // the terminal's own 16 colours (8 and bold where it has 8)
    vga,       // the VGA colours, also where TERM announces fewer than 256 colours
    readable,  // as vga, each text colour's lightness moved until its pair reads at 4.5:1
};

struct Rgb {
    std::uint8_t red, green, blue;
};

// The VGA text-mode colour of each PC colour, in PC order.
inline constexpr std::array<Rgb, 16> kVgaColours = {{
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};

// The colour the 256-colour palette defines for entries 16 to 255: a 6x6x6
// cube, then a ramp of 24 greys. Entries 0 to 15 are the terminal's own.
constexpr Rgb palette_colour(int entry) {
    if (entry >= 232) {
        auto grey = static_cast<std::uint8_t>(8 + 10 * (entry - 232));
        return {grey, grey, grey};
    }
    constexpr std::uint8_t levels[6] = {0, 95, 135, 175, 215, 255};
    int cube = entry - 16;
    return {levels[cube / 36], levels[cube / 6 % 6], levels[cube % 6]};
}

constexpr int squared_distance(Rgb a, Rgb b) {
    int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

constexpr std::array<std::uint8_t, 16> nearest_palette_entries() {
    std::array<std::uint8_t, 16> entries{};
    for (std::size_t pc = 0; pc < entries.size(); ++pc) {
        int best = 16;
        for (int entry = 17; entry < 256; ++entry)
            if (squared_distance(palette_colour(entry), kVgaColours[pc]) <
                squared_distance(palette_colour(best), kVgaColours[pc]))
                best = entry;
        entries[pc] = static_cast<std::uint8_t>(best);
    }
    return entries;
}

// The 256-colour palette entry each PC colour is drawn as: the one nearest
// its VGA colour (light grey 248 = 168/168/168, brown 130 = 175/95/0).
inline constexpr std::array<std::uint8_t, 16> kVgaPaletteEntries = nearest_palette_entries();

// xterm's default 16 colours (its resources color0 to color15), in PC
// order: what --palette=terminal shows in an xterm nobody has themed.
inline constexpr std::array<Rgb, 16> kXtermColours = {{
    {0, 0, 0},       {0, 0, 238},     {0, 205, 0},     {0, 205, 205},
    {205, 0, 0},     {205, 0, 205},   {205, 205, 0},   {229, 229, 229},
    {127, 127, 127}, {92, 92, 255},   {0, 255, 0},     {0, 255, 255},
    {255, 0, 0},     {255, 0, 255},   {255, 255, 0},   {255, 255, 255},
}};

// ---- Readable colours ---------------------------------------------------------

// Contrast as the web's accessibility guidelines measure it: from 1 (the
// same) to 21 (black on white); 4.5 is what they ask of ordinary text.
double relative_luminance(Rgb colour);
double contrast_ratio(Rgb a, Rgb b);
constexpr double kReadableContrast = 4.5;

// With --palette=readable a pair keeps its background; its foreground keeps
// its hue and saturation and moves in lightness, as little as it must,
// until the pair reaches kReadableContrast. A foreground equal to its
// background stays so (nothing is meant to be read there).
// In exact colours, for a terminal that takes RGB values:
Rgb readable_foreground(int fg, int bg);
// As the 256-colour palette's entry drawn (entries 16 to 255), measured
// against the entry the background is drawn in:
std::uint8_t readable_foreground_entry(int fg, int bg);
// Among a terminal's own 16 colours (theme in PC order): the PC colour to
// draw fg in, tried in this order: itself, its other intensity, black and
// white; the first that reads, else the one that reads best.
int readable_terminal_foreground(int fg, int bg, const std::array<Rgb, 16>& theme);

}  // namespace platform
