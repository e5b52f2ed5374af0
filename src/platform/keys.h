// The key codes the screens act on, as the PC keyboard gave them.
#pragma once

#include <cstdint>

namespace platform {

// PC key codes: the character code, or 128 + the PC scan code for keys
// whose character code is 0 (kept in 8 bits, so Ctrl+PgUp is 4).
namespace key {
constexpr std::uint8_t ctrl_tab = 0;  // also Ctrl+Space
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t tab = 9;
constexpr std::uint8_t enter = 13;
constexpr std::uint8_t esc = 27;
constexpr std::uint8_t ctrl_pgup = 4;     // 128 + 0x84, kept in 8 bits
constexpr std::uint8_t shift_tab = 0x8F;  // 128 + 0x0F
constexpr std::uint8_t f1 = 0xBB, f2 = 0xBC, f3 = 0xBD, f4 = 0xBE, f5 = 0xBF;
constexpr std::uint8_t f6 = 0xC0, f7 = 0xC1, f8 = 0xC2, f9 = 0xC3, f10 = 0xC4;
constexpr std::uint8_t home = 0xC7, up = 0xC8, pgup = 0xC9;
constexpr std::uint8_t left = 0xCB, right = 0xCD;
constexpr std::uint8_t end = 0xCF, down = 0xD0, pgdn = 0xD1;
constexpr std::uint8_t ins = 0xD2, del = 0xD3;
constexpr std::uint8_t ctrl_left = 0xF3, ctrl_right = 0xF4;
constexpr std::uint8_t ctrl_end = 0xF5, ctrl_pgdn = 0xF6, ctrl_home = 0xF7;
}  // namespace key

}  // namespace platform
