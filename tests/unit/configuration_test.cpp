// The frame's configuration tables change only through the model's
// operations: whatever changes one (a frame received, an editor, a file
// loaded), each change is announced once, with what changed, after the
// table holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alphas/transmission.h"
#include "app/exit_state.h"
#include "buttons/buttons.h"
#include "buttons/buttons_internal.h"
#include "equipment/equipment.h"
#include "model/configuration.h"
#include "model/frame.h"
#include "model/model.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "serial/receive_state.h"
#include "sim/frames.h"
#include "support/controller_line.h"
#include "xpoint/xpoint_internal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives the tests direct access to the tables, past the model's operations, so a plain write
// through it announces nothing.
model::Frame& tables() { return model::detail::writable_frame(); }
std::string numbers(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
    return text;
}

std::string side_name(model::Side side) { return side == model::Side::inputs ? "input" : "output"; }
std::string change_name(model::Change change) {
    // Indexed by the numeric value of the enum, so this order must match the order of
    // model::Change.
    static const char* const kChanges[] = {"received", "edited", "loaded"};
    return kChanges[static_cast<int>(change)];
}
// "0..255" for every channel, else the channels one by one.
std::string channels_text(std::span<const std::uint8_t> channels) {
    // The short form needs all 256 channels in ascending order, each equal to its index; 255
    // channels or another order is written out one by one. Both forms start with a blank so that
    // callers can append them directly.
    bool every = channels.size() == kChannels;
    for (std::size_t k = 0; every && k < channels.size(); ++k) every = channels[k] == k;
    if (every) return " 0..255";
    std::string text;
    for (std::uint8_t k : channels) text += " " + std::to_string(k);
    return text;
}

// Writes each event down, with what a reader sees of the table at that moment.
class Recorder : public model::Subscriber {
public:
    std::vector<std::string> heard;
    // Read when an event arrives: the table as the subscriber finds it.
    std::function<std::string()> look = [] { return std::string(); };

    void equipment_reported(const model::EquipmentReported& e) override {
        static const char* const kParts[] = {"description", "module ports", "active masks"};
        note(std::string("equipment ") + kParts[static_cast<int>(e.part)]);
    }
    void inhibits_changed(const model::InhibitsChanged& e) override {
        note("inhibits" + channels_text(e.outputs) + " " + change_name(e.change));
    }
    void links_changed(const model::LinksChanged& e) override {
        note(side_name(e.side) + " links " + change_name(e.change));
    }
    void buttons_changed(const model::ButtonsChanged& e) override { note("buttons " + change_name(e.change)); }
    void notes_changed(const model::NotesChanged& e) override {
        note(side_name(e.side) + " notes" + channels_text(e.channels) + " " + change_name(e.change));
    }
    void labels_changed(const model::LabelsChanged& e) override {
        note(side_name(e.side) + " labels" + channels_text(e.channels));
    }

private:
    void note(std::string text) {
        // look() runs while the event is being delivered. If a change were announced before the
        // table held it, the old value would land in the brackets and the comparison would fail.
        const std::string seen = look();
        heard.push_back(seen.empty() ? text : text + " [" + seen + "]");
    }
};

// Connects three groups of handlers and one recorder for each test, so frames, edits and loads are
// heard through the same list.
class Configuration : public ControllerLine {
protected:
    Configuration() {
        register_equipment_handlers();
        register_button_handlers();
        register_alpha_handlers();
        model::subscribe(recorder);
    }
    // The recorder is a member of this class and is destroyed after this body, so it has to be
    // unsubscribed here, before the model could call a dead object.
    ~Configuration() override { model::unsubscribe(recorder); }

    // The port's ring holds kPortInputBufferSize bytes: a longer frame arrives over several pump calls.
    void receive_whole(const Bytes& bytes) {
        constexpr std::size_t kPiece = kPortInputBufferSize;
        for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
            const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
            receive(Bytes(from, from + static_cast<std::ptrdiff_t>(std::min(kPiece, bytes.size() - at))));
        }
    }

    Recorder recorder;
};

Bytes row_bits(std::initializer_list<int> inputs) {
    Bytes bits(32, 0);
    // Sets bit i % 8 of byte i / 8, lowest bit first: input 3 sets 0x08 in byte 0, input 200 sets
    // 0x01 in byte 25. The 32 bytes hold the 256 inputs of a row.
    for (int i : inputs) bits[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1 << (i % 8));
    return bits;
}

}  // namespace

TEST_F(Configuration, EachFrameReceivedIsAnnouncedOnceAfterItsTableHoldsIt) {
    model::detail::writable_link().allow_mcu_links = 1;
    Bytes description(340, 'x');
    std::memcpy(description.data(), "SYSTEM ONE      ", 16);
    Bytes ports(40, 0);
    ports[2] = 0x01;  // module 2, port 1
    Bytes buttons(256 + 64 * 64, 0);
    buttons[9] = 70;                // output 10's template, past the last: the last
    // Offset 256 + 192 + 5 = 453 passes the output entries and three full tables, landing in
    // button_tables[3][5].
    buttons[256 + 64 * 3 + 5] = 200;  // template 4, button 6
    Bytes links(16, 0);
    // Byte 1, bit 1 is 8 + 1 = 9. The map is kept in two forms and the case looks at both:
    // input_links[9] becomes 1 and the packed input_bit_links[1] becomes 2.
    links[1] = 0x02;  // pair 9
    struct Case {
        const char* name;
        Bytes frame;
        std::function<std::string()> look;
        std::string heard;
    };
    // Each look reads table cells its frame should change. The inhibit case also reads input 4,
    // whose bit the frame leaves clear, so a shifted row would show.
    const Case cases[] = {
        {"inhibit row", sim::addressed_frame(sim::code::inhibit_row, 7, row_bits({3, 200})),
         [] { return numbers({tables().inhibits[7][3], tables().inhibits[7][200], tables().inhibits[7][4]}); },
         "inhibits 7 received [1 1 0]"},
        {"input link map", sim::paired_frame(sim::code::input_links, links),
         [] { return numbers({tables().input_links[9], tables().input_bit_links[1]}); }, "input links received [1 2]"},
        {"output link map", sim::paired_frame(sim::code::output_links, links),
         [] { return numbers({tables().output_links[9], tables().output_bit_links[1]}); },
         "output links received [1 2]"},
        {"button tables", sim::paired_frame(sim::code::button_tables, buttons),
         [] { return numbers({tables().output_button_templates[9], tables().button_tables[3][5]}); },
         "buttons received [63 200]"},
        {"system description", sim::paired_frame(sim::code::system_description, description),
         [] { return std::string(tables().system_defstr[0], 16); }, "equipment description [SYSTEM ONE      ]"},
        {"module ports", sim::paired_frame(sim::code::module_ports, ports),
         [] { return std::to_string(tables().qmt_ports[1][0]); }, "equipment module ports [1]"},
        {"active masks", sim::paired_frame(sim::code::active_masks, {0x81, 0x02, 0x03}),
         [] { return numbers({tables().qmt1_8, tables().qmt9_16, tables().xy1_6}); },
         "equipment active masks [129 2 3]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.heard.clear();
        // Has to be in place before the frame goes in, because the event arrives during
        // receive_whole().
        recorder.look = c.look;
        receive_whole(c.frame);
        // Comparing the whole list with one entry catches a second announcement as well as a
        // missing one.
        EXPECT_EQ(recorder.heard, std::vector<std::string>{c.heard});
    }
}

TEST_F(Configuration, AFrameOfTheWrongSizeChangesAndAnnouncesNothing) {
    model::detail::writable_link().allow_mcu_links = 1;
    // Each is one byte off the size that is taken: 31 for 32, 15 for 16, 4351 for 4352, 339 for
    // 340, 41 for 40 and 2 for 3.
    const Bytes frames[] = {
        sim::addressed_frame(sim::code::inhibit_row, 7, Bytes(31, 0xFF)),
        sim::paired_frame(sim::code::input_links, Bytes(15, 0xFF)),
        sim::paired_frame(sim::code::button_tables, Bytes(256 + 64 * 64 - 1, 1)),
        sim::paired_frame(sim::code::system_description, Bytes(339, 'x')),
        sim::paired_frame(sim::code::module_ports, Bytes(41, 0xFF)),
        sim::paired_frame(sim::code::active_masks, Bytes(2, 0xFF)),
    };
    for (const Bytes& frame : frames) receive_whole(frame);
    EXPECT_EQ(recorder.heard, std::vector<std::string>{});
    // The 0xFF bytes would have set this inhibit and the link below to 1 had the frames been
    // stored.
    EXPECT_EQ(tables().inhibits[7][0], 0);
    EXPECT_EQ(tables().input_links[0], 0);
    EXPECT_EQ(tables().button_tables[0][1], 1);
    EXPECT_EQ(tables().system_defstr[0][0], '\0');
    EXPECT_EQ(tables().qmt1_8, 0);
}

TEST_F(Configuration, EachEditIsAnnouncedOnceAfterItsTableHoldsIt) {
    struct Case {
        const char* name;
        std::function<void()> edit;
        std::function<std::string()> look;
        std::string heard;
    };
    // The cases run in order on the same tables: the second toggle depends on the first having
    // left 1. Link pair 127, button 63 of table 63 and output 255 are the last valid indices. The
    // note of 130 characters is cut to 128.
    const Case cases[] = {
        {"inhibit toggled on the map", [] { toggle_inhibit(4, 9); },
         [] { return std::to_string(tables().inhibits[4][9]); },
         "inhibits 4 edited [1]"},
        {"and off again", [] { toggle_inhibit(4, 9); }, [] { return std::to_string(tables().inhibits[4][9]); },
         "inhibits 4 edited [0]"},
        {"link set", [] { model::link_set(model::Side::outputs, 127, true); },
         [] { return std::to_string(tables().output_links[127]); }, "output links edited [1]"},
        {"button set", [] { model::button_set(63, 63, 17); },
         [] { return std::to_string(tables().button_tables[63][63]); },
         "buttons edited [17]"},
        {"template set", [] { model::output_template_set(255, 12); },
         [] { return std::to_string(tables().output_button_templates[255]); }, "buttons edited [12]"},
        {"note set", [] { model::note_set(model::Side::inputs, 200, std::string(130, 'n')); },
         [] { return std::to_string(std::strlen(tables().input_chan_notes[200])); }, "input notes 200 edited [128]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.heard.clear();
        recorder.look = c.look;
        c.edit();
        EXPECT_EQ(recorder.heard, std::vector<std::string>{c.heard});
    }
}

// Indices just past an end and a template number of 64 are refused outright. Frames and files
// differ: there a template past the last is stored as 63.
TEST_F(Configuration, AnEditOutsideTheTablesChangesAndAnnouncesNothing) {
    model::link_set(model::Side::inputs, 128, true);
    model::link_set(model::Side::inputs, -1, true);
    model::button_set(64, 0, 1);
    model::button_set(0, 64, 1);
    model::output_template_set(256, 1);
    model::output_template_set(0, 64);
    EXPECT_EQ(recorder.heard, std::vector<std::string>{});
    // 0 is the starting value; a clamped edit would have left 63.
    EXPECT_EQ(tables().output_button_templates[0], 0);
}

TEST_F(Configuration, AButtonFileLoadedIsAnnouncedOnce) {
    Bytes file(64 * 64 + 256, 3);
    file[64 * 64 + 1] = 99;  // a template past the last counts as the last
    recorder.look = [] { return numbers({tables().button_tables[0][0], tables().output_button_templates[1]}); };
    ASSERT_TRUE(load_button_file(file.data(), file.size()));
    // One event covers both parts of the file, and its bracket shows that buttons and templates
    // were both in place by then.
    EXPECT_EQ(recorder.heard, std::vector<std::string>{"buttons loaded [3 63]"});
}

TEST_F(Configuration, AConfigurationImageLoadedAnnouncesEveryTableOnceInOrder) {
    // Labels as a file stores them (blank, not empty): only one of them differs.
    auto blank_labels = [] {
        for (int k = 0; k < kChannels; ++k) {
            std::memcpy(tables().input_alphas[k], "        ", 9);
            std::memcpy(tables().output_alphas[k], "        ", 9);
        }
    };
    // Has to run before the marks below, or it would wipe STUDIO 3.
    blank_labels();
    // Copies eight bytes, so the NUL from blank_labels() stays behind the label.
    std::memcpy(tables().input_alphas[2], "STUDIO 3", 8);
    tables().input_links[5] = 1;
    tables().button_tables[1][2] = 77;
    std::strcpy(tables().output_chan_notes[9], "ON AIR");
    tables().inhibits[6][7] = 1;
    const std::vector<std::uint8_t> image = build_configuration_image();
    // The image was built from the marked tables; wiping them now means the marks can come back
    // only from the image.
    reset_system_tables();
    blank_labels();
    // Takes the blank labels as already announced, so the load reports just the one that differs,
    // input 2.
    model::count_labels_announced();

    recorder.look = [] {
        return std::string(tables().input_alphas[2], 8) + " " + std::to_string(tables().input_links[5]) + " " +
               std::to_string(tables().button_tables[1][2]) + " " + tables().output_chan_notes[9] + " " +
               std::to_string(tables().inhibits[6][7]);
    };
    load_configuration_image(image.data(), image.size());
    // The first event is expected to show the same bracket as the last: these tables are all
    // loaded before anything is announced.
    const std::string all = " [STUDIO 3 1 77 ON AIR 1]";
    // Labels are reported by the channels that differ, so the output side has no label event at
    // all. The other tables are announced whole, even the output links, which hold no mark.
    const std::vector<std::string> heard = {
        "input labels 2" + all,      "input links loaded" + all,       "output links loaded" + all,
        "buttons loaded" + all,      "input notes 0..255 loaded" + all, "output notes 0..255 loaded" + all,
        "inhibits 0..255 loaded" + all,
    };
    EXPECT_EQ(recorder.heard, heard);
}
