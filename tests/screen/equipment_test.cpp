// The installed-equipment window on the virtual screen: the four tabs, the
// switching of modules and buses (sent, then shown once the controller
// answers), and the window's common keys and mouse.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/menu.h"
#include "equipment/equipment.h"
#include "equipment/equipment_internal.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "sim/frames.h"
#include "support/controller_line.h"
#include "ui/loop_work.h"
#include "ui/screen_kit.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;
namespace key = platform::key;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the controller's report of what is switched on: a holds modules 1 to 8, b modules 9 to 16
// and c the XY buses, with bit 0 for the lowest number. So (0x05, 0x04, 0x3F) reports modules 1, 3
// and 11 and all six buses.
Bytes masks_frame(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    return sim::paired_frame(sim::code::active_masks, {a, b, c});
}

const std::string kDiamond = "\x04";

// What a pair of on/off fields shows: "on", "off" or something else.
std::string switch_state(int row, int on_column, int off_column) {
    // The diamond must have the right colour and the opposite field must be blank. A pair with
    // both fields marked, or neither, comes out as "?" and so fails a test for on or for off.
    const bool on = screen_text(on_column, row, 1) == kDiamond && fg_at(on_column, row) == con::LIGHTGREEN &&
                    screen_text(off_column, row, 1) == " ";
    const bool off = screen_text(off_column, row, 1) == kDiamond && fg_at(off_column, row) == con::LIGHTRED &&
                     screen_text(on_column, row, 1) == " ";
    return on ? "on" : off ? "off" : "?";
}
std::string module_state(int module) {  // 1 to 16
    // Both halves of the table use rows 10 to 17: module 11 gives 10 + 10 % 8 = 12 and, being
    // above 8, the right-hand columns 56 and 66.
    const int row = 10 + (module - 1) % 8;
    return module <= 8 ? switch_state(row, 17, 27) : switch_state(row, 56, 66);
}
// Buses count from 1 and start one row lower than the modules: bus 1 is on row 11, bus 6 on row
// 16.
std::string bus_state(int bus) { return switch_state(10 + bus, 36, 55); }

void expect_cursor(int x, int y) {
    EXPECT_EQ(con::where_x(), x);
    EXPECT_EQ(con::where_y(), y);
}

// A test queues its keys, clicks and checks on term, then run_window plays them against the
// window's own loop. Checks inside then() see the screen, and the bytes collected in sent, as they
// stand at that point of the script.
class EquipmentWindow : public ControllerLine {
protected:
    EquipmentWindow() {
        model::detail::writable_link().connected = 1;  // the link is up: every screen is as it is drawn
        register_equipment_handlers();
        work.pump = check_rcvd_data;
    }
    ScriptedLoopWork work;

    // Plays the script queued so far and hands back the result of set_system. Input state left by
    // an earlier run is cleared first, which matters where one test opens the window several
    // times.
    int run_window() {
        platform::reset_input();
        return term.run([] { set_system(); });
    }
    // The controller's answer arrives; the window's loop takes it on its next pass.
    void controller_sends(const Bytes& frame) {
        // The frame is captured by value because the step runs later, inside run_window, when a
        // caller's temporary is gone.
        term.then([frame] { port_received(model::settings().port, frame.data(), frame.size()); }).idle(1);
    }
    // Masks the controller has reported, as after its first report.
    static void masks_known(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
        model::detail::writable_frame().qmt1_8 = a;
        model::detail::writable_frame().qmt9_16 = b;
        model::detail::writable_frame().xy1_6 = c;
        // This flag, not the mask values, tells the window that the masks are known; zero masks
        // with the flag set really mean everything off.
        model::detail::writable_link().got_mcu_masks = 1;
    }
};

}  // namespace

TEST_F(EquipmentWindow, OpensOnTheModulesWithTheControllersMasks) {
    // 0x05 has bits 0 and 2 set, for modules 1 and 3; 0x80 has bit 7 set, for module 16.
    masks_known(0x05, 0x80, 0);
    model::detail::writable_frame().active_qmts[0] = 1;
    model::detail::writable_frame().active_qmts[15] = 1;
    term.then([] {
        EXPECT_EQ(model::session().screen_active, screens::equipment_qmts);
        EXPECT_EQ(screen_text(4, 6, 1), "\xDA");
        EXPECT_EQ(screen_text(77, 22, 1), "\xD9");
        EXPECT_EQ(bg_at(40, 15), con::BLUE);
        EXPECT_EQ(screen_text(7, 6, 10), "SOC PANELS");
        EXPECT_EQ(screen_text(6, 6, 1), "\xB4");
        EXPECT_EQ(fg_at(7, 6), con::LIGHTBLUE);
        EXPECT_EQ(screen_text(36, 6, 5), "QMT'S");
        EXPECT_EQ(fg_at(36, 6), con::LIGHTGREEN);
        EXPECT_EQ(screen_text(72, 6, 3), "ESC");
        EXPECT_EQ(fg_at(72, 6), con::LIGHTGREEN);
        EXPECT_EQ(screen_text(6, 23, 1), "\xB0");
        EXPECT_EQ(fg_at(79, 23), con::BLACK);
        EXPECT_EQ(bg_at(79, 7), con::LIGHTGRAY);
        EXPECT_EQ(screen_text(15, 8, 54), "Use Arrow Keys To Select And Spacebar To Toggle On/Off");
        EXPECT_EQ(screen_text(47, 17, 6), "QMT 16");
        EXPECT_EQ(screen_text(65, 17, 3), "( )");
        EXPECT_EQ(screen_text(70, 20, 2), "16");
        // Modules 1 and 3 on, 2 and 4 to 8 off; of 9 to 16 only 16 on.
        for (int m = 1; m <= 16; ++m) {
            SCOPED_TRACE(m);
            EXPECT_EQ(module_state(m), m == 1 || m == 3 || m == 16 ? "on" : "off");
        }
        // The row of response marks gives each module three columns: module 1 at 25, module 2 at
        // 28 and module 16 at 25 + 15 * 3 = 70.
        EXPECT_EQ(screen_text(25, 19, 1), "\xDC");
        EXPECT_EQ(fg_at(25, 19), con::LIGHTGREEN) << "module 1 responds";
        EXPECT_EQ(fg_at(28, 19), con::LIGHTRED);
        EXPECT_EQ(fg_at(70, 19), con::LIGHTGREEN);
        expect_cursor(17, 10);
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::normal);
    });
    run_window();
}

TEST_F(EquipmentWindow, SpaceSendsTheMasksAndTheMarkerFollowsOnlyTheEcho) {
    masks_known(0x05, 0x00, 0x3F);
    // Right goes through columns 17, 27 and 56, and Down from row 10 to 12, which ends on the
    // Active field of module 11.
    term.key(key::right).key(key::right).key(key::down).key(key::down).then([] { expect_cursor(56, 12); });
    term.key(' ').then([] {
        // Module 11 is bit 2 of the second mask, hence 0x04. Each mask travels as its low seven
        // bits followed by its top bit, and the byte before 0xFF is the sum of the masks kept to
        // seven bits: 0x05 + 0x04 + 0x3F = 0x48.
        EXPECT_EQ(sent, (Bytes{0xF0, 0x05, 0x00, 0x04, 0x00, 0x3F, 0x00, 0x48, 0xFF})) << "module 11 on in the copy";
        EXPECT_EQ(module_state(11), "off") << "nothing changes until the controller answers";
        EXPECT_EQ(model::frame().qmt9_16, 0x00);
    });
    controller_sends(masks_frame(0x05, 0x04, 0x3F));
    term.then([] {
        EXPECT_EQ(module_state(11), "on");
        EXPECT_EQ(module_state(1), "on");
        expect_cursor(56, 12);
    });
    run_window();
}

TEST_F(EquipmentWindow, AModuleThatDoesNotAnswerKeepsItsMarker) {
    masks_known(0x05, 0x00, 0x3F);
    // Module 2 is off already: its Inactive field sends the masks unchanged.
    term.key(key::right).key(key::down).key(' ').then([] {
        EXPECT_EQ(sent, (Bytes{0xF0, 0x05, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x44, 0xFF}));
        // Cleared by a step of the script, between the two sends, so that the next comparison sees
        // one frame only; a clear outside the step would run before the window opens.
        sent.clear();
    });
    // Left returns to module 2's Active field, which sets bit 1: 0x05 becomes 0x07, and the sum
    // becomes 0x46.
    term.key(key::left).key(' ').idle(3000).then([] {
        EXPECT_EQ(sent, (Bytes{0xF0, 0x07, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x46, 0xFF}));
        EXPECT_EQ(module_state(2), "off") << "no answer, no change";
    });
    run_window();
}

// Tries keys and mouse on the modules tab and keys on the bus tab. A frame carries all three
// masks, so one built before the first report would list units as off whose state is not known.
TEST_F(EquipmentWindow, BeforeTheControllerReportsItsMasksNothingIsSent) {
    model::detail::writable_frame().qmt1_8 = 0;  // as at start: not known, not "all off"
    term.key(' ').key(key::right).key(' ').click(17, 12).key(key::f2).key(' ').key(key::right).key(' ');
    term.then([] {
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(model::session().screen_active, screens::equipment_xys);
    });
    controller_sends(masks_frame(0x01, 0x00, 0x01));
    // The last Right left the cursor on bus 1's Inactive field, so this Space clears bit 0 of the
    // reported bus mask 0x01, while module 1's bit goes out unchanged.
    term.key(' ').then([] { EXPECT_EQ(sent, (Bytes{0xF0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF})); });
    run_window();
}

TEST_F(EquipmentWindow, OutOfRangeModulesAndBusesAreNeverSent) {
    masks_known(0, 0, 0);
    // Indexes count from 0 here. 6 and 7 would still fit in an eight-bit mask, so it takes a check
    // against the six buses to keep them out.
    for (int index : {-1, 6, 7, 200}) send_xy_active(index, 1);
    for (int index : {-1, 16, 255}) send_qmt_active(index, 1);
    EXPECT_TRUE(sent.empty());
    // The last valid index does go out, as bit 5 (0x20), which shows that the silence above came
    // from the range and not from unknown masks.
    send_xy_active(5, 1);
    EXPECT_EQ(sent, (Bytes{0xF0, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x20, 0xFF}));
}

// The fields form one ring, read down each column and then on to the next. Up and Down walk along
// it, Tab and Enter go from the last field to the first, and Left and Right stay in their row and
// wrap there.
TEST_F(EquipmentWindow, ModuleCursorRunsThroughTheFourColumns) {
    struct Step {
        std::uint8_t code;
        int x, y;
    } steps[] = {
        {key::up, 66, 17},    {key::tab, 17, 10},  {key::end, 66, 17},   {key::enter, 17, 10},
        {key::left, 66, 10},  {key::right, 17, 10}, {key::down, 17, 11}, {key::right, 27, 11},
        {key::home, 17, 10},  {key::f3, 17, 10},    {'x', 17, 10},
    };
    // Each entry gives the position after its key, counted from where the entry before left the
    // cursor, so the entries depend on their order.
    for (const Step& s : steps) {
        term.key(s.code).then([s] {
            SCOPED_TRACE(s.code);
            expect_cursor(s.x, s.y);
            EXPECT_EQ(model::session().screen_active, screens::equipment_qmts);
        });
    }
    // Seven Downs reach row 17, the bottom of the first column; the eighth goes to the top of the
    // second.
    for (int k = 0; k < 7; ++k) term.key(key::down);
    term.key(key::down).then([] { expect_cursor(27, 10); });
    run_window();
}

TEST_F(EquipmentWindow, ModulesSwitchAtTheReleaseOnTheirField) {
    masks_known(0x00, 0xFF, 0x00);
    // Module 2 sets 0x02. The second mask, 0xFF, travels as 0x7F and 0x01, but the sum is taken
    // over the whole masks: 0x02 + 0xFF = 0x101, which leaves 0x01 in seven bits.
    term.click(17, 11).then([] { EXPECT_EQ(sent, (Bytes{0xF0, 0x02, 0x00, 0x7F, 0x01, 0x00, 0x00, 0x01, 0xFF})); });
    term.then([] { sent.clear(); }).click(66, 17).then([] {
        // Clearing bit 7 of 0xFF gives 0x7F. The first mask is 0x00 again because module 2's
        // switch was not echoed, and each send starts from the reported masks.
        EXPECT_EQ(sent, (Bytes{0xF0, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x7F, 0xFF})) << "module 16 off";
    });
    // Two presses begin on a field but end beside or below it, and the click misses the fields
    // altogether; the place of the release decides.
    term.then([] { sent.clear(); }).press(27, 10).release(30, 10).press(56, 10).release(56, 18).click(40, 12);
    term.then([] { EXPECT_TRUE(sent.empty()) << "released off a field: nothing"; });
    run_window();
}

TEST_F(EquipmentWindow, XyBusesSwitchFromTheirTab) {
    masks_known(0x0F, 0x00, 0x03);
    term.key(key::f2).then([] {
        EXPECT_EQ(model::session().screen_active, screens::equipment_xys);
        EXPECT_EQ(fg_at(22, 6), con::LIGHTGREEN);
        EXPECT_EQ(fg_at(36, 6), con::LIGHTBLUE);
        EXPECT_EQ(screen_text(14, 13, 43), "XY-BUS 3 ->    ACTIVE( )        INACTIVE(\x04)");
        EXPECT_EQ(screen_text(14, 19, 16), "MCU Acknowledges");
        EXPECT_EQ(bus_state(1), "on");
        EXPECT_EQ(bus_state(2), "on");
        EXPECT_EQ(bus_state(3), "off");
        // Bus marks are three columns apart too: bus 1 at 31, bus 3 at 37 and bus 6 at 46.
        EXPECT_EQ(fg_at(31, 19), con::LIGHTGREEN);
        EXPECT_EQ(fg_at(37, 19), con::LIGHTRED);
        EXPECT_EQ(screen_text(46, 20, 1), "6");
        expect_cursor(36, 11);
    });
    for (int k = 0; k < 5; ++k) term.key(key::down);
    term.key(key::down).then([] { expect_cursor(55, 11); });
    // Bus 1 is bit 0, so 0x03 becomes 0x02; the module mask goes along unchanged and the sum is
    // 0x0F + 0x02 = 0x11.
    term.key(' ').then([] { EXPECT_EQ(sent, (Bytes{0xF0, 0x0F, 0x00, 0x00, 0x00, 0x02, 0x00, 0x11, 0xFF})); });
    term.key(key::up).then([] { expect_cursor(36, 16); });
    term.key(key::end).then([] { expect_cursor(55, 16); });
    term.key(key::f2).then([] { EXPECT_EQ(model::session().screen_active, screens::equipment_xys); });
    // The answer arrives with the cursor on the last field, and drawing the new markers must leave
    // it there.
    controller_sends(masks_frame(0x0F, 0x00, 0x02));
    term.then([] {
        EXPECT_EQ(bus_state(1), "off");
        expect_cursor(55, 16);
    });
    term.then([] { sent.clear(); }).click(36, 13).then([] {
        // Starts from the echoed 0x02: bus 3 adds 0x04 to give 0x06, and the sum is 0x0F + 0x06 =
        // 0x15.
        EXPECT_EQ(sent, (Bytes{0xF0, 0x0F, 0x00, 0x00, 0x00, 0x06, 0x00, 0x15, 0xFF})) << "bus 3 on";
    });
    run_window();
}

TEST_F(EquipmentWindow, PanelsTabShowsEachModulesPorts) {
    model::detail::writable_frame().qmt_ports[0][0] = model::detail::writable_frame().qmt_ports[0][1] = 1;  // module 1, port A: outputs 1 and 2
    // A module has two entries for each port, left before right: index 5 is 5 / 2 = 2, port C,
    // with remainder 1 for the right side.
    model::detail::writable_frame().qmt_ports[0][5] = 1;                    // port C, right
    model::detail::writable_frame().qmt_ports[15][15] = 1;                  // module 16, port H, right
    term.key(key::f1).then([] {
        EXPECT_EQ(model::session().screen_active, screens::equipment_panels);
        EXPECT_EQ(screen_text(7, 8, 30), "PORT -> A  B  C  D  E  F  G  H");
        EXPECT_EQ(screen_text(9, 10, 30), "QMT 1[\x04\x04 -- -\x04 -- -- -- -- --]");
        // "QMT 1[" takes columns 9 to 14, so port A starts at 15 and port B three columns on, at
        // 18.
        EXPECT_EQ(fg_at(15, 10), con::LIGHTGREEN);
        EXPECT_EQ(fg_at(18, 10), con::LIGHTGRAY);
        EXPECT_EQ(screen_text(44, 17, 31), "QMT 16[-- -- -- -- -- -- -- -\x04]");
        EXPECT_EQ(screen_text(51, 8, 1), "A") << "the letters stand over the port pairs";
        EXPECT_EQ(screen_text(41, 18, 11), "L Outputs 1");
        EXPECT_EQ(screen_text(5, 19, 12), "R Outputs  2");
        EXPECT_EQ(screen_text(6, 21, 34), "\x04 Indicates control panel present.");
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::hidden);
    });
    term.key(key::f1).click(10, 6).then([] { EXPECT_EQ(model::session().screen_active, screens::equipment_panels); });
    run_window();
}

TEST_F(EquipmentWindow, InfoTabShowsTheDescriptionsOfModulesThatAnswer) {
    // Copies the 16 characters shown and the closing NUL. Entries 0 to 15 belong to the modules,
    // entry 16 to the controller.
    std::memcpy(model::detail::writable_frame().system_defstr[0], "QMT1 VIDEO HD   ", 17);
    std::memcpy(model::detail::writable_frame().system_defstr[1], "QMT2 VIDEO HD   ", 17);
    std::memcpy(model::detail::writable_frame().system_defstr[2], "NOT DEFINED     ", 17);
    std::memcpy(model::detail::writable_frame().system_defstr[16], "MCU-77 V3.26    ", 17);
    model::detail::writable_frame().active_qmts[0] = 1;
    // Module 3 answers but has the undefined text, while module 2 has a real text but does not
    // answer, so the two causes of grey are checked apart.
    model::detail::writable_frame().active_qmts[2] = 1;
    term.key(key::f4).then([] {
        EXPECT_EQ(model::session().screen_active, screens::equipment_info);
        EXPECT_EQ(screen_text(10, 9, 12), "MCU-77 Info:");
        EXPECT_EQ(screen_text(23, 9, 16), "MCU-77 V3.26    ");
        EXPECT_EQ(fg_at(23, 9), con::YELLOW);
        EXPECT_EQ(screen_text(6, 11, 16), "Output Module 1:");
        EXPECT_EQ(screen_text(42, 18, 17), "Output Module 16:");
        EXPECT_EQ(screen_text(23, 11, 16), "QMT1 VIDEO HD   ");
        EXPECT_EQ(fg_at(23, 11), con::LIGHTGREEN);
        EXPECT_EQ(screen_text(23, 12, 16), "Not Defined     ") << "module 2 does not answer";
        EXPECT_EQ(fg_at(23, 12), con::LIGHTGRAY);
        EXPECT_EQ(screen_text(23, 13, 16), "NOT DEFINED     ");
        EXPECT_EQ(fg_at(23, 13), con::LIGHTGRAY);
        EXPECT_EQ(screen_text(60, 11, 16), "Not Defined     ");
        expect_cursor(17, 10);
    });
    // A new description redraws the tab; a NUL in it leaves no old characters behind.
    Bytes description;
    unsigned sum = 0;
    // The frame holds 17 lines of 20 values, the modules first, so value 16 * 20 = 320 opens the
    // controller's line.
    for (int k = 0; k < 340; ++k) {
        std::uint8_t v = 0;
        if (k == 0) v = 'A';
        if (k == 1) v = 'B';
        if (k >= 320 && k < 336) v = "Not Defined     "[k - 320];
        description.insert(description.end(), {std::uint8_t(v & 0x7F), std::uint8_t(v >> 7)});
        sum += v;
    }
    // The start byte goes in after the loop and stays out of the sum, which covers the values
    // before they are split in two.
    description.insert(description.begin(), 0xE5);
    description.insert(description.end(), {std::uint8_t(sum & 0x7F), 0xFF});
    controller_sends(description);
    term.then([] {
        EXPECT_EQ(screen_text(23, 11, 16), "AB              ");
        EXPECT_EQ(fg_at(23, 9), con::RED) << "the controller's line undefined";
    });
    term.key(key::f4).then([] { EXPECT_EQ(model::session().screen_active, screens::equipment_info); });
    run_window();
}

TEST_F(EquipmentWindow, LeavingFromAnyTabPutsTheMenuBack) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> keys;
        bool click_esc;
    } cases[] = {
        {"QMT'S, Esc", {key::esc}, false},
        {"SOC PANELS, Esc", {key::f1, key::esc}, false},
        {"XY PANELS, Esc", {key::f2, key::esc}, false},
        {"INFO, Esc", {key::f4, key::esc}, false},
        {"INFO, the ESC title", {key::f4}, true},
        {"by the titles, then ESC", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menu_screen();
        model::session().menu = 4;
        con::go_to(22, 12);
        // Copied once the menu is drawn and the cursor placed: the window must give back exactly
        // these cells, whichever tab it is left from.
        const con::Screen before = con::screen();
        for (std::uint8_t k : c.keys) term.key(k);
        // An empty key list marks the case that goes through all four tabs by clicking their
        // titles.
        if (c.keys.empty()) {
            term.click(25, 6).then([] { EXPECT_EQ(model::session().screen_active, screens::equipment_xys); });
            term.click(64, 6).then([] { EXPECT_EQ(model::session().screen_active, screens::equipment_info); });
            term.click(8, 6).then([] { EXPECT_EQ(model::session().screen_active, screens::equipment_panels); });
            term.click(38, 6).then([] { EXPECT_EQ(model::session().screen_active, screens::equipment_qmts); });
        }
        if (c.click_esc) term.click(73, 6);
        EXPECT_EQ(run_window(), -1);
        EXPECT_TRUE(con::screen().cells == before.cells);
        EXPECT_EQ(model::session().screen_active, screens::main_menu);
        expect_cursor(22, 12);
    }
}

TEST_F(EquipmentWindow, AfterTheAboutBoxTheMarkersShowTheControllersState) {
    masks_known(0x01, 0x00, 0x00);
    con::Screen with_box;
    term.click(20, 3).then([&] {
        EXPECT_EQ(screen_text(13, 6, 31), "TMR3000 SYSTEM CONTROL SOFTWARE");
        with_box = con::screen();
    });
    controller_sends(masks_frame(0x02, 0x00, 0x00));  // arrives while the box is up
    term.then([&] {
        EXPECT_EQ(model::frame().qmt1_8, 0x02);
        EXPECT_TRUE(con::screen().cells == with_box.cells) << "nothing drawn over the box";
    });
    // Esc closes the box alone. The window then draws from the model, where 0x02 has replaced
    // 0x01, so the marker moves from module 1 to module 2.
    term.key(key::esc).then([] {
        EXPECT_EQ(module_state(1), "off");
        EXPECT_EQ(module_state(2), "on");
        EXPECT_EQ(model::session().screen_active, screens::equipment_qmts);
        expect_cursor(17, 10);
    });
    run_window();
}

TEST_F(EquipmentWindow, MainMenuItem6OpensTheWindowOverTheMenu) {
    menu_screen();
    model::session().menu = 1;
    term.then([] { EXPECT_EQ(model::session().screen_active, screens::equipment_qmts); }).key(key::esc);
    // Calls the menu's dispatch without the main loop; the Esc queued above closes the window and
    // lets the call return.
    term.run([] { run_menu_item(6); });
    EXPECT_EQ(model::session().screen_active, screens::main_menu);
    EXPECT_EQ(screen_text(25, 7, 30), "   MAIN SYSTEM CONTROL MENU   ");
}
