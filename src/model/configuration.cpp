/*
 * Keeps the frame's configuration in the model: equipment, inhibits, stereo links, pushbutton
 * templates and notes. Data reaches it as values received from the controller, as single edits or
 * as whole tables from files. Each such path writes the frame's tables first and announces the
 * change to the subscribers afterwards, marking most changes as received, edited or loaded. The
 * pack functions go the other way and build bit maps from the one-byte flags, and the copy
 * functions take a snapshot; neither announces anything.
 */
#include "model/configuration.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "model/frame.h"
#include "model/model.h"
#include "model/model_internal.h"

namespace model {
namespace {

constexpr int kDescriptionValues = 20;  // per line; the last 4 are not used
constexpr int kDescriptionChars = 16;
// Two masks of eight ports for each of the 16 modules, 32 values in all.
constexpr int kPortMaskValues = 2 * kModules;
constexpr int kAnswerMasks = 4;
constexpr int kXyBuses = 6;
// Highest valid template number, 63. Numbers from the controller or a file are cut down to it, so
// they cannot index past the template table.
constexpr std::uint8_t kLastTemplate = kTemplates - 1;
constexpr std::size_t kTableBytes = sizeof(std::uint8_t[kTemplates][kButtons]);  // the templates' buttons

using internal::announce;

// Every channel (or output) number, ascending: what a whole table names.
const std::array<std::uint8_t, kChannels>& all_channels() {
    // Built once, on the first call, and kept for the whole run, so a span over it stays valid
    // after the announcement.
    static const std::array<std::uint8_t, kChannels> channels = [] {
        std::array<std::uint8_t, kChannels> k{};
        for (int c = 0; c < kChannels; ++c) k[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
        return k;
    }();
    return channels;
}

std::uint8_t* links_of(Side side) { return side == Side::inputs ? detail::writable_frame().input_links : detail::writable_frame().output_links; }
std::uint8_t* bit_links_of(Side side) {
    return side == Side::inputs ? detail::writable_frame().input_bit_links : detail::writable_frame().output_bit_links;
}
Label* labels_of(Side side) { return side == Side::inputs ? detail::writable_frame().input_alphas : detail::writable_frame().output_alphas; }
Note* notes_of(Side side) { return side == Side::inputs ? detail::writable_frame().input_chan_notes : detail::writable_frame().output_chan_notes; }

// The lowest bit comes first: a byte of 0x05 at j = 1 sets flags 8 and 10 and clears the other six
// of 8 to 15. The caller must provide eight flags for each byte.
void unpack_bits(std::span<const std::uint8_t> bits, std::uint8_t* flags) {
    for (std::size_t j = 0; j < bits.size(); ++j)
        for (int b = 0; b < 8; ++b) flags[8 * j + static_cast<std::size_t>(b)] = (bits[j] >> b) & 1;
}

bool write_description(std::span<const std::uint8_t> values) {
    // 17 lines of 20 values make 340. A shorter report is refused before anything is written, so
    // the old description stays whole.
    if (values.size() < static_cast<std::size_t>(kSystemLines * kDescriptionValues)) return false;
    for (int e = 0; e < kSystemLines; ++e) {
        std::memset(detail::writable_frame().system_defstr[e], ' ', kDescriptionChars);
        detail::writable_frame().system_defstr[e][kDescriptionChars] = '\0';
        for (int c = 0; c < kDescriptionChars; ++c) {
            const std::uint8_t value = values[static_cast<std::size_t>(kDescriptionValues * e + c)];
            // Only the low seven bits are the character, so 0xC1 is stored as 0x41, the letter A.
            detail::writable_frame().system_defstr[e][c] = static_cast<char>(value & 0x7F);
        }
    }
    return true;
}

bool write_module_ports(std::span<const std::uint8_t> values) {
    // 32 port masks and two groups of four answer masks, 40 values at least; with fewer, nothing
    // is written.
    if (values.size() < static_cast<std::size_t>(kPortMaskValues + 2 * kAnswerMasks)) return false;
    for (int m = 0; m < kModules; ++m) {
        // Module 3, for example, has values 6 and 7: the first covers its ports 0 to 7, the second
        // ports 8 to 15, lowest bit first.
        const std::uint8_t left = values[static_cast<std::size_t>(2 * m)];
        const std::uint8_t right = values[static_cast<std::size_t>(2 * m + 1)];
        for (int k = 0; k < 8; ++k) {
            detail::writable_frame().qmt_ports[m][k] = (left >> k) & 1;
            detail::writable_frame().qmt_ports[m][8 + k] = (right >> k) & 1;
        }
    }
    for (int j = 0; j < kAnswerMasks; ++j) {
        // The four module masks are values 32 to 35 and the four bus masks are values 36 to 39.
        const std::uint8_t modules = values[static_cast<std::size_t>(kPortMaskValues + j)];
        const std::uint8_t buses = values[static_cast<std::size_t>(kPortMaskValues + kAnswerMasks + j)];
        for (int k = 0; k < 8; ++k) detail::writable_frame().active_qmts[8 * j + k] = (modules >> k) & 1;
        // A bus mask uses six bits, so its entries are packed six apart: bit 1 of mask 2 goes to
        // entry 13. The top two bits are ignored.
        for (int k = 0; k < kXyBuses; ++k) detail::writable_frame().active_xys[kXyBuses * j + k] = (buses >> k) & 1;
    }
    return true;
}

bool write_active_masks(std::span<const std::uint8_t> values) {
    // The masks stay packed, in the order in which send_masks sends them back when one module or
    // bus is switched.
    if (values.size() < 3) return false;
    detail::writable_frame().qmt1_8 = values[0];
    detail::writable_frame().qmt9_16 = values[1];
    detail::writable_frame().xy1_6 = values[2];
    return true;
}

void announce_inhibits(std::span<const std::uint8_t> outputs, Change change) {
    announce(&Subscriber::inhibits_changed, InhibitsChanged{outputs, change});
}

void announce_links(Side side, Change change) { announce(&Subscriber::links_changed, LinksChanged{side, change}); }

void announce_buttons(Change change) { announce(&Subscriber::buttons_changed, ButtonsChanged{change}); }

void announce_notes(Side side, std::span<const std::uint8_t> channels, Change change) {
    announce(&Subscriber::notes_changed, NotesChanged{side, channels, change});
}

Side side_at(int k) { return k == 0 ? Side::inputs : Side::outputs; }

}  // namespace

// ---- Equipment -------------------------------------------------------------

void equipment_received(EquipmentPart part, std::span<const std::uint8_t> values) {
    // Stays false when the part's writer finds too few values. The function then returns without
    // an announcement, and a short mask report does not mark the masks as known.
    bool written = false;
    switch (part) {
        case EquipmentPart::description: written = write_description(values); break;
        case EquipmentPart::module_ports: written = write_module_ports(values); break;
        case EquipmentPart::active_masks: written = write_active_masks(values); break;
    }
    if (!written) return;
    // From now on the masks are known, and switches of modules and buses go out.
    if (part == EquipmentPart::active_masks) detail::writable_link().got_mcu_masks = 1;
    // Comes last, so a subscriber finds both the new table and the mask flag already in place.
    announce(&Subscriber::equipment_reported, EquipmentReported{part});
}

// ---- Inhibits ----------------------------------------------------------------

void inhibit_row_received(std::uint8_t output, std::span<const std::uint8_t, kInhibitRowBytes> bits) {
    // Unpacks into one byte per input. inhibit_bits is left alone here; pack_inhibit_bits builds
    // it from these flags.
    unpack_bits(bits, detail::writable_frame().inhibits[output]);
    // This array lives only until the function returns, so the span made from it must not be used
    // after that.
    const std::uint8_t row[1] = {output};
    announce_inhibits(row, Change::received);
}

void inhibit_set(std::uint8_t output, std::uint8_t input, bool inhibited) {
    // Both indexes are bytes, so they cannot pass the 256 rows and columns and need no range
    // check.
    detail::writable_frame().inhibits[output][input] = inhibited ? 1 : 0;
    const std::uint8_t row[1] = {output};
    announce_inhibits(row, Change::edited);
}

void pack_inhibit_bits() {
    // k runs over the rows one after another. With 32 bytes to a row, k = 35 is byte 3 of output 1
    // and gathers its inputs 24 to 31. Only a flag of exactly 1 sets a bit.
    for (int k = 0; k < kChannels * kInhibitRowBytes; ++k) {
        std::uint8_t byte = 0;
        for (int b = 0; b < 8; ++b)
            if (frame().inhibits[k / kInhibitRowBytes][(k % kInhibitRowBytes) * 8 + b] == 1)
                byte |= static_cast<std::uint8_t>(1 << b);
        detail::writable_frame().inhibit_bits[k] = byte;
    }
}

// ---- Stereo links --------------------------------------------------------------

void links_received(Side side, std::span<const std::uint8_t, kLinkMapBytes> bits) {
    // A received map is stored in both forms, packed and as flags, so the two agree afterwards.
    std::copy(bits.begin(), bits.end(), bit_links_of(side));
    unpack_bits(bits, links_of(side));
    announce_links(side, Change::received);
}

void link_set(Side side, int pair, bool linked) {
    if (pair < 0 || pair >= kLinkPairs) return;
    // An edit changes only the flag; the packed map follows when pack_link_bits runs. A pair
    // outside 0 to 127 is ignored without an announcement.
    links_of(side)[pair] = linked ? 1 : 0;
    announce_links(side, Change::edited);
}

void pack_link_bits() {
    for (Side side : {Side::inputs, Side::outputs}) {
        const std::uint8_t* links = links_of(side);
        std::uint8_t* bits = bit_links_of(side);
        for (int j = 0; j < kLinkMapBytes; ++j) {
            std::uint8_t byte = 0;
            // Reverses unpack_bits: pair 10 becomes bit 2 of byte 1. Any flag other than 0 counts
            // as linked.
            for (int b = 0; b < 8; ++b)
                if (links[8 * j + b] != 0) byte |= static_cast<std::uint8_t>(1 << b);
            bits[j] = byte;
        }
    }
}

// ---- Pushbutton templates ------------------------------------------------------

void button_tables_received(std::span<const std::uint8_t> values) {
    // The controller's order is 256 template numbers, then the 4096 button bytes, so at least 4352
    // values are needed.
    if (values.size() < static_cast<std::size_t>(kChannels + kTemplates * kButtons)) return;
    for (int o = 0; o < kChannels; ++o)
        detail::writable_frame().output_button_templates[o] = std::min(values[static_cast<std::size_t>(o)], kLastTemplate);
    std::memcpy(detail::writable_frame().button_tables, values.data() + kChannels, kTableBytes);
    announce_buttons(Change::received);
}

void buttons_loaded(std::span<const std::uint8_t> image) {
    // A file image has the two parts the other way round: buttons first, so the template number of
    // output 5 is byte 4101.
    if (image.size() < kTableBytes + kChannels) return;
    std::memcpy(detail::writable_frame().button_tables, image.data(), kTableBytes);
    for (int o = 0; o < kChannels; ++o)
        detail::writable_frame().output_button_templates[o] = std::min(image[kTableBytes + static_cast<std::size_t>(o)], kLastTemplate);
    announce_buttons(Change::loaded);
}

void button_set(int templ, int button, std::uint8_t input) {
    if (templ < 0 || templ >= kTemplates || button < 0 || button >= kButtons) return;
    detail::writable_frame().button_tables[templ][button] = input;
    announce_buttons(Change::edited);
}

void output_template_set(int output, int templ) {
    // Out-of-range numbers are refused here, not cut down to the last template as in received or
    // loaded data.
    if (output < 0 || output >= kChannels || templ < 0 || templ >= kTemplates) return;
    detail::writable_frame().output_button_templates[output] = static_cast<std::uint8_t>(templ);
    announce_buttons(Change::edited);
}

// ---- Channel notes ---------------------------------------------------------------

void note_set(Side side, std::uint8_t channel, std::string_view text) {
    Note& note = notes_of(side)[channel];
    // Clearing the whole note first removes the rest of a longer old text and leaves the final
    // NUL, since at most 128 of the 129 bytes are copied. The text must not be a view of this same
    // note.
    std::memset(note, 0, sizeof note);
    std::memcpy(note, text.data(), std::min<std::size_t>(text.size(), kNoteChars));
    const std::uint8_t channels[1] = {channel};
    announce_notes(side, channels, Change::edited);
}

// ---- Whole tables from files -------------------------------------------------------

void copy_side(Side side, SideTables& into) {
    // Copies whole arrays, each by the size of the destination, so the types in SideTables must
    // match the frame's tables. The links are copied as flags, not as packed maps.
    std::memcpy(into.labels, labels_of(side), sizeof into.labels);
    std::memcpy(into.links, links_of(side), sizeof into.links);
    std::memcpy(into.notes, notes_of(side), sizeof into.notes);
}

void copy_configuration(Configuration& into) {
    // Index 0 holds the inputs and index 1 the outputs; configuration_loaded reads them back in
    // the same order.
    for (int k = 0; k < 2; ++k) copy_side(side_at(k), into.sides[k]);
    std::memcpy(into.buttons, frame().button_tables, sizeof into.buttons);
    std::memcpy(into.templates, frame().output_button_templates, sizeof into.templates);
    std::memcpy(into.inhibited, frame().inhibits, sizeof into.inhibited);
}

namespace {

void write_side(Side side, const SideTables& tables) {
    std::memcpy(labels_of(side), tables.labels, sizeof tables.labels);
    std::memcpy(links_of(side), tables.links, sizeof tables.links);
    std::memcpy(notes_of(side), tables.notes, sizeof tables.notes);
    // The copied bytes may fill a note completely, so each one gets its closing NUL again.
    for (int k = 0; k < kChannels; ++k) notes_of(side)[k][kNoteChars] = '\0';
}

}  // namespace

void side_loaded(Side side, const SideTables& tables) {
    write_side(side, tables);
    // Follows the write because it is passed nothing and the new labels must already be in the
    // frame.
    labels_loaded();
    announce_links(side, Change::loaded);
    announce_notes(side, all_channels(), Change::loaded);
}

void configuration_loaded(const Configuration& configuration) {
    // Every table is written before the first announcement, so a subscriber told about links does
    // not meet buttons or inhibits of the previous configuration.
    for (int k = 0; k < 2; ++k) write_side(side_at(k), configuration.sides[k]);
    std::memcpy(detail::writable_frame().button_tables, configuration.buttons, sizeof detail::writable_frame().button_tables);
    for (int o = 0; o < kChannels; ++o)
        detail::writable_frame().output_button_templates[o] = std::min(configuration.templates[o], kLastTemplate);
    std::memcpy(detail::writable_frame().inhibits, configuration.inhibited, sizeof detail::writable_frame().inhibits);
    labels_loaded();
    for (int k = 0; k < 2; ++k) announce_links(side_at(k), Change::loaded);
    announce_buttons(Change::loaded);
    for (int k = 0; k < 2; ++k) announce_notes(side_at(k), all_channels(), Change::loaded);
    // Names all 256 outputs, as the whole inhibit table was replaced.
    announce_inhibits(all_channels(), Change::loaded);
}

}  // namespace model
