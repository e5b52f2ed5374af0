/*
 * Drives the main menu through a scripted terminal and reads the result back from the screen
 * cells, their colours and the session state. A test queues keys, clicks and checks first, and
 * nothing happens until the run plays them against menu_screen and main_loop. The run gives back
 * the exit status, or -1 if the program was still going when the script ended. Checks made inside
 * a step see the screen at that moment, while those after the run see only what was left. Item n
 * stands on row 8 + n throughout, which ties together the highlight, the cursor and the mouse
 * rows.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/menu.h"
#include "app/tmrterm.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "net/net_service.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "support/net_clients.h"
#include "support/test_support.h"
#include "ui/screen_kit.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;

namespace {

// In menu order, so item n is entry n - 1 and the last one is reached with X instead of a digit.
const char* const kItems[] = {
    "Edit Input Alpha Labels & Links",      "Edit Output Alpha Labels & Links",
    "Edit Pushbutton Assignments",          "Dynamic Crosspoint Map",
    "Define System Salvos",                 "Configure Installed Equipment",
    "Save Complete System To Disk",         "Restore Complete System From Disk",
    "Retrieve Current Frame Configuration", "Exit Control Software",
};

class MainMenu : public TerminalTest {
protected:
    MainMenu() { model::detail::writable_link().connected = 1; }  // the link is up: every screen is as it is drawn
    // The item whose text is drawn on blue, or 0.
    static int highlighted_item() {
        // Goes through all ten rows even after a hit, so a highlight that was not taken off the
        // old item fails here and does not pass as the new one.
        int found = 0;
        for (int item = 1; item <= 10; ++item)
            if (bg_at(22, 8 + item) == 1) {
                EXPECT_EQ(found, 0) << "two items highlighted";
                found = item;
            }
        return found;
    }
    // Runs the main loop with the menu up until the script ends.
    int run_menu() {
        return term.run([] {
            menu_screen();
            main_loop();
        });
    }
};

}  // namespace

TEST_F(MainMenu, LayoutAndColoursAsDrawn) {
    // Set before drawing, as the status line below has to name COM3.
    model::settings().port = 3;
    term.run([] { menu_screen(); });

    // Desk of light shades, 1 on 7, on rows 1 to 24.
    for (auto [x, y] : {std::pair{1, 1}, {80, 24}, {1, 24}, {70, 10}}) {
        SCOPED_TRACE(testing::Message() << "desk at " << x << "," << y);
        EXPECT_EQ(screen_text(x, y, 1), "\xB0");
        EXPECT_EQ(fg_at(x, y), 1);
        EXPECT_EQ(bg_at(x, y), 7);
    }
    // Banner: 51 characters from column 5, the name centred, 15 on 0.
    EXPECT_EQ(screen_text(5, 3, 51), std::string(20, ' ') + "T A M R I N" + std::string(20, ' '));
    // The name takes columns 25 to 35, after 20 blanks from column 5, so column 30 is inside it.
    EXPECT_EQ(fg_at(30, 3), 15);
    EXPECT_EQ(bg_at(5, 3), 0);
    EXPECT_EQ(bg_at(55, 3), 0);
    EXPECT_EQ(screen_text(56, 3, 1), "\xB0");

    // Box: top border with the title slot at 24 and 55, the title from 25.
    EXPECT_EQ(screen_text(15, 7, 1), "\xDA");
    EXPECT_EQ(screen_text(64, 7, 1), "\xBF");
    // The two slot ends enclose columns 25 to 54, exactly the 30 characters of the title with its
    // blanks.
    EXPECT_EQ(screen_text(24, 7, 1), "\xB4");
    EXPECT_EQ(screen_text(55, 7, 1), "\xC3");
    EXPECT_EQ(screen_text(25, 7, 30), "   MAIN SYSTEM CONTROL MENU   ");
    EXPECT_EQ(fg_at(25, 7), 4);
    EXPECT_EQ(fg_at(15, 7), 8);
    EXPECT_EQ(screen_text(15, 20, 1), "\xC0");
    EXPECT_EQ(screen_text(64, 20, 1), "\xD9");
    for (int row = 8; row <= 19; ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        EXPECT_EQ(screen_text(15, row, 1), "\xB3");
        EXPECT_EQ(screen_text(64, row, 1), "\xB3");
        // The shadow is the box moved two columns right and one row down. It therefore begins on
        // row 8, and below the box it runs from column 17 to 66, 50 cells.
        EXPECT_EQ(screen_text(65, row, 2), "\xB1\xB1");
        EXPECT_EQ(fg_at(65, row), 8);
    }
    EXPECT_EQ(screen_text(65, 20, 2), "\xB1\xB1");
    EXPECT_EQ(screen_text(17, 21, 50), std::string(50, '\xB1'));
    EXPECT_EQ(screen_text(16, 21, 1), "\xB0");
    EXPECT_EQ(screen_text(65, 7, 1), "\xB0") << "no shadow beside the top border";

    // Items: numbers at 18 in 9 on 7, texts at 22 in 15 on 7, item 1 on blue.
    for (int item = 1; item <= 10; ++item) {
        SCOPED_TRACE(kItems[item - 1]);
        int row = 8 + item;
        // Adding to '0' gives a digit only up to 9, so item 10 needs its own text.
        std::string number = item == 10 ? "X)" : std::string(1, char('0' + item)) + ")";
        EXPECT_EQ(screen_text(18, row, 2), number);
        EXPECT_EQ(fg_at(18, row), 9);
        EXPECT_EQ(screen_text(22, row, static_cast<int>(std::strlen(kItems[item - 1]))), kItems[item - 1]);
        EXPECT_EQ(fg_at(22, row), 15);
        EXPECT_EQ(bg_at(22, row), item == 1 ? 1 : 7);
    }

    // Status line.
    EXPECT_EQ(screen_text(30, 25, 49), "SERVER ACTIVE(NO)  - PORT: COM3 - CONNECTED (   )");
    EXPECT_EQ(fg_at(30, 25), 0);
    // "SERVER ACTIVE(" is 14 characters from column 30, so NO starts at 44 and the bracket closes
    // at 46. The port name follows at 57.
    EXPECT_EQ(fg_at(44, 25), 4);
    EXPECT_EQ(fg_at(46, 25), 0);
    EXPECT_EQ(fg_at(57, 25), 9);
    EXPECT_EQ(bg_at(57, 25), 7);

    EXPECT_EQ(model::session().menu, 1);
    EXPECT_EQ(model::session().screen_active, 0);
    EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::hidden);
    // The cursor is hidden but still placed, on the text of the highlighted item.
    EXPECT_EQ(con::where_x(), 22);
    EXPECT_EQ(con::where_y(), 9);
}

TEST_F(MainMenu, ServerActiveShowsYesInGreen) {
    model::settings().run_server = 1;
    term.run([] { menu_screen(); });
    EXPECT_EQ(screen_text(44, 25, 4), "YES)");
    EXPECT_EQ(fg_at(44, 25), 10);
    // YES is one letter longer than NO, so the bracket moves from 46 to 47 and must be back in the
    // line's own colour.
    EXPECT_EQ(fg_at(47, 25), 0);
}

TEST_F(MainMenu, UpAndDownWrapAround) {
    struct Step {
        std::uint8_t key;
        int expected;
    };
    // From item 1 this crosses the wrap upwards, back downwards, and upwards again, then goes on
    // from 10 to 9 to show that the wrap left the position intact.
    const Step steps[] = {{platform::key::up, 10}, {platform::key::down, 1}, {platform::key::down, 2},
                          {platform::key::up, 1},  {platform::key::up, 10},  {platform::key::up, 9}};
    for (const Step& step : steps) {
        // The step runs later, in run_menu, and still refers to its entry in the array, so the
        // array must outlive the run.
        term.key(step.key).then([&] {
            EXPECT_EQ(model::session().menu, step.expected);
            EXPECT_EQ(highlighted_item(), step.expected);
            EXPECT_EQ(con::where_y(), 8 + step.expected) << "the cursor rests on the highlighted item";
        });
    }
    run_menu();
    EXPECT_EQ(model::session().menu, 9);
}

TEST_F(MainMenu, DigitsRunItemsWithoutMovingTheHighlight) {
    // The highlight is moved to 2 first; on item 1 it could not be told from one that was reset.
    term.key(platform::key::down).keys("7").then([] {
        EXPECT_EQ(platform::screen_text(54, 20, 13), "  SAVE SYSTEM");
        EXPECT_EQ(highlighted_item(), 2);
    });
    // Closes the save box, so that the 4 which follows reaches the menu.
    term.key(platform::key::esc);
    // "4" opens the crosspoint map; on return the menu is drawn anew, item 1 highlighted.
    term.keys("4").then([] { EXPECT_EQ(model::session().screen_active, screens::crosspoint_map); });
    term.key(platform::key::esc).then([] {
        EXPECT_EQ(model::session().screen_active, screens::main_menu);
        EXPECT_EQ(highlighted_item(), 1);
        EXPECT_EQ(model::session().menu, 1);
    });
    run_menu();
}

TEST_F(MainMenu, XEndsTheProgramThroughTheExitPath) {
    for (const char* key : {"X", "x"}) {
        SCOPED_TRACE(key);
        term.keys(key);
        // 0 is an exit by the program itself; a script that merely ran out would give -1.
        EXPECT_EQ(run_menu(), 0);
        EXPECT_TRUE(std::filesystem::exists("SYSCLOSE.INF"));
        // Removed so that the second key has to produce the file again and cannot pass on the
        // first one's.
        std::filesystem::remove("SYSCLOSE.INF");
    }
}

// Control systems lose the frame when the terminal ends: with clients
// connected X asks first, and only Y ends the program.
TEST_F(MainMenu, XWithNetworkClientsConnectedAsksFirst) {
    // The sockets stay open for the whole run, since the question depends on clients being
    // connected. The test owns them and closes them at the end.
    const std::vector<int> sockets = connect_net_clients(3);
    std::string row23;
    // Row 23 is saved in a step because the menu is not drawn before the run starts.
    term.then([&] { row23 = screen_text(1, 23, 80); });
    term.keys("X").then([] {
        EXPECT_EQ(screen_text(15, 23, 39), "3 network clients connected - exit? Y/N");
        EXPECT_EQ(fg_at(15, 23), con::WHITE);
        EXPECT_EQ(bg_at(15, 23), con::BLUE);
        // The file marks the exit path, so its absence shows that nothing was closed down while
        // the question stands.
        EXPECT_FALSE(std::filesystem::exists("SYSCLOSE.INF"));
    });
    term.keys("n").then([&] {
        EXPECT_EQ(screen_text(1, 23, 80), row23) << "the line comes back";
        EXPECT_FALSE(std::filesystem::exists("SYSCLOSE.INF")) << "N keeps the program running";
    });
    // Asked again after N, so one refusal does not settle the matter for the next try.
    term.keys("x").then([] { EXPECT_EQ(screen_text(15, 23, 39), "3 network clients connected - exit? Y/N"); });
    term.keys("y");
    EXPECT_EQ(run_menu(), 0);
    EXPECT_TRUE(std::filesystem::exists("SYSCLOSE.INF"));
    net::stop_services();
    for (int fd : sockets) close(fd);
}

TEST_F(MainMenu, EnterRunsTheHighlightedItem) {
    // Nine steps from item 1 end on item 10 without wrapping.
    for (int n = 0; n < 9; ++n) term.key(platform::key::down);
    term.key(platform::key::enter);
    EXPECT_EQ(run_menu(), 0) << "item 10 is the exit";
}

TEST_F(MainMenu, PressOnRow15HighlightsSaveBeforeItRuns) {
    // Press and release are scripted apart because the menu acts on each: the press moves the
    // highlight to item 7, row 15 less 8, and the release runs it.
    term.press(30, 15).then([] {
        // While the button is held the highlight has already moved.
        EXPECT_EQ(highlighted_item(), 7);
        EXPECT_EQ(model::session().menu, 7);
    });
    term.release(30, 15).then([] {
        EXPECT_EQ(platform::screen_text(54, 20, 13), "  SAVE SYSTEM");
        EXPECT_EQ(highlighted_item(), 7);
    });
    term.key(platform::key::esc).then([] { EXPECT_EQ(highlighted_item(), 7) << "after the box closes"; });
    // Going on to 8 shows that the press moved the menu's real position and not just the colour.
    term.key(platform::key::down).then([] { EXPECT_EQ(highlighted_item(), 8); });
    run_menu();
}

TEST_F(MainMenu, PressOnItemRowsAndEdges) {
    struct Case {
        const char* name;
        int column, row;
        int highlighted_after;
        int exit_status;  // -1: still running
    };
    // The first two columns lie just outside the texts, and 22 and 56 are the outermost that still
    // work. Row 16 is item 8, row 17 item 9. Row 12 opens the map but moves no highlight, as a
    // digit would.
    const Case cases[] = {
        {"column 21 does nothing", 21, 15, 1, -1},
        {"column 57 does nothing", 57, 16, 1, -1},
        {"row 12 opens the map, the highlight stays", 40, 12, 1, -1},
        {"row 16 highlights restore", 56, 16, 8, -1},
        {"row 17 highlights retrieve", 22, 17, 9, -1},
        {"row 18 exits", 22, 18, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets fresh tables and its own terminal, so a screen or box left open by one
        // click cannot affect the next.
        reset_system_tables();
        platform::TestBackend local;
        local.click(c.column, c.row);
        // An exit ends the run, leaving no screen to look at, so the step is queued only for the
        // cases that go on.
        if (c.exit_status < 0) local.then([&] {
            if (c.row == 12) {
                EXPECT_EQ(model::session().screen_active, screens::crosspoint_map);
                // Steps may add to the script while it plays: this ESC is taken next. The menu is
                // covered by the map here, so the highlight is not read.
                local.key(platform::key::esc);  // back to the menu
                return;
            }
            EXPECT_EQ(highlighted_item(), c.highlighted_after);
        });
        int status = local.run([] {
            menu_screen();
            main_loop();
        });
        EXPECT_EQ(status, c.exit_status);
    }
}

TEST_F(MainMenu, AboutBoxOpensAndRestoresWhatItCovered) {
    term.run([] { menu_screen(); });
    // Drawing and main loop are run separately so that the screen can be copied between them,
    // untouched by any key.
    const con::Screen before = con::screen();
    term.key(platform::key::f1)
        .then([] {
            EXPECT_EQ(screen_text(13, 6, 31), "TMR3000 SYSTEM CONTROL SOFTWARE");
            EXPECT_EQ(fg_at(13, 6), 15);
            EXPECT_EQ(bg_at(13, 6), 1);
            EXPECT_EQ(screen_text(13, 7, 8), "ver 3.26");
            EXPECT_EQ(screen_text(23, 7, 9), "Free Mem:");
            EXPECT_EQ(fg_at(23, 7), 14);
            EXPECT_EQ(screen_text(10, 8, 1), "\xC3");
            EXPECT_EQ(screen_text(47, 8, 1), "\xB4");
            EXPECT_EQ(screen_text(26, 9, 6), "TAMRIN");
            EXPECT_EQ(screen_text(48, 6, 2), "\xDB\xDB");
            EXPECT_EQ(fg_at(48, 6), 0);
            // The box is 38 wide, columns 10 to 47, and its shadow is the same width two columns
            // further right, 12 to 49.
            EXPECT_EQ(screen_text(12, 14, 38), std::string(38, '\xDB'));
        })
        .keys("a ")  // other keys are dropped: the box stays
        .then([] { EXPECT_EQ(screen_text(13, 6, 7), "TMR3000"); })
        .key(platform::key::esc)
        .then([&] { EXPECT_TRUE(con::screen().cells == before.cells) << "the menu is back as it was"; })
        .click(30, 3)  // the banner opens it too, and any press closes it
        .then([] { EXPECT_EQ(screen_text(13, 6, 7), "TMR3000"); })
        .click(70, 22)
        .then([&] { EXPECT_TRUE(con::screen().cells == before.cells); });
    // No menu_screen here: a fresh drawing would hide a failure to restore the covered cells.
    term.run([] { main_loop(); });
}

TEST_F(MainMenu, IdleMenuWakesOnlyOnTheSecond) {
    // Nothing arrives for ten seconds: the loop waits from one wall-clock
    // second to the next, never on a shorter timer of its own.
    term.set_wall_time(1'800'000'000);
    // Ten seconds need ten waits; the two to spare allow for starting and ending. The lower bound
    // after the run catches a loop that sleeps past a second.
    term.idle(10'000).then([this] { EXPECT_LE(term.waits(), 12); });
    run_menu();
    EXPECT_GE(term.waits(), 10);
}
