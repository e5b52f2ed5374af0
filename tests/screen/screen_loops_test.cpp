// What every screen's loop does besides its own commands: the order of the
// work of one pass, when a press on the function bar waits for the button
// to come up, and that the bar's dividing lines do nothing.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "alphas/alpha_editor.h"
#include "alphas/channel_notes.h"
#include "app/link_status.h"
#include "app/tmrterm.h"
#include "buttons/buttons.h"
#include "buttons/buttons_internal.h"
#include "equipment/equipment.h"
#include "equipment/equipment_internal.h"
#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "salvo/salvo.h"
#include "salvo_fixture.h"
#include "ui/file_prompt.h"
#include "ui/loop_work.h"
#include "ui/menu_screen.h"
#include "ui/screen_kit.h"
#include "xpoint/xpoint.h"

using platform::screen_row;
using platform::screen_text;
namespace key = platform::key;

namespace {

// The three step functions add their letter here in the order the loop calls them: H for the
// heartbeat, P for the pump, W for the workstation reader. It stands outside the tests because
// those are plain functions with nowhere else to write.
std::string steps_done;
void heartbeat_step() { steps_done += 'H'; }
// Returns 0 so that no screen has a report to act on and the pass stays an idle one.
std::int16_t pump_step() {
    steps_done += 'P';
    return 0;
}
void workstation_step() { steps_done += 'W'; }

// One screen to be run: body calls its function, and keys_to_open queues the keys that lead on
// from there. It is null where the function shows the wanted screen at once.
struct Screen {
    const char* name;
    std::function<void(platform::TestBackend&)> keys_to_open;  // from the screen function's start
    std::function<void()> body;
};

// The salvo editor has no entry function of its own in the table; it is reached by Enter from the
// salvo list.
void open_salvo_editor(platform::TestBackend& term) { term.key(key::enter); }

// Built on the first call and shared afterwards. The lambdas look up the frame when they run, not
// when the table is built, so they work on the tables as they are at that time.
const std::vector<Screen>& screens_under_test() {
    static const std::vector<Screen> screens = {
        {"crosspoint map", nullptr, [] { crosspoint_map(); }},
        {"label editor", nullptr, [] { edit_alphas(model::frame().input_links, model::frame().input_alphas, 0); }},
        {"button editor", nullptr, [] { edit_buttons(); }},
        {"salvo list", nullptr, [] { edit_salvos(); }},
        {"salvo editor", open_salvo_editor, [] { edit_salvos(); }},
        {"equipment tab", nullptr, [] { set_qmts(); }},
        {"about box", nullptr, [] { display_about(10, 5); }},
        {"help viewer", nullptr, [] { display_help(10, 3, "xpoint.hlp"); }},
        {"message box", nullptr, [] { put_message_box(20, 10, "   FILE ERROR", " Unable To Open Specified File"); }},
        {"file prompt", nullptr, [] { prompt_file_name({.x = 20, .y = 10}, [](const std::string&) {}); }},
        {"system file prompt", nullptr,
         [] { prompt_file_name({.x = 20, .y = 10, .run_heartbeat = true}, [](const std::string&) {}); }},
        {"channel note", nullptr, [] { edit_channel_info(50, 7, 0, 0); }},
        {"input picker", nullptr, [] { pick_input(0, 0); }},
        {"main menu", nullptr, [] { main_loop(); }},
        {"link status", nullptr, [] { show_link_status(); }},
    };
    return screens;
}

class ScreenLoops : public SalvoScreen {
protected:
    // Forty records are more than one page of the list, which the page case below needs: one press
    // there must bring record 16 to the top row.
    ScreenLoops() { write_salvo_file(numbered_salvo_records(40)); }
};

}  // namespace

TEST_F(ScreenLoops, EachPassDoesItsWorkInTheScreensOrder) {
    // A missing letter means that the screen does not do that work at all: the input picker pumps
    // and nothing else, and the help viewer never runs the workstation reader.
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"crosspoint map", "HWP"}, {"label editor", "HWP"}, {"button editor", "HWP"}, {"salvo list", "PW"},
        {"salvo editor", "PW"},    {"equipment tab", "PHW"}, {"about box", "HPW"},     {"help viewer", "HP"},
        {"message box", "PW"},     {"file prompt", "PW"},     {"system file prompt", "PHW"},
        {"channel note", "PW"},    {"input picker", "P"},     {"main menu", "HPW"},
        {"link status", "HPW"},
    };
    ScriptedLoopWork work;
    work.beat = heartbeat_step;
    work.pump = pump_step;
    work.reader = workstation_step;
    for (const Screen& screen : screens_under_test()) {
        SCOPED_TRACE(screen.name);
        std::string want;
        for (const auto& [name, order] : expected)
            if (std::string(name) == screen.name) want = order;
        // A screen without an entry in the expected list stops the test here instead of being
        // compared with an empty string.
        ASSERT_FALSE(want.empty());
        platform::TestBackend local;
        if (screen.keys_to_open) screen.keys_to_open(local);
        // Drops the letters gathered while the screen was opening, which may come from more than
        // one loop.
        local.then([] { steps_done.clear(); });
        // One whole pass with nothing to do.
        local.idle(1).then([&] { EXPECT_EQ(steps_done, want); });
        // The idle millisecond lets one pass go by, and the comparison is exact: a second pass
        // would read "HWPHWP" for the crosspoint map and fail.
        local.run(screen.body);
    }
}

// A press held down on a bar field: some commands act at once and wait for
// the release afterwards, those that open a box or end an editor wait for
// the release first.
TEST_F(ScreenLoops, BarPressesActBeforeOrAfterTheRelease) {
    // acted looks at the session, the cursor or the screen to tell whether the command has taken
    // effect; acts_while_held says whether that must be so before the button comes up.
    struct Case {
        const char* name;
        std::function<void()> body;
        std::vector<std::uint8_t> keys_before;
        int column, row;
        bool acts_while_held;
        std::function<bool()> acted;
    };
    const std::vector<Case> cases = {
        {"crosspoint map, Input Page", [] { crosspoint_map(); }, {}, 30, 24, true, [] { return model::session().in_page == 60; }},
        {"crosspoint map, Outs -/+", [] { crosspoint_map(); }, {}, 46, 25, true, [] { return model::session().out_page == 16; }},
        {"label editor, L-R Ch", [] { edit_alphas(model::frame().input_links, model::frame().input_alphas, 0); }, {}, 12, 24, true,
         [] { return con::where_x() == kAlphaRightLabelColumn; }},
        {"button editor, Output Sel +", [] { edit_buttons(); }, {}, 25, 24, true,
         [] { return screen_text(22, 16, 3) == "002"; }},
        {"salvo list, Page -/+", [] { edit_salvos(); }, {}, 45, 24, true,
         [] { return screen_text(10, 6, 8) == record_label(16); }},
        {"salvo list, Help", [] { edit_salvos(); }, {}, 50, 25, false,
         [] { return model::session().screen_active == screens::help_viewer; }},
        {"salvo list, Edit Salvo", [] { edit_salvos(); }, {}, 30, 24, false, [] { return editor_up(); }},
        {"salvo editor, Exit", [] { edit_salvos(); }, {key::enter}, 77, 25, false, [] { return !editor_up(); }},
        {"salvo editor, Help", [] { edit_salvos(); }, {key::enter}, 3, 24, false,
         [] { return model::session().screen_active == screens::help_viewer; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases change pages and editor state, so each one starts from fresh tables and
        // without a button or key left over from the one before.
        reset_system_tables();
        platform::reset_input();
        platform::TestBackend local;
        for (std::uint8_t k : c.keys_before) local.key(k);
        // If the effect were already there before the press, the checks that follow would prove
        // nothing.
        local.then([&] { ASSERT_FALSE(c.acted()); });
        // The press and the release are separate steps, so the state in between can be seen. Input
        // Page has already moved in_page to 60 here, while Help still has the list on the screen
        // and opens after the release.
        local.press(c.column, c.row).then([&] { EXPECT_EQ(c.acted(), c.acts_while_held); });
        // Both kinds must have acted by now, whichever side of the release they belong to.
        local.release(c.column, c.row).then([&] { EXPECT_TRUE(c.acted()); });
        local.run(c.body);
    }
}

// Each listed column is clicked in both rows of the bar, in a run of its own: 42 columns make 84
// runs. A click that reached a neighbouring field would change a cell, the cursor or the active
// screen, and all three are compared.
TEST_F(ScreenLoops, ClicksOnTheBarsDividingLinesDoNothing) {
    struct Case {
        const char* name;
        std::function<void()> body;
        std::vector<std::uint8_t> keys_before;
        std::vector<int> columns;
    };
    const std::vector<Case> cases = {
        {"crosspoint map", [] { crosspoint_map(); }, {}, {14, 27, 39, 49, 69, 70, 75}},
        {"label editor", [] { edit_alphas(model::frame().input_links, model::frame().input_alphas, 0); }, {}, {10, 18, 25, 32, 39, 46, 53, 60, 67, 74}},
        {"button editor", [] { edit_buttons(); }, {}, {8, 16, 22, 28, 39, 46, 53, 60, 67, 72}},
        {"salvo list", [] { edit_salvos(); }, {}, {12, 26, 38, 48, 54, 67, 74}},
        {"salvo editor", [] { edit_salvos(); }, {key::enter}, {8, 19, 25, 33, 50, 60, 67, 74}},
    };
    for (const Case& c : cases) {
        for (int column : c.columns) {
            for (int row : {24, 25}) {
                // Names the screen and the cell, since the assertions inside the loops would
                // otherwise not tell which run failed.
                SCOPED_TRACE(std::string(c.name) + ", column " + std::to_string(column) + ", row " + std::to_string(row));
                reset_system_tables();
                platform::reset_input();
                platform::TestBackend local;
                for (std::uint8_t k : c.keys_before) local.key(k);
                // Declared outside the steps because one step fills them and a later one reads
                // them; both are captured by reference and live until the run of this column is
                // over.
                con::Screen before;
                std::int16_t active_before = 0;
                // Taken after the opening keys, so that for the salvo editor the comparison starts
                // from the editor and not from the list.
                local.then([&] {
                    before = con::screen();
                    active_before = model::session().screen_active;
                });
                local.click(column, row).then([&] {
                    for (int y = 1; y <= con::kRows; ++y)
                        for (int x = 1; x <= con::kColumns; ++x) {
                            // The attribute is compared along with the character, so a field that
                            // was merely highlighted by the click is noticed too.
                            EXPECT_EQ(con::screen().at(x, y).ch, before.at(x, y).ch) << x << "," << y;
                            EXPECT_EQ(con::screen().at(x, y).attr, before.at(x, y).attr) << x << "," << y;
                        }
                    EXPECT_EQ(con::where_x(), before.cursor_x);
                    EXPECT_EQ(con::where_y(), before.cursor_y);
                    EXPECT_EQ(model::session().screen_active, active_before);
                });
                local.run(c.body);
            }
        }
    }
}
