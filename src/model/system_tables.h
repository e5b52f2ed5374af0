// The sizes and types of the frame's tables, and how the state of a run
// goes back to its start values. The tables themselves are members of the
// frame's one object (model/frame.h).
#pragma once

#include <cstdint>
#include <cstring>

// ---- Sizes ---------------------------------------------------------------
constexpr int kChannels = 256;        // inputs, and outputs
constexpr int kLinkPairs = 128;       // stereo pairs per side
constexpr int kLabelChars = 8;        // a label is 8 characters and a NUL
constexpr int kNoteChars = 128;       // a note is up to 128 characters and a NUL
constexpr int kTemplates = 64;        // pushbutton templates
constexpr int kButtons = 64;          // buttons per template
constexpr int kModules = 16;          // switcher modules
constexpr int kModulePorts = 16;      // panel ports per module
constexpr int kSystemLines = 17;      // system description lines

using Label = char[kLabelChars + 1];
using Note = char[kNoteChars + 1];

// Puts the run's state back to its start values, as at process start: the
// frame and the settings, and the state each owner has registered.
void reset_system_tables();
// How an owner of state outside these tables registers its start values.
// The reset runs at once, so the state holds them from then on.
using StateReset = void (*)();
void add_state_reset(StateReset reset);

// Sets a table (or any plain variable) to zero bytes, as at process start.
template <typename T>
void zero_table(T& table) {
    std::memset(&table, 0, sizeof table);
}
