// LINK DOWN on every screen while the link is down, and nothing else of the
// screen changed by it; the window title and the one bell as it goes down.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alphas/alpha_editor.h"
#include "app/tmrterm.h"
#include "buttons/buttons.h"
#include "equipment/equipment.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/system_tables.h"
#include "platform/input_decoder.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/test_backend.h"
#include "salvo/salvo.h"
#include "salvo/salvo_data.h"
#include "support/test_support.h"
#include "ui/link_marker.h"
#include "ui/menu_screen.h"
#include "ui/screen_kit.h"
#include "xpoint/routing_list.h"
#include "xpoint/xpoint.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;
namespace key = platform::key;

namespace {

// Not the con::Screen of cells: this one names a screen and tells how to open it.
struct Screen {
    const char* name;
    std::function<void()> enter;
    std::string keys;  // typed once the screen is up (a dialog over it)
};

// The equipment window is opened over a drawn menu, and the salvo editor is reached from the salvo
// list by the Ins key, so both are checked as they stand over another screen.
const Screen kScreens[] = {
    {"main menu", [] { menu_screen(); main_loop(); }, ""},
    {"crosspoint map", [] { crosspoint_map(); }, ""},
    {"salvo list", [] { edit_salvos(); }, ""},
    {"salvo editor", [] { edit_salvos(); }, std::string(1, char(key::ins))},
    {"input labels", [] { edit_alphas(model::frame().input_links, model::frame().input_alphas, 0); }, ""},
    {"output labels", [] { edit_alphas(model::frame().output_links, model::frame().output_alphas, 1); }, ""},
    {"button editor", [] { edit_buttons(); }, ""},
    {"installed equipment", [] { menu_screen(); set_system(); }, ""},
    {"routing list", [] { routing_list::run(); }, ""},
};

class LinkMarker : public TerminalTest {
protected:
    LinkMarker() {
        working_salvo = &salvo1;
        // The marker's state outlives a test; without this, what an earlier test left behind could
        // decide whether the bell rings.
        reset_link_marker();
    }
    // One test turns the bell off, and that setting would otherwise carry over to the tests after
    // it.
    ~LinkMarker() override { set_link_bell(true); }

    // The screen as it stands once it is up and waits, with the link as given.
    con::Screen shown(const Screen& screen, std::int16_t link, const std::function<void()>& then = {}) {
        // Tables, salvo and input are put back before each run, so that two runs of one screen
        // differ by the link alone and can be compared cell by cell.
        reset_system_tables();
        working_salvo = &salvo1;
        platform::reset_input();
        model::detail::writable_link().connected = link;
        con::Screen up;
        for (char k : screen.keys) term.key(static_cast<std::uint8_t>(k));
        // Queued after the screen's own keys, so the copy includes a dialog they open.
        term.then([&] { up = con::screen(); });
        // This step runs after the copy is taken, and it may queue further steps while the script
        // is playing.
        if (then) term.then(then);
        term.run(screen.enter);
        return up;
    }
};

bool same_but_the_marker(const con::Screen& a, const con::Screen& b) {
    for (int y = 1; y <= con::kRows; ++y)
        for (int x = 1; x <= con::kColumns; ++x) {
            // The marker takes 11 cells, the length of " LINK DOWN "; these alone may differ.
            if (y == kLinkMarkerRow && x >= kLinkMarkerColumn && x < kLinkMarkerColumn + 11) continue;
            if (!(a.at(x, y) == b.at(x, y))) {
                // Names the first differing cell and stops, so a shifted screen does not give a
                // failure for each of its cells.
                ADD_FAILURE() << "cell " << x << "," << y;
                return false;
            }
        }
    return true;
}

}  // namespace

TEST_F(LinkMarker, EveryScreenShowsItInCellsItsLayoutLeavesAsBackground) {
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.name);
        const con::Screen up = shown(screen, 1);
        // The cells under the marker are one background, nothing the screen says.
        for (int x = kLinkMarkerColumn; x < kLinkMarkerColumn + 11; ++x)
            EXPECT_EQ(up.at(x, 1), up.at(kLinkMarkerColumn, 1)) << "column " << x;

        // Stays false until the later step has run, so a script that ends before it also fails the
        // test.
        bool gone_when_up = false;
        const con::Screen down = shown(screen, 0, [&] {
            model::detail::writable_link().connected = 1;  // the link comes back while the screen is up
            // The idle pass lets the loop take the marker off before the cells are compared.
            term.idle(1).then([&] {
                gone_when_up = true;
                for (int y = 1; y <= con::kRows; ++y)
                    for (int x = 1; x <= con::kColumns; ++x)
                        if (!(con::screen().at(x, y) == up.at(x, y))) gone_when_up = false;
            });
        });
        std::string marker;
        for (int x = kLinkMarkerColumn; x < kLinkMarkerColumn + 11; ++x) marker.push_back(char(down.at(x, 1).ch));
        EXPECT_EQ(marker, " LINK DOWN ");
        EXPECT_EQ(con::fg_of(down.at(kLinkMarkerColumn + 1, 1).attr), con::WHITE);
        EXPECT_EQ(con::bg_of(down.at(kLinkMarkerColumn + 1, 1).attr), con::RED);
        EXPECT_TRUE(same_but_the_marker(up, down)) << "nothing else of the screen changes";
        EXPECT_TRUE(gone_when_up) << "with the link back the screen is cell for cell as drawn";
    }
}

TEST_F(LinkMarker, TitleTellsTheLinkAndTheBellRingsOnceAsItGoesDown) {
    model::detail::writable_link().connected = 1;
    term.then([&] {
        EXPECT_EQ(term.titles().back(), "tmrterm - CONNECTED");
        EXPECT_EQ(term.bells(), 0);
        model::detail::writable_link().connected = 0;
    });
    term.idle(1).then([&] {
        EXPECT_EQ(term.titles().back(), "tmrterm - LINK DOWN");
        EXPECT_EQ(term.bells(), 1);
    });
    term.idle(3000).then([&] {
        EXPECT_EQ(term.bells(), 1) << "one bell, not one a pass";
        // Two titles in all: the title is written when the link changes, not at each pass.
        EXPECT_EQ(term.titles().size(), 2u);
        model::detail::writable_link().connected = 1;
    });
    term.idle(1).then([&] {
        EXPECT_EQ(term.titles().back(), "tmrterm - CONNECTED");
        model::detail::writable_link().connected = 0;
    });
    term.idle(1).then([&] {
        // The link was up in between, so this drop is a new one and rings again.
        EXPECT_EQ(term.bells(), 2);
        model::detail::writable_link().connected = 1;
        // The third drop, with the bell off, still changes the title and shows the marker, but the
        // count stays at 2.
        set_link_bell(false);  // --bell=off
    });
    term.idle(1).then([] { model::detail::writable_link().connected = 0; });
    term.idle(1).then([&] {
        EXPECT_EQ(term.titles().back(), "tmrterm - LINK DOWN");
        EXPECT_EQ(term.bells(), 2);
        EXPECT_EQ(screen_text(68, 1, 11), " LINK DOWN ");
    });
    term.run([] { crosspoint_map(); });
}

TEST_F(LinkMarker, NoBellForALinkThatWasNeverUp) {
    model::detail::writable_link().connected = 0;
    // The bell stands for a change from up to down; a link that starts down gets the title and the
    // marker alone.
    term.idle(3000).then([&] {
        EXPECT_EQ(term.titles().back(), "tmrterm - LINK DOWN");
        EXPECT_EQ(term.bells(), 0);
        EXPECT_EQ(screen_text(68, 1, 11), " LINK DOWN ");
    });
    term.run([] {
        menu_screen();
        main_loop();
    });
}

TEST_F(LinkMarker, AMarkerBroughtBackByASavedRegionGoesWithTheLinkUp) {
    // A pattern unlike the marker shows whether the cells under it come back. No screen loop runs
    // in this test, so the marker passes are made by hand.
    fill_row(1, 1, con::kColumns, '\xB0', con::LIGHTGRAY, con::BLUE);
    model::detail::writable_link().connected = 0;
    link_marker_pass();
    remember_text1(1, 1, con::kColumns, 2);  // a box over the top rows, saved with the marker in it
    model::detail::writable_link().connected = 1;
    link_marker_pass();
    EXPECT_EQ(screen_text(68, 1, 11), std::string(11, '\xB0'));
    // The region was saved with the marker in it, so the marker returns although the link is up.
    restore_text1();
    EXPECT_EQ(screen_text(68, 1, 11), " LINK DOWN ");
    // The link has not changed since the last pass, yet this one must still find the marker on the
    // screen and remove it.
    link_marker_pass();
    EXPECT_EQ(screen_text(68, 1, 11), std::string(11, '\xB0'));
    // The colours under the marker come back too, not only the characters.
    EXPECT_EQ(fg_at(70, 1), con::LIGHTGRAY);
}
