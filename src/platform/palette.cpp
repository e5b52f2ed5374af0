/*
 * Picks the colour a text foreground is drawn in so that it stands out from its background. The
 * entry points serve exact RGB, the 256-colour palette and a terminal's own 16 colours, and return
 * the plain colour when the pair is equal or already reads. The first two otherwise share one
 * search, which goes through hue, saturation and lightness, shifts lightness alone and measures
 * each candidate as it will be drawn. The third tries a few fixed candidates instead.
 */
#include "platform/palette.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

// Undoes the sRGB transfer curve, because the luminance weights only add up on linear light:
// channel 170 is 0.667 of full scale but about 0.402 linear.
double linear(std::uint8_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct Hsl {
    double hue, saturation, lightness;  // hue in turns, each 0 to 1
};

Hsl to_hsl(Rgb c) {
    const double r = c.red / 255.0, g = c.green / 255.0, b = c.blue / 255.0;
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    const double lightness = (high + low) / 2;
    // A grey has no hue, and leaving here avoids dividing by a zero difference below.
    if (high == low) return {0, 0, lightness};
    const double d = high - low;
    const double saturation = lightness > 0.5 ? d / (2 - high - low) : d / (high + low);
    // Hue is counted in sixths first; the added 6 keeps reds that lean to blue from going
    // negative. Brown 170/85/0 gives 0.333 / 0.667 = 0.5, so a hue of 0.5 / 6 = 0.083.
    double hue = high == r ? (g - b) / d + (g < b ? 6 : 0) : high == g ? (b - r) / d + 2 : (r - g) / d + 4;
    return {hue / 6, saturation, lightness};
}

double hue_channel(double p, double q, double t) {
    // Callers shift the hue by at most a third of a turn, so one wrap each way is enough.
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 1.0 / 2) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

Rgb to_rgb(Hsl c) {
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    if (c.saturation == 0) return {byte(c.lightness), byte(c.lightness), byte(c.lightness)};
    const double q = c.lightness < 0.5 ? c.lightness * (1 + c.saturation)
                                       : c.lightness + c.saturation - c.lightness * c.saturation;
    const double p = 2 * c.lightness - q;
    return {byte(hue_channel(p, q, c.hue + 1.0 / 3)), byte(hue_channel(p, q, c.hue)),
            byte(hue_channel(p, q, c.hue - 1.0 / 3))};
}

std::uint8_t nearest_entry(Rgb colour) {
    int best = 16;
    for (int entry = 17; entry < 256; ++entry)
        if (squared_distance(palette_colour(entry), colour) < squared_distance(palette_colour(best), colour)) best = entry;
    return static_cast<std::uint8_t>(best);
}

// Walks fg's lightness away from where it is, both ways in small steps, and
// takes the first colour that `drawn` turns into a readable one against bg.
template <typename Drawn>
auto readable_by_lightness(Rgb fg, Rgb bg, Drawn drawn) {
    const Hsl start = to_hsl(fg);
    auto reads = [&](double lightness) {
        Hsl moved = start;
        moved.lightness = lightness;
        auto candidate = drawn(to_rgb(moved));
        // The pair from drawn holds the colour to measure first and the value to return second, so
        // one search yields RGB or a palette entry.
        return std::pair{candidate.second, contrast_ratio(candidate.first, bg)};
    };
    for (double step = 0; step <= 1; step += 0.005) {
        auto darker = reads(std::max(0.0, start.lightness - step));
        auto lighter = reads(std::min(1.0, start.lightness + step));
        const bool dark_reads = darker.second >= kReadableContrast, light_reads = lighter.second >= kReadableContrast;
        // When both directions read at the same step the higher contrast wins, and a tie goes to
        // the darker.
        if (dark_reads || light_reads)
            return dark_reads && (!light_reads || darker.second >= lighter.second) ? darker.first : lighter.first;
    }
    // Black or white always reach it on one of the eight backgrounds' sides.
    auto black = reads(0), white = reads(1);
    return black.second >= white.second ? black.first : white.first;
}

}  // namespace

double relative_luminance(Rgb c) {
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

double contrast_ratio(Rgb a, Rgb b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb readable_foreground(int fg, int bg) {
    const Rgb foreground = kVgaColours[fg & 15], background = kVgaColours[bg & 15];
    if ((fg & 15) == (bg & 15) || contrast_ratio(foreground, background) >= kReadableContrast) return foreground;
    return readable_by_lightness(foreground, background, [](Rgb c) { return std::pair{c, c}; });
}

std::uint8_t readable_foreground_entry(int fg, int bg) {
    const std::uint8_t own = kVgaPaletteEntries[fg & 15], under = kVgaPaletteEntries[bg & 15];
    const Rgb background = palette_colour(under);
    if ((fg & 15) == (bg & 15) || contrast_ratio(palette_colour(own), background) >= kReadableContrast) return own;
    // The search starts from the VGA colour, not its rounded entry, so each candidate is rounded
    // only once.
    return readable_by_lightness(kVgaColours[fg & 15], background, [](Rgb c) {
        const std::uint8_t entry = nearest_entry(c);
        return std::pair{palette_colour(entry), entry};
    });
}

int readable_terminal_foreground(int fg, int bg, const std::array<Rgb, 16>& theme) {
    fg &= 15;
    bg &= 15;
    if (fg == bg) return fg;
    int best = fg;
    // The XOR flips the intensity bit: 1 is also tried as 9, and 12 as 4.
    for (int candidate : {fg, fg ^ 8, 0, 15}) {
        const double contrast = contrast_ratio(theme[candidate], theme[bg]);
        if (contrast >= kReadableContrast) return candidate;
        if (contrast > contrast_ratio(theme[best], theme[bg])) best = candidate;
    }
    return best;
}

}  // namespace platform
