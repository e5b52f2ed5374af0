// The crosspoint map on air: takes marked until the frame reports them and
// given up on after 2 s, refusals said, the label box on the selection, and
// keys typed during the inhibit send dropped.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "model/frame.h"
#include "model/link_state.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/test_backend.h"
#include "serial/receive_pump.h"
#include "sim/frames.h"
#include "support/controller_line.h"
#include "ui/loop_work.h"
#include "ui/loop_work.h"
#include "ui/screen_notes.h"
#include "ui/screen_notes.h"
#include "xpoint/take_tracking.h"
#include "xpoint/xpoint.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;
namespace key = platform::key;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Both numbers count from 0, unlike the screen: take_frame(2, 4) is input 5 to output 3.
Bytes take_frame(int out, int in) {
    return sim::addressed_frame(sim::code::take, out, {static_cast<std::uint8_t>(in)});
}

// Reports the routes held in the model at the moment of the call, so a test that wants other
// routes reported must change the model first and put it back afterwards.
Bytes map_frame() { return sim::paired_frame(sim::code::crosspoint_map, Bytes(model::frame().outputs, model::frame().outputs + kChannels)); }

std::int16_t pump() { return check_rcvd_data(); }

// Runs the map without the main menu, with the real receive code in its loop. Frames given to
// receive are thus handled as in service, and the clock moves only as the script idles.
class OnAirMap : public ControllerLine {
protected:
    OnAirMap() {
        model::detail::writable_link().connected = 1;  // the link is up: takes, fires and sends go out
        // Every label differs and is 8 characters long, so the label box tells exactly which input
        // and output it is showing.
        for (int i = 0; i < kChannels; ++i) {
            std::snprintf(model::detail::writable_frame().input_alphas[i], sizeof model::detail::writable_frame().input_alphas[i], "IN%06d", i + 1);
            std::snprintf(model::detail::writable_frame().output_alphas[i], sizeof model::detail::writable_frame().output_alphas[i], "OUT%05d", i + 1);
        }
        work.pump = pump;
    }
    ScriptedLoopWork work;
    void run_map() { term.run([] { crosspoint_map(); }); }
};

// What normally stands at 2,2, where the notice of an unconfirmed take is put. Finding it there
// means no such notice is up.
const std::string kUserAlphas = "User Alphas";

}  // namespace

TEST_F(OnAirMap, TakeIsPendingUntilTheFrameReportsIt) {
    // Output 3 routed to input 1; T on input 5 of output 3.
    model::detail::writable_frame().outputs[2] = 0;
    // Input 1 is in column 14 and output 1 on row 7, so four to the right and two down select
    // column 18, row 9.
    for (int n = 0; n < 4; ++n) term.key(key::right);
    term.key(key::down).key(key::down).keys("T").then([] {
        EXPECT_EQ(sent, take_frame(2, 4));
        EXPECT_EQ(screen_text(14, 9, 5), "X---+") << "the old route stays, the take is marked";
        EXPECT_EQ(fg_at(18, 9), con::YELLOW);
        EXPECT_EQ(model::frame().outputs[2], 0) << "nothing changes before the frame reports it";
        EXPECT_EQ(con::where_x(), 18) << "the cursor stays on the selection";
        EXPECT_EQ(con::where_y(), 9);
    });
    // Still inside the 2 s limit, so the mark is there to be settled by the report and not by
    // time.
    term.idle(1500).then([this] {
        EXPECT_EQ(screen_text(18, 9, 1), "+");
        receive(take_frame(2, 4));
        EXPECT_EQ(screen_text(14, 9, 5), "----X");
        EXPECT_EQ(fg_at(18, 9), con::LIGHTGREEN);
        EXPECT_FALSE(take_pending(2));
    });
    // Goes well past the limit: a deadline left running after the confirmation would show its
    // notice by now.
    term.idle(3000).then([] { EXPECT_EQ(screen_text(2, 2, 11), kUserAlphas) << "a confirmed take says nothing"; });
    run_map();
}

TEST_F(OnAirMap, TakeNeverReportedIsGivenUpAfterTwoSeconds) {
    model::detail::writable_frame().outputs[0] = 0;
    term.key(key::right).key(key::right).keys("t").then([] { EXPECT_EQ(screen_text(14, 7, 3), "X-+"); });
    // 1990 ms and then 10 ms meet the limit from both sides: still pending just before 2000, given
    // up on at 2000.
    term.idle(1990).then([] {
        EXPECT_EQ(screen_text(16, 7, 1), "+");
        EXPECT_EQ(screen_text(2, 2, 11), kUserAlphas);
    });
    term.idle(10).then([] {
        EXPECT_EQ(screen_text(14, 7, 3), "X--") << "the map's truth comes back";
        EXPECT_EQ(screen_text(2, 2, 20), "NOT CONFIRMED Out 01");
        EXPECT_EQ(fg_at(2, 2), con::YELLOW);
        EXPECT_EQ(bg_at(2, 2), con::RED);
        EXPECT_EQ(con::where_x(), 16);
        EXPECT_EQ(con::where_y(), 7);
    });
    // It stays until the next key, which still does its work.
    term.idle(5000).then([] { EXPECT_EQ(screen_text(2, 2, 13), "NOT CONFIRMED"); });
    term.key(key::down).then([] {
        // The notice was 20 characters, the usual text is 11, so the other 9 must be desk again.
        EXPECT_EQ(screen_text(2, 2, 20), kUserAlphas + std::string(9, '\xB0'));
        EXPECT_EQ(fg_at(2, 2), con::LIGHTGRAY);
        EXPECT_EQ(con::where_y(), 8);
    });
    run_map();
}

TEST_F(OnAirMap, MapThatShowsTheTakeSettlesItAndOneThatDoesNotLeavesItPending) {
    // Route 7 is input 8, column 21. With the mark at column 14 the row reads as a plus, six
    // dashes and an X.
    model::detail::writable_frame().outputs[1] = 7;
    term.key(key::down).keys("T").then([this] {
        EXPECT_EQ(screen_text(14, 8, 8), "+------X");
        receive(map_frame());  // still the old route
        EXPECT_TRUE(take_pending(1));
        EXPECT_EQ(screen_text(14, 8, 1), "+");
        // The new route is in the model only while the frame is built. It is put back before the
        // frame arrives, so that the change seen on the screen can come from nothing but the
        // report.
        model::detail::writable_frame().outputs[1] = 0;
        Bytes frame = map_frame();
        model::detail::writable_frame().outputs[1] = 7;
        receive(frame);
        EXPECT_FALSE(take_pending(1));
        EXPECT_EQ(screen_text(14, 8, 1), "X");
        EXPECT_EQ(fg_at(14, 8), con::LIGHTGREEN);
    });
    // Measured from the take this is past 2 s, so a take settled by a map must have lost its
    // deadline too.
    term.idle(2500).then([] { EXPECT_EQ(screen_text(2, 2, 11), kUserAlphas); });
    run_map();
}

// A take of the route the output already has: the map that shows it
// carried out changes nothing, yet the mark must go.
TEST_F(OnAirMap, MapThatChangesNothingStillClearsTheMarkOfATakeItShowsCarriedOut) {
    model::detail::writable_frame().outputs[1] = 0;
    term.key(key::down).keys("T").then([this] {
        EXPECT_EQ(sent, take_frame(1, 0));
        EXPECT_EQ(screen_text(14, 8, 1), "+") << "marked over the route";
        receive(map_frame());
        EXPECT_FALSE(take_pending(1));
        EXPECT_EQ(screen_text(14, 8, 1), "X");
        EXPECT_EQ(fg_at(14, 8), con::LIGHTGREEN);
    });
    term.idle(2500).then([] { EXPECT_EQ(screen_text(2, 2, 11), kUserAlphas) << "settled, never given up"; });
    run_map();
}

TEST_F(OnAirMap, ReportOfAnotherRouteForTheOutputEndsThePendingMark) {
    // No confirmation of the asked route can follow once the frame has reported another, so the
    // mark goes at once without waiting for the limit.
    term.key(key::right).keys("T").then([this] {
        receive(take_frame(0, 30));  // another panel won the race
        EXPECT_FALSE(take_pending(0));
        EXPECT_EQ(screen_text(14, 7, 3), "---");
        // Input 31 is three columns beyond 14 + 30, just as input 25 is two beyond 14 + 24 at
        // column 40: the row has gaps between its groups.
        EXPECT_EQ(screen_text(47, 7, 1), "X");
    });
    term.idle(2500).then([] { EXPECT_EQ(screen_text(2, 2, 11), kUserAlphas); });
    run_map();
}

TEST_F(OnAirMap, LabelBoxShowsTheSelectionBeforeTAndIAct) {
    model::detail::writable_frame().outputs[5] = 60;  // off the page, so I on input 1 may inhibit
    term.key(key::right).key(key::down);
    // The label box follows the mouse, so it now shows input 25 while the selection stays on input
    // 2, output 2. A take must act on the selection and bring the box back to it.
    term.hover(40, 12).then([] { EXPECT_EQ(screen_text(3, 4, 8), "IN000025"); });
    term.keys("T").then([] {
        EXPECT_EQ(sent, take_frame(1, 1));
        EXPECT_EQ(screen_text(3, 4, 8), "IN000002");
        EXPECT_EQ(screen_text(3, 5, 8), "OUT00002");
    });
    term.hover(41, 12).then([] { EXPECT_EQ(screen_text(3, 4, 8), "IN000026"); });
    term.keys("I").then([] {
        EXPECT_EQ(model::frame().inhibits[1][1], 1);
        EXPECT_EQ(screen_text(3, 4, 8), "IN000002");
        EXPECT_EQ(screen_text(3, 5, 8), "OUT00002");
    });
    // The bar's Take Xpoint button too.
    term.hover(42, 12).then([] { sent.clear(); });
    // Up makes it output 1 with input 2 kept. The frame must carry that selection and not the
    // place clicked, which is the button on row 25.
    term.key(key::up).click(5, 25).then([] {
        EXPECT_EQ(sent, take_frame(0, 1));
        EXPECT_EQ(screen_text(3, 4, 8), "IN000002");
        EXPECT_EQ(screen_text(3, 5, 8), "OUT00001");
    });
    run_map();
}

TEST_F(OnAirMap, RefusalsSayWhyForTwoSecondsOrUntilTheNextKey) {
    model::detail::writable_frame().outputs[0] = 0;
    // First index output, second input: output 1 refuses input 2, while its route is input 1. One
    // step right or left thus reaches either refusal.
    model::detail::writable_frame().inhibits[0][1] = 1;
    struct Case {
        const char* name;
        std::string keys;
        std::string text;
    };
    const Case cases[] = {
        {"take on an inhibited crosspoint", "T", "Crosspoint Inhibited - Take Refused"},
        {"inhibit on the routed crosspoint", "I", "Routed Crosspoint Cannot Be Inhibited"},
    };
    // Longer than both texts, 35 and 37 characters, so no tail of a refusal can be left standing.
    const std::string shade(40, '\xB0');
    term.key(key::right).keys("T").then([&] {
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(screen_text(26, 2, 35), cases[0].text);
        EXPECT_EQ(fg_at(26, 2), con::YELLOW);
        EXPECT_EQ(bg_at(26, 2), con::RED);
        EXPECT_EQ(con::where_x(), 15) << "the cursor stays on the selection";
    });
    // 1900 ms and 100 ms add up to the 2 s after which the text goes by itself.
    term.idle(1900).then([&] { EXPECT_EQ(screen_text(26, 2, 35), cases[0].text); });
    term.idle(100).then([&] {
        EXPECT_EQ(screen_text(26, 2, 40), shade);
        EXPECT_EQ(fg_at(26, 2), con::LIGHTGRAY);
        EXPECT_EQ(bg_at(26, 2), con::BLUE);
    });
    // The routed crosspoint; the next key takes the refusal down and moves on.
    term.key(key::left).keys("I").then([&] {
        SCOPED_TRACE(cases[1].name);
        // The text alone is not enough: the inhibit must really not have been set.
        EXPECT_EQ(model::frame().inhibits[0][0], 0);
        EXPECT_EQ(screen_text(26, 2, 37), cases[1].text);
    });
    // The key that clears the refusal is not used up by it, so the selection also moves to row 8.
    term.key(key::down).then([&] {
        EXPECT_EQ(screen_text(26, 2, 40), shade);
        EXPECT_EQ(con::where_y(), 8);
    });
    run_map();
}

TEST_F(OnAirMap, KeysAndClicksDuringTheInhibitSendAreDropped) {
    // T typed one second into the send, and a click on Take Xpoint: neither
    // may take once the send is over. A T typed after it does.
    term.key(key::f7).busy_key('T').busy_click(5, 25).then([] {
        // 17664 bytes in all; a take let through would have made it more.
        EXPECT_EQ(sent.size(), 256u * 69u) << "only the inhibit rows went out";
        sent.clear();
    });
    // Gives the loop time to act on a key that was kept and not dropped, which would show as bytes
    // sent.
    term.idle(10).then([] { EXPECT_TRUE(sent.empty()); });
    // Shows that only input from during the send is lost: the same key now takes input 1 to output
    // 1.
    term.keys("T").then([] { EXPECT_EQ(sent, take_frame(0, 0)); });
    run_map();
}
