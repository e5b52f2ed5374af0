// Pushbutton assignments: the editor of the 64 templates of 64 pushbuttons
// and of the template each output uses, its input picker, the button files
// and the button tables on the wire (0xFD, both directions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/system_tables.h"

// ---- Editor ------------------------------------------------------------------

// What the editor has selected; the mouse handler may change any of it.
struct ButtonEditor {
    int output = 0;      // 0 to 255, the output being edited
    int templ = 0;       // 0 to 63, the template shown: the output's own
    int button = 0;      // 0 to 63, the pushbutton under the cursor
    int start = 0;       // 0: pushbuttons 1 to 32 shown; 32: pushbuttons 33 to 64
    int chrs = 0;        // digits typed so far in a number entry
    char str1[4] = {};   // those digits
    bool loop = true;    // false once the operator leaves
};

// Runs the editor from output 1 until the operator leaves, then draws the main menu.
void edit_buttons();

// ---- Input picker --------------------------------------------------------------

constexpr int kNoSelection = 1000;

// ---- Button files and the wire -------------------------------------------------

// The button file: the 64 templates of 64 pushbuttons, then the template of each output.
constexpr std::size_t kButtonFileBytes = kTemplates * kButtons + kChannels;

void register_button_handlers();
