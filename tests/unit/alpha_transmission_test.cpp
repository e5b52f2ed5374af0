// Labels, sort tables and link maps on the wire: the exact bytes the sends
// put on the line, and what the receive handlers take from the controller.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alphas/alphas_internal.h"
#include "alphas/transmission.h"
#include "model/configuration.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/system_tables.h"
#include "platform/screen.h"
#include "platform/test_backend.h"
#include "salvo/salvo.h"
#include "salvo/salvo_data.h"
#include "serial/receive_pump.h"
#include "sim/frames.h"
#include "support/controller_line.h"

using platform::screen_text;

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::paired_frame;
using sim::character_frame;

// Keeps the order of the parts, since the tests compare the whole line byte for byte and a frame
// out of turn must fail.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

void set_label(Label& label, const std::string& text) {
    std::memset(label, 0, sizeof label);
    std::memcpy(label, text.data(), std::min<std::size_t>(text.size(), kLabelChars));
}

// Takes all kLabelChars characters without stopping at a NUL, so a label that was stored only in
// part does not compare equal.
std::string label_text(const Label& label) { return std::string(label, kLabelChars); }

class AlphaTransmission : public ControllerLine {
protected:
    // The handlers must be registered before a test calls receive(), or the frames would have
    // nothing to take them.
    AlphaTransmission() {
        register_alpha_handlers();
        register_salvo_handlers();  // the salvo labels are the salvo folder's
    }
};

// Channel k is named after 255 - k, so the sorted order runs from channel 255 down.
void name_channels_backwards(Label* labels) {
    char text[16];
    for (int k = 0; k < kChannels; ++k) {
        // Three digits and three spaces fill exactly eight characters, and the fixed width makes
        // text order the same as number order: channel 0 is "CH255   " and channel 255 is "CH000
        // ".
        std::snprintf(text, sizeof text, "CH%03d   ", 255 - k);
        set_label(labels[k], text);
    }
}

}  // namespace

TEST_F(AlphaTransmission, LabelSendIsSortTableLinkMapAndSortedLabels) {
    struct Case {
        // The pointers are taken once, before the loop resets the tables, so the test depends on
        // the reset refilling the same arrays in place.
        const char* name;
        int inout;
        Label* labels;
        std::uint8_t* links;
        std::uint8_t sort_code, link_code, label_code;
    } cases[] = {
        {"inputs", 0, model::detail::writable_frame().input_alphas, model::detail::writable_frame().input_links, 0xEF, 0xFA, 0xFC},
        {"outputs", 1, model::detail::writable_frame().output_alphas, model::detail::writable_frame().output_links, 0xEE, 0xF9, 0xFB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_system_tables();
        name_channels_backwards(c.labels);
        // Only the last character of "CH252   " changes, so channel 3 keeps its place in the
        // sorted order.
        c.labels[3][7] = static_cast<char>(0xFF);  // a byte from a file: never a control byte on the line
        c.links[0] = 1;
        c.links[127] = 5;  // any non-zero byte is linked
        sent.clear();
        const int slept_before = term.slept_ms();

        transmit_alphas(43, 17, c.inout);

        Bytes sort_table, sorted_labels;
        // Place 0 in the sort table holds channel 255, whose name sorts first. The labels follow
        // in that same order, not in channel order, each character cut to seven bits.
        for (int place = 0; place < kChannels; ++place) {
            const int channel = 255 - place;
            sort_table.push_back(static_cast<std::uint8_t>(channel));
            for (int m = 0; m < kLabelChars; ++m)
                sorted_labels.push_back(static_cast<std::uint8_t>(c.labels[channel][m]) & 0x7F);
        }
        // Pair k is bit k % 8 of byte k / 8, so pair 0 is 0x01 in byte 0 and pair 127 is 0x80 in
        // byte 15.
        Bytes bit_map(16, 0);
        bit_map[0] = 0x01;
        bit_map[15] = 0x80;
        const Bytes expected = concat({paired_frame(c.sort_code, sort_table), paired_frame(c.link_code, bit_map),
                                       character_frame(c.label_code, sorted_labels)});
        // A paired frame takes two bytes a value and three more: 2 * 256 + 3 = 515 and 2 * 16 + 3
        // = 35. The label frame takes one byte a character: 2048 + 3 = 2051. Together that is
        // 2601.
        ASSERT_EQ(sent.size(), 2601u);
        EXPECT_EQ(sent, expected);
        // Skips the two paired frames and the label frame's code byte, then the 252 labels sorted
        // ahead of channel 3, to reach its last character at index 2574.
        EXPECT_EQ(sent[515 + 35 + 1 + 8 * (255 - 3) + 7], 0x7F) << "0xFF goes out as 0x7F";
        EXPECT_EQ(term.slept_ms() - slept_before, 600) << "300 ms after each of the first two frames";
        EXPECT_EQ(c.links[127], 5) << "the send leaves the table as it was";
    }
}

TEST_F(AlphaTransmission, LinkSendIsOneMapAndAPause) {
    model::detail::writable_frame().input_links[0] = 1;
    model::detail::writable_frame().input_links[127] = 1;
    // The output side links a different pair from the input side, so a send that took the wrong
    // table would show in the bytes.
    model::detail::writable_frame().output_links[1] = 1;
    Bytes input_map(16, 0), output_map(16, 0);
    input_map[0] = 0x01;
    input_map[15] = 0x80;
    output_map[0] = 0x02;

    transmit_links(43, 17, 0);
    EXPECT_EQ(sent, paired_frame(0xFA, input_map));
    EXPECT_EQ(sent.size(), 35u);
    EXPECT_EQ(term.slept_ms(), 200);

    sent.clear();
    transmit_links(43, 17, 1);
    EXPECT_EQ(sent, paired_frame(0xF9, output_map));
    // Sending also leaves the packed map in the model, next to the table with one byte a pair.
    EXPECT_EQ(model::frame().output_bit_links[0], 0x02);
}

TEST_F(AlphaTransmission, BoxesShowWhileSendingAndTheScreenComesBack) {
    con::set_colors(con::WHITE, con::BLUE);
    con::clear();
    // A cursor position away from the corner, so that the checks on where_x and where_y show it
    // was put back and not just reset.
    con::go_to(12, 7);
    const con::Screen before = con::screen();
    // At the label frame's terminator the bar is full: 27 blocks, "100%" intact.
    static std::string bar_at_end, title_at_end;
    // Static, so that the lambdas can use these without a capture. Statics keep their values
    // between runs in one process, hence the reset to zero below.
    static int terminators;
    terminators = 0;
    // The boxes are gone when the send returns, so the screen has to be read from inside it. The
    // third 0xFF ends the label frame, after the sort table's and the link map's; the count holds
    // only because no data byte goes out as 0xFF.
    after_byte = [](std::uint8_t b) {
        if (b != 0xFF || ++terminators != 3) return;
        bar_at_end = screen_text(47, 18, 31);
        title_at_end = screen_text(50, 17, 14);
    };
    transmit_alphas(43, 17, 0);
    EXPECT_EQ(title_at_end, "SENDING ALPHAS");
    // 27 blocks and the four characters of "100%" make up the 31 cells read.
    EXPECT_EQ(bar_at_end, std::string(27, '\xDB') + "100%");
    EXPECT_TRUE(con::screen().cells == before.cells);
    EXPECT_EQ(con::where_x(), 12);
    EXPECT_EQ(con::where_y(), 7);
    EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::normal);

    terminators = 0;
    // A link send is a single frame, so its one 0xFF needs no counting.
    after_byte = [](std::uint8_t b) {
        if (b == 0xFF) title_at_end = screen_text(45, 18, 34);
    };
    transmit_links(43, 17, 0);
    EXPECT_EQ(title_at_end, " Sending Stereo Links Tables Only ");
    EXPECT_TRUE(con::screen().cells == before.cells);
}

TEST_F(AlphaTransmission, ReceivedLabels) {
    Bytes labels(2048);
    // The letters repeat every 26 and labels are 8 long, so neighbouring labels differ and one
    // stored a place too early or late is caught.
    for (int k = 0; k < 2048; ++k) labels[k] = static_cast<std::uint8_t>('A' + k % 26);
    struct Case {
        const char* name;
        std::uint8_t code;
        int characters;
        Label* table;
        // Input and output labels are taken whole or not at all, so one character too few or too
        // many stores none. Salvo labels may come in any number: 29 characters give 3 labels and 5
        // left over, which are dropped.
        int count;            // labels expected stored
        std::int16_t sysinfo;  // got_sysinfo after, 0 when ignored
    } cases[] = {
        {"input labels", 0xFC, 2048, model::detail::writable_frame().input_alphas, 256, 6},
        {"output labels", 0xFB, 2048, model::detail::writable_frame().output_alphas, 256, 7},
        {"2047 input characters are ignored", 0xFC, 2047, model::detail::writable_frame().input_alphas, 0, 0},
        {"2049 output characters are ignored", 0xFB, 2049, model::detail::writable_frame().output_alphas, 0, 0},
        {"3 salvo labels", 0xEC, 24, salvo_alphas, 3, 8},
        {"a salvo label's trailing part is not stored", 0xEC, 29, salvo_alphas, 3, 8},
        {"salvo labels past 128 are not stored", 0xEC, 8 * 130, salvo_alphas, 128, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_system_tables();
        // All three tables get the marker, so an entry that was not received can be told from one
        // that was.
        for (int k = 0; k < kChannels; ++k) set_label(model::detail::writable_frame().input_alphas[k], "OLD");
        for (int k = 0; k < kChannels; ++k) set_label(model::detail::writable_frame().output_alphas[k], "OLD");
        for (int k = 0; k < kSalvoLabels; ++k) set_label(salvo_alphas[k], "OLD");
        Bytes characters(labels.begin(), labels.begin() + std::min(c.characters, 2048));
        // Adds characters only when a case asks for more than the 2048 prepared: 2049 gets one
        // 'Z'.
        characters.resize(c.characters, 'Z');
        receive(character_frame(c.code, characters));
        EXPECT_EQ(model::link().got_sysinfo, c.sysinfo);
        const int table_size = c.table == salvo_alphas ? kSalvoLabels : kChannels;
        for (int k = 0; k < table_size; ++k) {
            SCOPED_TRACE(k);
            if (k < c.count) {
                // Label k is characters 8k to 8k + 7 of the frame, so label 2 starts at character
                // 16.
                EXPECT_EQ(label_text(c.table[k]), std::string(characters.begin() + 8 * k, characters.begin() + 8 * k + 8));
                EXPECT_EQ(c.table[k][8], '\0');
            } else {
                EXPECT_EQ(std::string(c.table[k]), "OLD");
            }
        }
    }
}

TEST_F(AlphaTransmission, ReceivedLinkMaps) {
    Bytes map(16, 0);
    map[0] = 0x01;   // pair 0
    map[15] = 0x80;  // pair 127
    // Byte 3 starts at pair 3 * 8 = 24, and a full byte shows that all eight bits are unpacked.
    map[3] = 0xFF;   // pairs 24 to 31
    struct Case {
        const char* name;
        std::uint8_t code;
        std::int16_t allow;
        int values;
        std::uint8_t* links;
        std::uint8_t* bits;
        std::int16_t sysinfo;  // 0: ignored
    } cases[] = {
        {"input map", 0xFA, 1, 16, model::detail::writable_frame().input_links, model::detail::writable_frame().input_bit_links, 4},
        {"output map", 0xF9, 1, 16, model::detail::writable_frame().output_links, model::detail::writable_frame().output_bit_links, 5},
        {"input map while links are not taken", 0xFA, 0, 16, model::detail::writable_frame().input_links, model::detail::writable_frame().input_bit_links, 0},
        {"a short map", 0xF9, 1, 15, model::detail::writable_frame().output_links, model::detail::writable_frame().output_bit_links, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_system_tables();
        // With 0 here an incoming map is dropped, even one of the right length.
        model::detail::writable_link().allow_mcu_links = c.allow;
        // Pair 5 is not in the map, so a map that is taken must clear it to 0. The odd value 5
        // also shows whether an ignored map left the byte untouched.
        c.links[5] = 5;  // stays only when the map is ignored
        receive(paired_frame(c.code, Bytes(map.begin(), map.begin() + c.values)));
        EXPECT_EQ(model::link().got_sysinfo, c.sysinfo);
        if (c.sysinfo == 0) {
            EXPECT_EQ(c.links[5], 5);
            // The map's first byte is 0x01, so a 0 here shows that the packed copy was not partly
            // filled by the ignored frame.
            EXPECT_EQ(c.bits[0], 0);
            continue;
        }
        // A map that is taken replaces the whole table: pairs with a clear bit become 0, and those
        // with a set bit become exactly 1.
        for (int k = 0; k < kLinkPairs; ++k) {
            const bool linked = k == 0 || k == 127 || (k >= 24 && k < 32);
            EXPECT_EQ(c.links[k], linked ? 1 : 0) << "pair " << k;
        }
        EXPECT_EQ(c.bits[15], 0x80);
    }
}

TEST_F(AlphaTransmission, ALinkByteOfFiveGoesOutLinkedAndComesBackAsOne) {
    model::detail::writable_frame().input_links[2] = 5;
    transmit_links(43, 17, 0);
    ASSERT_EQ(sent.size(), 35u);
    EXPECT_EQ(sent[1], 0x04) << "pair 2 is bit 2 of the first byte";
    // The same code, 0xFA, carries the input map both ways, so the bytes just sent can be fed back
    // unchanged.
    receive(sent);  // the controller sends the map back as it holds it
    // One bit cannot carry the 5, so the round trip turns any non-zero link byte into 1.
    EXPECT_EQ(model::frame().input_links[2], 1);
    EXPECT_EQ(model::link().got_sysinfo, 4);
}

TEST(LinkTables, BitMapAndBackForEveryPair) {
    reset_system_tables();
    for (int k = 0; k < kLinkPairs; ++k) {
        SCOPED_TRACE(k);
        // Clears the pair set in the pass before, so that each pass packs exactly one linked pair.
        std::memset(model::detail::writable_frame().input_links, 0, sizeof model::detail::writable_frame().input_links);
        // Cycles through 1, 2 and 3, so packing must test for non-zero and not copy the low bit: a
        // 2 has that bit clear.
        model::detail::writable_frame().input_links[k] = static_cast<std::uint8_t>(k % 3 + 1);
        bitmap_link_tables();
        // Pair 13, for example, must give 0x20 in byte 1 and 0 in the other fifteen.
        for (int j = 0; j < 16; ++j) EXPECT_EQ(model::frame().input_bit_links[j], j == k / 8 ? 1 << (k % 8) : 0);
        // Back through the model, as a received map is: onto the other side.
        std::array<std::uint8_t, model::kLinkMapBytes> bits;
        std::memcpy(bits.data(), model::frame().input_bit_links, bits.size());
        // Unpacking to the outputs keeps the result apart from the input table that was packed, so
        // the values set above cannot pass for it.
        model::links_received(model::Side::outputs, bits);
        const std::uint8_t* back = model::frame().output_links;
        // The output table is not cleared between passes, so the zeros also show that the pair
        // from the pass before was removed.
        for (int p = 0; p < kLinkPairs; ++p) EXPECT_EQ(back[p], p == k ? 1 : 0);
    }
}
