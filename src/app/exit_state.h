// The configuration image: labels, links, button templates, notes and
// inhibits, as kept in the exit-state file "SYSCLOSE.INF" between runs and
// in the operator's system save files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t kConfigurationImageSize = 140288;

std::vector<std::uint8_t> build_configuration_image();
// Loads an image into the tables, and announces the labels loaded. A short
// image leaves labels beyond its end as they were and reads every other
// missing byte as 0xFF.
void load_configuration_image(const std::uint8_t* bytes, std::size_t count);

// Writes the image to a file as one step; false when it could not be written.
bool save_configuration_file(const char* name);

// Recalls the exit-state file of the last run.
void wake_up();
// The exit path's part: writes "SYSCLOSE.INF", or shows why it could not.
// Returns false when the file was not written (the error box was shown and a key taken).
bool write_exit_state();
