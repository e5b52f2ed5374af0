// Where the operator is: which screen is up (ui/screen_kit.h names the
// values), the main menu's highlighted item and the cursor there, the key a
// screen's last read took (for the prompts it hands on to), the crosspoint
// map's pages, and whether the program still runs. One object for the run
// (model/frame.h).
#pragma once

#include <cstdint>

namespace model {

struct Session {
    std::int16_t screen_active = 0;  // the main menu
    std::uint8_t keystroke = 0;
    std::int16_t menu = 1;  // the first item
    std::int16_t xpos = 0, ypos = 0;
    std::int16_t in_page = 0, out_page = 0;  // the map's first input and first output shown
    std::int16_t loop = 1;                   // the main loop runs while non-zero; the exit item clears it
};

}  // namespace model
