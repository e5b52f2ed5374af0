// Pushbutton assignments: the editor of the 64 templates of 64 pushbuttons
// and of the template each output uses, its input picker, the button files
// and the button tables on the wire (0xFD, both directions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/system_tables.h"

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
// The fixed parts of the screen, showing output 1.
void draw_button_screen();
// The 32 cells of the view from pushbutton `start`, and the template number;
// leaves the normal cursor on the first cell.
void put_buttons(int templ, int start);
// The lower panel: up to 16 outputs using the template, the edited output first.
void show_outputs(int templ, int output);
// Acts on one left-button press.
void do_mouse_buttons(ButtonEditor& editor);
// Number entry in the status row for the field's current value: the index
// typed, clamped, or 1000 when Esc cancelled it.
int mouse_select_template(int current);
int mouse_select_output(int current);

// ---- Input picker --------------------------------------------------------------

constexpr int kNoSelection = 1000;

// Lets the operator pick an input by its label; on Enter assigns it to the
// pushbutton and shows it in the cell under the cursor.
void pick_input(int templ, int button);
void draw_alpha_pick(int x, int y);
// One row of the picker at row y of the box at column x: the pair of inputs
// holding `alpha`, normal, or with `alpha`'s cell highlighted.
void norm_bar(int x, int y, int alpha, const Label* alpha_table, const std::uint8_t* links_table);
void hi_bar(int x, int y, int alpha, const Label* alpha_table, const std::uint8_t* links_table);

// ---- Button files and the wire -------------------------------------------------

// The button file: the 64 templates of 64 pushbuttons, then the template of each output.
constexpr std::size_t kButtonFileBytes = kTemplates * kButtons + kChannels;

std::vector<std::uint8_t> button_file_image();
// Loads a button file's bytes: only a whole file of its exact size, else
// false and nothing changes. Template numbers above 63 are taken as 63.
bool load_button_file(const std::uint8_t* bytes, std::size_t count);

// Prompt for a file name and save or load both tables. True when a file was
// saved or loaded (its name is then in the status row).
bool save_buttons();
bool restore_buttons();
// Sends both tables to the controller, with the progress box at (x, y).
void transmit_buttons(int x, int y);
// Receive handler of 0xFD.
void received_button_tables();
void register_button_handlers();
