// What the files of src/buttons share among themselves, and their tests.
#pragma once

#include <cstdint>
#include <string>

#include "buttons/buttons.h"
#include "serial/receive_pump.h"

// The 32 cells of the view from pushbutton `start`, and the template number;
// leaves the normal cursor on the first cell.
void put_buttons(int templ, int start);
// The lower panel: up to 16 outputs using the template, the edited output first.
void show_outputs(int templ, int output);
// Lets the operator pick an input by its label; on Enter assigns it to the
// pushbutton and shows it in the cell under the cursor.
void pick_input(int templ, int button);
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
void received_button_tables(const ReceivedFrame& frame);
