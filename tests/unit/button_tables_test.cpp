// The pushbutton tables on the wire and in the button file: the 0xFD frame
// the terminal sends (bytes, check byte, pauses, progress bar), the one it
// receives, and the file image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "buttons/buttons.h"
#include "buttons/buttons_internal.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/test_backend.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/receive_state.h"
#include "sim/frames.h"
#include "support/controller_line.h"

using platform::screen_text;

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::paired_frame;

// A frame of paired values as the controller sends it, with its check byte.
// Both tables in the order of the wire: the template of each output, then the templates.
Bytes wire_values() {
    Bytes values(model::frame().output_button_templates, model::frame().output_button_templates + kChannels);
    for (const auto& table : model::frame().button_tables) values.insert(values.end(), table, table + kButtons);
    return values;
}

void fill_tables() {
    // The remainder keeps each template number in 0..63, the range that receiving and loading
    // leave unchanged, so round trips compare equal. Output 17 gets 85 % 64 = 21.
    for (int o = 0; o < kChannels; ++o) model::detail::writable_frame().output_button_templates[o] = static_cast<std::uint8_t>((o * 5) % kTemplates);
    // The cast wraps modulo 256: table 3, button 5 gives (192 + 5) * 7 = 1379, stored as 99.
    for (int t = 0; t < kTemplates; ++t)
        for (int b = 0; b < kButtons; ++b) model::detail::writable_frame().button_tables[t][b] = static_cast<std::uint8_t>((t * 64 + b) * 7);
}

// The tables are 256 + 64 * 64 = 4352 values. Each travels as two bytes, the low seven bits first
// and then the top bit, which makes 8704; the check byte brings the data to 8705.
constexpr int kFrameBytes = 8707;        // control byte, 8705 data bytes, terminator
constexpr int kFirstTemplateByte = 513;  // after the control byte and 256 pairs

// Registers the button handlers before each test body, because the receiving tests feed raw port
// bytes through check_rcvd_data(). The static members serve the pause test, whose byte hook
// captures nothing.
class ButtonTables : public ControllerLine {
protected:
    ButtonTables() { register_button_handlers(); }

    // The ring holds 4000 bytes: a frame this long arrives over several pump calls.
    void receive_in_pieces(const Bytes& bytes) {
        // Each pass hands over at most one ring's worth and pumps it before the next: 8707 bytes
        // go in as 4000, 4000 and 707.
        for (std::size_t at = 0; at < bytes.size(); at += kPortInputBufferSize) {
            const std::size_t piece = std::min<std::size_t>(kPortInputBufferSize, bytes.size() - at);
            port_received(model::settings().port, bytes.data() + at, piece);
            check_rcvd_data();
        }
    }

    // Total sleep so far, noted when the byte of that index had just gone out, so the difference
    // between neighbours is the pause between them.
    static int slept_before_byte[kFrameBytes + 1];
    static platform::TestBackend* backend;
    static int blocks_at_first_template_byte;
};

int ButtonTables::slept_before_byte[kFrameBytes + 1];
platform::TestBackend* ButtonTables::backend = nullptr;
// -1 means the byte was never reached and cannot be mistaken for a count of blocks.
int ButtonTables::blocks_at_first_template_byte = -1;

int progress_blocks() {
    int blocks = 0;
    for (int x = 27; x < 27 + 27; ++x) blocks += screen_text(x, 7, 1) == "\xDB";
    return blocks;
}

}  // namespace

TEST_F(ButtonTables, SentFrameHoldsTheTemplatesFirstThenTheTables) {
    fill_tables();
    // 200 has its top bit set, so the second byte of the pair is exercised too. It must be stored
    // before the expected frame is built.
    model::detail::writable_frame().button_tables[0][0] = 200;
    const Bytes expected = paired_frame(0xFD, wire_values());

    transmit_buttons(23, 6);

    ASSERT_EQ(sent.size(), static_cast<std::size_t>(kFrameBytes));
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(sent[kFirstTemplateByte], 0x48) << "200 travels as 0x48 0x01";
    EXPECT_EQ(sent[kFirstTemplateByte + 1], 0x01);
    unsigned sum = 0;
    // The sum runs over the whole values, not their paired bytes, and its low seven bits sit just
    // before the terminator.
    for (std::uint8_t v : wire_values()) sum += v;
    EXPECT_EQ(sent[kFrameBytes - 2], sum & 0x7F) << "check byte";
}

TEST_F(ButtonTables, APauseFollowsEachTemplateAndTheBarFills) {
    fill_tables();
    backend = &term;
    after_byte = [](std::uint8_t) {
        const int index = static_cast<int>(sent.size()) - 1;
        slept_before_byte[index] = backend->slept_ms();
        if (index == kFirstTemplateByte) blocks_at_first_template_byte = progress_blocks();
    };
    transmit_buttons(23, 6);
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(kFrameBytes));

    // 40 ms after each template's 128 data bytes, the last one included, and nowhere else.
    std::vector<int> pauses_before;
    for (int i = 1; i < kFrameBytes; ++i) {
        const int pause = slept_before_byte[i] - slept_before_byte[i - 1];
        if (pause == 0) continue;
        EXPECT_EQ(pause, 40) << "before byte " << i;
        pauses_before.push_back(i);
    }
    ASSERT_EQ(pauses_before.size(), 64u);
    // Template 0 gives 513 + 128 = 641. The last gives 513 + 8192 = 8705, the index of the check
    // byte, so the final pause comes before that byte.
    for (int t = 0; t < 64; ++t) EXPECT_EQ(pauses_before[t], kFirstTemplateByte + 128 * (t + 1)) << "template " << t;
    // The total also rules out sleep before the first byte or after the last, which the loop
    // cannot see.
    EXPECT_EQ(term.slept_ms(), 64 * 40);

    // 256 / 40 rounds down to 6; the other 21 blocks appear while the templates go out.
    EXPECT_EQ(blocks_at_first_template_byte, 6) << "a block for every 40 output templates";
    EXPECT_EQ(progress_blocks(), 27);
    EXPECT_EQ(screen_text(34, 6, 15), "SENDING BUTTONS");
}

TEST_F(ButtonTables, ReceivedTablesAreStoredAndPublishedOnlyWhenWhole) {
    model::settings().run_server = 1;
    struct Case {
        const char* name;
        int values;  // of the 4352 in a whole frame
        bool stored;
    } cases[] = {
        {"whole: 8705 data bytes", 4352, true},
        {"a pair short: 8703", 4351, false},
        {"a pair over: 8707", 4353, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_system_tables();
        model::settings().run_server = 1;
        std::filesystem::remove("butns.ndf");
        Bytes values(c.values);
        // The first 256 values stay within 0..63 so that none is clamped; the rest wrap modulo
        // 256, the last being 4351 * 3 = 13053, stored as 253.
        for (int k = 0; k < c.values; ++k) values[k] = static_cast<std::uint8_t>(k < 256 ? k % 64 : k * 3);
        // A marker different from the 3 that a stored frame sets, so a rejected frame shows by
        // leaving 7.
        model::detail::writable_link().got_sysinfo = 7;

        receive_in_pieces(paired_frame(0xFD, values));

        EXPECT_EQ(model::link().got_sysinfo, c.stored ? 3 : 7);
        EXPECT_EQ(std::filesystem::exists("butns.ndf"), c.stored);
        EXPECT_EQ(model::frame().output_button_templates[255], c.stored ? 255 % 64 : 0);
        EXPECT_EQ(model::frame().button_tables[63][63], c.stored ? std::uint8_t(4351 * 3) : 63);
        if (c.stored) {
            EXPECT_EQ(wire_values(), values);
            EXPECT_EQ(read_file_bytes("butns.ndf"), button_file_image());
        }
    }
}

TEST_F(ButtonTables, AReceivedTemplateAbove64IsTakenAs64) {
    Bytes values(4352, 0);
    values[0] = 200;
    // Template numbers count from 0, so 64 is the first one out of range. Clamping does not reject
    // the frame: got_sysinfo still becomes 3.
    values[1] = 64;
    values[2] = 63;
    receive_in_pieces(paired_frame(0xFD, values));
    EXPECT_EQ(model::frame().output_button_templates[0], 63);
    EXPECT_EQ(model::frame().output_button_templates[1], 63);
    EXPECT_EQ(model::frame().output_button_templates[2], 63);
    EXPECT_EQ(model::link().got_sysinfo, 3);
}

TEST(ButtonFile, ImageIsTheTemplatesThenTheTemplateOfEachOutput) {
    reset_system_tables();
    fill_tables();
    const Bytes image = button_file_image();
    ASSERT_EQ(image.size(), 4352u);
    // The file reverses the order of the wire: 64 * 64 = 4096 button values come first, so table
    // 3, button 5 is at 197 and output 17 at 4113.
    EXPECT_EQ(image[64 * 3 + 5], model::frame().button_tables[3][5]);
    EXPECT_EQ(image[4096 + 17], model::frame().output_button_templates[17]);

    reset_system_tables();
    ASSERT_TRUE(load_button_file(image.data(), image.size()));
    EXPECT_EQ(button_file_image(), image);
}

TEST(ButtonFile, OnlyAWholeFileLoadsAndItsTemplatesStayInRange) {
    reset_system_tables();
    Bytes image(4352, 9);
    image[4096] = 200;
    image[4096 + 255] = 0xFF;
    for (std::size_t size : {std::size_t(0), std::size_t(4351), std::size_t(4353)}) {
        SCOPED_TRACE(size);
        Bytes file = image;
        // Cuts the image or pads it with one more 9, leaving the length as the reason for refusal.
        file.resize(size, 9);
        EXPECT_FALSE(load_button_file(file.data(), file.size()));
        EXPECT_EQ(model::frame().button_tables[0][0], 0) << "nothing changed";
        EXPECT_EQ(model::frame().output_button_templates[0], 0);
    }
    ASSERT_TRUE(load_button_file(image.data(), image.size()));
    EXPECT_EQ(model::frame().button_tables[10][10], 9);
    EXPECT_EQ(model::frame().output_button_templates[0], 63);
    EXPECT_EQ(model::frame().output_button_templates[255], 63);
    EXPECT_EQ(model::frame().output_button_templates[1], 9);
}
