// Code page 437, the character set of every cell and of the program's own texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The glyph a cell byte is drawn as (0x00 is drawn as a space, 0xFF as a no-break space).
char32_t cp437_to_unicode(std::uint8_t byte);
// The byte for a typed character, or -1 when code page 437 has none.
int unicode_to_cp437(char32_t code_point);
// A code point as UTF-8, appended to out.
void append_utf8(std::string& out, char32_t code_point);
// Bytes as UTF-8 of the glyphs the screen shows; printable ASCII stays as it
// is, and so do line breaks when keep_line_breaks (a note may hold them).
std::string cp437_to_utf8(std::string_view bytes, bool keep_line_breaks = false);

}  // namespace platform
