// The controller's reports of its equipment (0xE5, 0xE0, 0xF0) through the
// receive pump: what each stores, and that each draws only on its own screens.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "equipment/equipment.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/system_tables.h"
#include "platform/screen.h"
#include "platform/test_backend.h"
#include "sim/frames.h"
#include "support/controller_line.h"
#include "ui/screen_kit.h"
#include "xpoint/xpoint.h"
#include "xpoint/xpoint_internal.h"

using platform::screen_text;

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::paired_frame;

// 17 lines of 20 values: 16 characters and 4 the terminal skips.
Bytes description_values(const std::vector<std::string>& lines) {
    // The filler '#' stays in positions 16 to 19 of each line, so a skipped value that reached the
    // stored text would show in the comparison.
    Bytes values(340, '#');
    // A short line is padded with blanks to 16, while lines beyond the end of the list stay '#'
    // throughout, so {"SOMETHING"} still yields the full count of 340. More than 17 lines would
    // write past the end.
    for (std::size_t e = 0; e < lines.size(); ++e)
        for (std::size_t c = 0; c < 16; ++c) values[20 * e + c] = c < lines[e].size() ? lines[e][c] : ' ';
    return values;
}

// The handlers are registered in the constructor, before a test body can pass a frame to
// receive().
class StatusMessages : public ControllerLine {
protected:
    StatusMessages() { register_equipment_handlers(); }
};

}  // namespace

// Each value travels as its low seven bits, then its high bit: 0x7F, 0x01 is 0xFF. The check byte
// is the low seven bits of the sum of the values: 0xFF + 0x0F + 0x3F = 0x14D, sent as 0x4D.
TEST_F(StatusMessages, ActiveMasksOfTheWorkedExample) {
    receive({0xF0, 0x7F, 0x01, 0x0F, 0x00, 0x3F, 0x00, 0x4D, 0xFF});
    EXPECT_EQ(model::frame().qmt1_8, 0xFF);
    EXPECT_EQ(model::frame().qmt9_16, 0x0F);
    EXPECT_EQ(model::frame().xy1_6, 0x3F);
    EXPECT_EQ(model::link().got_sysinfo, 2);
    EXPECT_EQ(model::link().got_mcu_masks, 1);
}

// Values 0 to 31 hold two bytes per module, low outputs first, so value 31 bit 7 is module index
// 15, port index 8 + 7 = 15. Values 32 to 35 are one 32-bit row of responding modules, where value
// 35 bit 7 is entry 24 + 7 = 31. The buses follow from value 36, six to a byte.
TEST_F(StatusMessages, ModulePortTableFillsPanelsModulesAndBuses) {
    Bytes values(40, 0);
    values[0] = 0x03;   // module 1: outputs 1 and 2
    values[31] = 0x80;  // module 16, port 16
    values[32] = 0x05;  // modules 1 and 3 respond
    values[35] = 0x80;  // entry 31
    values[36] = 0xFF;  // buses 1 to 6 of the first group; bits 6 and 7 do not count
    receive(paired_frame(0xE0, values));

    EXPECT_EQ(model::frame().qmt_ports[0][0], 1);
    EXPECT_EQ(model::frame().qmt_ports[0][1], 1);
    EXPECT_EQ(model::frame().qmt_ports[0][2], 0);
    EXPECT_EQ(model::frame().qmt_ports[15][15], 1);
    EXPECT_EQ(model::frame().active_qmts[0], 1);
    EXPECT_EQ(model::frame().active_qmts[1], 0);
    EXPECT_EQ(model::frame().active_qmts[2], 1);
    EXPECT_EQ(model::frame().active_qmts[31], 1);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(model::frame().active_xys[k], 1) << k;
    EXPECT_EQ(model::frame().active_xys[6], 0) << "bit 6 is not bus 7";
    EXPECT_EQ(model::link().got_sysinfo, 12);
}

TEST_F(StatusMessages, DescriptionCharactersLoseTheirHighBit) {
    Bytes values = description_values({"QMT1 VIDEO HD", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                       "Not Defined"});
    values[20 * 1 + 0] = 'A' | 0x80;  // second byte of the pair 1
    // The 5 is a mark set beforehand: the port table leaves 12 here and the masks leave 2, so
    // finding 5 afterwards shows that the description wrote nothing.
    model::detail::writable_link().got_sysinfo = 5;
    receive(paired_frame(0xE5, values));
    EXPECT_EQ(std::string(model::frame().system_defstr[0]), "QMT1 VIDEO HD   ");
    EXPECT_EQ(model::frame().system_defstr[1][0], 'A');
    EXPECT_EQ(std::string(model::frame().system_defstr[16]), "Not Defined     ");
    // A stored line is 16 characters and a terminator at index 16, which the handler must keep
    // even for the last line.
    EXPECT_EQ(model::frame().system_defstr[16][16], '\0');
    EXPECT_EQ(model::link().got_sysinfo, 5) << "the description leaves it";
}

// Each count is wrong by one value, short or long, and the fields are given recognisable contents
// first so that a partial store would be noticed.
TEST_F(StatusMessages, AWrongCountChangesNothingAndDrawsNothing) {
    model::session().screen_active = screens::crosspoint_map;
    xpoint_screen();
    model::detail::writable_frame().qmt1_8 = 0x11;
    std::memcpy(model::detail::writable_frame().system_defstr[3], "KEEP THIS LINE  ", 17);
    model::detail::writable_frame().qmt_ports[0][4] = 1;
    model::detail::writable_link().got_sysinfo = 9;
    // This is a copy, not a reference, so it keeps the cells as they were before the first frame.
    const con::Screen before = con::screen();
    struct Case {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"masks of 2 values", paired_frame(0xF0, {1, 2})},
        {"masks of 4 values", paired_frame(0xF0, {1, 2, 3, 4})},
        {"port table of 39 values", paired_frame(0xE0, Bytes(39, 0xFF))},
        {"description of 339 values", paired_frame(0xE5, Bytes(339, 'x'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receive(c.frame);
        EXPECT_EQ(model::frame().qmt1_8, 0x11);
        EXPECT_EQ(std::string(model::frame().system_defstr[3]), "KEEP THIS LINE  ");
        EXPECT_EQ(model::frame().qmt_ports[0][4], 1);
        EXPECT_EQ(model::link().got_sysinfo, 9);
        EXPECT_EQ(model::link().got_mcu_masks, 0);
        EXPECT_TRUE(con::screen().cells == before.cells);
    }
}

// Output 1 of the page is on row 7 and the mark goes in column 2, so bits 0 and 1 of the first
// value mark rows 7 and 8 and leave row 9 blank.
TEST_F(StatusMessages, PanelsShowAsPOnTheMapOfTheirOutputs) {
    model::session().screen_active = screens::crosspoint_map;
    model::session().in_page = model::session().out_page = 0;
    xpoint_screen();
    con::go_to(20, 12);
    Bytes values(40, 0);
    values[0] = 0x03;
    receive(paired_frame(0xE0, values));
    EXPECT_EQ(screen_text(2, 7, 1), "p");
    EXPECT_EQ(screen_text(2, 8, 1), "p");
    EXPECT_EQ(screen_text(2, 9, 1), " ");
    EXPECT_EQ(platform::fg_at(2, 7), con::LIGHTBLUE);
    EXPECT_EQ(con::where_x(), 20) << "the cursor stays where the map had it";
    EXPECT_EQ(con::where_y(), 12);
}

TEST_F(StatusMessages, OnAnUnrelatedScreenTablesChangeButNothingIsDrawn) {
    for (std::int16_t screen : {screens::main_menu, screens::button_editor, screens::alpha_editor,
                                screens::salvo_list, screens::help_viewer}) {
        SCOPED_TRACE(screen);
        // Without a reset, what the first pass stored would satisfy the checks of the later
        // passes.
        reset_system_tables();
        model::session().screen_active = screen;
        const con::Screen before = con::screen();
        Bytes ports(40, 0xFF);
        receive(paired_frame(0xE0, ports));
        receive(paired_frame(0xE5, description_values({"SOMETHING"})));
        receive(paired_frame(0xF0, {0x0F, 0x01, 0x3F}));
        EXPECT_EQ(model::frame().qmt_ports[3][3], 1);
        EXPECT_EQ(model::frame().system_defstr[0][0], 'S');
        EXPECT_EQ(model::frame().qmt1_8, 0x0F);
        // The port table set 12 and the description left it alone; the masks, arriving last, bring
        // it to 2.
        EXPECT_EQ(model::link().got_sysinfo, 2);
        EXPECT_TRUE(con::screen().cells == before.cells);
    }
}
