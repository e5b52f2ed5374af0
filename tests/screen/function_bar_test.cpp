// The screen loop and its bar on a screen of their own: what a click on the bar
// turns into, and what is left of a pass once the screen is done.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "ui/loop_work.h"
#include "ui/screen_loop.h"

using platform::fg_at;
using platform::screen_text;
namespace key = platform::key;

namespace {

std::string done;
void own_click() { done += "own;"; }

constexpr BarEntry kEntries[] = {
    {1, 9, key::ctrl_tab, Release::after, 2, "CTL TAB", 2, "Link"},
    {11, 14, key::pgup, Release::after, 11, "PG", 11, "Page"},
    {15, 18, key::pgdn},
    {20, 25, key::f1, Release::first, 20, "F1", 21, "Help"},
    {0, 0, 0, Release::after, 27, "\x18\x19", 27, "Move"},
    {40, 45, key::f9, Release::none, 40, "F9", 40, "Own", own_click},
};
constexpr int kDividers[] = {10, 19, 26};
constexpr FunctionBar kBar{kEntries, kDividers};

class FunctionBarTest : public TerminalTest {};

}  // namespace

TEST_F(FunctionBarTest, AClickStandsForTheKeyOfTheEntryUnderIt) {
    struct Case {
        int column, key;
    };
    for (const Case& c : std::vector<Case>{{1, key::ctrl_tab}, {9, key::ctrl_tab}, {10, -1}, {11, key::pgup},
                                            {15, key::pgdn}, {18, key::pgdn}, {19, -1}, {27, -1}, {44, key::f9},
                                            {80, -1}}) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(bar_key_at(kBar, c.column), c.key);
    }
}

TEST_F(FunctionBarTest, TheDrawerPutsNamesOverDividersOnLightGrey) {
    draw_function_bar(kBar);
    EXPECT_EQ(screen_text(1, 24, 28), " CTL TAB \xB3PG      \xB3" "F1    \xB3\x18\x19");
    EXPECT_EQ(screen_text(1, 25, 31), " Link    \xB3Page    \xB3 Help \xB3Move ");
    EXPECT_EQ(fg_at(2, 24), con::RED);
    EXPECT_EQ(fg_at(2, 25), con::DARKGRAY);
    EXPECT_EQ(fg_at(10, 24), con::DARKGRAY);
    for (int column : {1, 10, 80}) EXPECT_EQ(platform::bg_at(column, 25), con::LIGHTGRAY);
}

TEST_F(FunctionBarTest, ClicksAndKeysReachOneHandlerAndTheScreensEndCutsItsPass) {
    bool up = true;
    static constexpr LoopStep kSteps[] = {LoopStep::mouse, LoopStep::keys, LoopStep::heartbeat};
    ScriptedLoopWork work;
    work.beat = [] { done += "beat;"; };
    done.clear();
    auto ends_with = [](const std::string& tail) {
        return done.size() >= tail.size() && done.compare(done.size() - tail.size(), tail.size(), tail) == 0;
    };
    term.click(12, 25).then([&] { EXPECT_TRUE(ends_with("key 201;")) << done; });
    // The entry's own action, with no wait for the release.
    term.click(42, 24).then([&] { EXPECT_TRUE(ends_with("key 201;beat;own;beat;")) << done; });
    // A press on F1 waits for the release before the key is handled.
    term.press(22, 24).then([] { EXPECT_EQ(done.find("key 187"), std::string::npos) << done; });
    term.release(22, 24).then([&] { EXPECT_TRUE(ends_with("key 187;")) << done; });
    // Clicks on a divider and on an entry drawn only do nothing.
    term.click(19, 24).click(28, 25).then([&] { EXPECT_TRUE(ends_with("key 187;beat;beat;")) << done; });
    term.key(key::esc);
    term.run([&] {
        run_screen({
            .steps = kSteps,
            .still_up = [&] { return up; },
            .on_key =
                [&](std::uint8_t code) {
                    done += "key " + std::to_string(code) + ";";
                    if (code == key::esc) up = false;
                },
            .bar = &kBar,
        });
    });
    EXPECT_TRUE(ends_with("key 27;")) << "no heartbeat after the key that ended the screen: " << done;
}
