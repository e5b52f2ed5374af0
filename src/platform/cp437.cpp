/*
 * Converts between code page 437 bytes, Unicode code points and UTF-8, with one 256-entry glyph
 * table serving both directions. Byte to glyph is a plain index; glyph to byte passes ASCII
 * through and searches only the upper half. Text conversion looks up each byte that is not kept as
 * it is and appends its glyph as UTF-8.
 */
#include "platform/cp437.h"

#include <algorithm>
#include <array>

namespace platform {
namespace {

// The position of an entry is its byte value, so inserting or moving one shifts the result of both
// lookups.
constexpr std::array<char32_t, 256> kGlyphs = {
    // 0x00: control bytes are drawn as the classic PC glyphs
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

}  // namespace

// A byte cannot exceed 255, so the index needs no range check.
char32_t cp437_to_unicode(std::uint8_t byte) { return kGlyphs[byte]; }

int unicode_to_cp437(char32_t code_point) {
    if (code_point >= 0x20 && code_point < 0x7F) return static_cast<int>(code_point);
    if (code_point < 0x20 || code_point == 0x7F) return -1;  // control bytes are keys, not glyphs
    // The search skips the low half, so U'☺' gives -1 although byte 0x01 draws it. For U'é' it
    // stops at index 0x82 and returns 130.
    auto it = std::find(kGlyphs.begin() + 0x80, kGlyphs.end(), code_point);
    return it == kGlyphs.end() ? -1 : static_cast<int>(it - kGlyphs.begin());
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        // Every glyph in the table is below 0x10000, so three bytes are enough: U'█' (0x2588)
        // becomes E2 96 88.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string cp437_to_utf8(std::string_view bytes, bool keep_line_breaks) {
    std::string out;
    // A lower bound only, since one byte can grow to three.
    out.reserve(bytes.size());
    for (char b : bytes) {
        const unsigned char c = static_cast<unsigned char>(b);
        // 0x7F is left out because its glyph is U'⌂'. Without keep_line_breaks a line feed comes
        // out as U'◙'.
        if ((c >= 0x20 && c <= 0x7E) || (keep_line_breaks && (c == '\r' || c == '\n'))) out.push_back(b);
        else append_utf8(out, cp437_to_unicode(c));
    }
    return out;
}

}  // namespace platform
