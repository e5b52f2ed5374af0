// Code page 437, the character set of every cell and of the program's own texts.
#pragma once

#include <cstdint>

namespace platform {

// The glyph a cell byte is drawn as (0x00 is drawn as a space, 0xFF as a no-break space).
char32_t cp437_to_unicode(std::uint8_t byte);
// The byte for a typed character, or -1 when code page 437 has none.
int unicode_to_cp437(char32_t code_point);

}  // namespace platform
