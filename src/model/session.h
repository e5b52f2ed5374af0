// Where the operator is: which screen is up (ui/screen_kit.h names the
// values), the main menu's highlighted item and the cursor there, and the
// key a screen's last read took, for the prompts it hands on to. One object
// for the run (model/frame.h).
#pragma once

#include <cstdint>

namespace model {

struct Session {
    std::int16_t screen_active = 0;  // the main menu
    std::uint8_t keystroke = 0;
    std::int16_t menu = 1;  // the first item
    std::int16_t xpos = 0, ypos = 0;
};

}  // namespace model
