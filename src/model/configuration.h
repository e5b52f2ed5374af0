// The frame's configuration beyond its routes and labels: the equipment it
// reports, the inhibits, the stereo links, the pushbutton templates and the
// channel notes. Each operation below writes the terminal's copy of its
// table and then announces its event (model/events.h) to the subscribers;
// nothing outside the model writes these tables.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "model/events.h"
#include "model/system_tables.h"

namespace model {

// ---- Equipment -------------------------------------------------------------
// The frame reported a part of its equipment, as the values its message
// carries (each pair of bytes already made one value):
// - description: 17 lines of 20 values, the first 16 a character each (7 bits);
// - module_ports: 16 pairs of port masks (ports 1 to 8, then 9 to 16, of
//   each module), 4 masks of 8 modules answering, 4 masks of 6 XY buses;
// - active_masks: modules 1 to 8, modules 9 to 16, XY buses 1 to 6.
// Announced as EquipmentReported; too few values change and announce nothing.
void equipment_received(EquipmentPart part, std::span<const std::uint8_t> values);

// ---- Inhibits ----------------------------------------------------------------
constexpr int kInhibitRowBytes = kChannels / 8;  // one output's row, a bit per input
// An output's row of inhibits arrived: input i is bit i AND 7 of byte i >> 3.
void inhibit_row_received(std::uint8_t output, std::span<const std::uint8_t, kInhibitRowBytes> bits);
// The operator inhibited a crosspoint, or lifted its inhibit.
void inhibit_set(std::uint8_t output, std::uint8_t input, bool inhibited);
// Fills `inhibit_bits`, the rows as they are sent, from the inhibits: the
// crosspoint (o, i) is bit n AND 7 of byte n >> 3, where n = o * 256 + i.
// A copy for the line, not a change: nothing is announced.
void pack_inhibit_bits();

// ---- Stereo links --------------------------------------------------------------
constexpr int kLinkMapBytes = kLinkPairs / 8;  // a side's links, a bit per pair
// A side's link map arrived: pair p is bit p AND 7 of byte p >> 3.
void links_received(Side side, std::span<const std::uint8_t, kLinkMapBytes> bits);
// The operator linked a stereo pair (0 to 127) of a side, or unlinked it.
void link_set(Side side, int pair, bool linked);
// Fills `input_bit_links` and `output_bit_links`, the maps as they are
// sent, from the links (any value but 0 links). Nothing is announced.
void pack_link_bits();

// ---- Pushbutton templates ------------------------------------------------------
// The frame's button tables arrived: the template of each of the 256 outputs,
// then the 64 inputs of each of the 64 templates. A template number past
// the last template counts as the last; too few values change nothing.
void button_tables_received(std::span<const std::uint8_t> values);
// A button file was loaded: the 64 inputs of each of the 64 templates, then
// the template of each output (past the last counts as the last).
void buttons_loaded(std::span<const std::uint8_t> image);
// The operator put an input on a pushbutton, or a template on an output.
void button_set(int templ, int button, std::uint8_t input);
void output_template_set(int output, int templ);

// ---- Channel notes ---------------------------------------------------------------
// The operator wrote a channel's note (up to kNoteChars characters are kept).
void note_set(Side side, std::uint8_t channel, std::string_view text);

// ---- Whole tables from files -------------------------------------------------------
// What an alpha file holds of a side.
struct SideTables {
    Label labels[kChannels];
    std::uint8_t links[kLinkPairs];
    Note notes[kChannels];
};
// What a configuration image holds (the exit state, a system save).
struct Configuration {
    SideTables sides[2];  // inputs, outputs
    std::uint8_t buttons[kTemplates][kButtons];
    std::uint8_t templates[kChannels];
    std::uint8_t inhibited[kChannels][kChannels];  // [output][input]
};
// The tables as they stand, to fill from a file and load back.
void copy_side(Side side, SideTables& into);
void copy_configuration(Configuration& into);

// An alpha file loaded onto a side: its labels (announced as loaded, like
// labels_loaded()), links and notes.
void side_loaded(Side side, const SideTables& tables);
// A configuration image loaded: labels first, as labels_loaded() announces
// them, then the links of each side, the buttons, the notes of each side and
// the inhibits, each announced as loaded. Template numbers past the last
// template count as the last, and every note ends at its last byte.
void configuration_loaded(const Configuration& configuration);

}  // namespace model
