// The configuration of the frame, every table of it under its one name:
// labels, links, notes, routing, inhibits, button templates, modules and
// the system description. All tables are fixed in size and live for the
// whole run.
//
// The rest of the terminal's state stands beside its owner: the settings
// (model/settings.h), the link and heartbeat flags (model/link_state.h),
// the screen and mouse words (ui/screen_kit.h), the receive state
// (serial/receive_state.h) and the salvo working data (salvo/salvo_data.h).
// Readers outside the model take the frame from model/view.h and change it
// through model/model.h.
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

// ---- Frame configuration -------------------------------------------------
extern Label input_alphas[kChannels];
extern Label output_alphas[kChannels];
extern Label sorted_input_alphas[kChannels];
extern Label sorted_output_alphas[kChannels];
extern std::uint8_t ialpha_sort_table[kChannels + 1];
extern std::uint8_t oalpha_sort_table[kChannels + 1];
extern std::uint8_t input_links[kLinkPairs];
extern std::uint8_t output_links[kLinkPairs];
extern std::uint8_t input_bit_links[kLinkPairs / 8];
extern std::uint8_t output_bit_links[kLinkPairs / 8];
extern std::uint8_t button_tables[kTemplates][kButtons];
extern std::uint8_t output_button_templates[kChannels];
extern Note input_chan_notes[kChannels];
extern Note output_chan_notes[kChannels];
extern std::uint8_t outputs[kChannels];
extern std::uint8_t inhibits[kChannels][kChannels];  // [output][input]
extern std::uint8_t inhibit_bits[kChannels * kChannels / 8];
extern std::uint8_t qmt_ports[kModules][kModulePorts];
extern std::uint8_t active_qmts[32];
extern std::uint8_t active_xys[24];
extern std::uint8_t qmt1_8;
extern std::uint8_t qmt9_16;
extern std::uint8_t xy1_6;
extern char system_defstr[kSystemLines][17];

// Puts every table and flag of every layer back to its start value, as at
// process start: these tables, and the state each owner has registered.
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
