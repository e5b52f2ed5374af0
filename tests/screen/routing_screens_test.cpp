// The routing tools on their screens: the quick take and the undo on the
// map and the routing list, the routing list itself, the salvo capture and
// the preview beside F8's prompt, and the wheel where it pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "alphas/alpha_editor.h"
#include "app/tmrterm.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/model.h"
#include "net/net_service.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/test_backend.h"
#include "salvo/salvo.h"
#include "salvo/salvo_data.h"
#include "model/salvos_held.h"
#include "salvo_fixture.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "support/controller_line.h"
#include "support/net_clients.h"
#include "support/routing_fixture.h"
#include "support/test_support.h"
#include "ui/loop_work.h"
#include "ui/menu_screen.h"
#include "ui/screen_kit.h"
#include "xpoint/routing_list.h"
#include "xpoint/take_tracking.h"
#include "xpoint/undo.h"
#include "xpoint/xpoint.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_row;
using platform::screen_text;
namespace key = platform::key;
using namespace routing_fixture;

namespace {

// The frame's bytes arrive; the screen's own pump takes them on its next pass.
void arrive(const Bytes& bytes) { port_received(model::settings().port, bytes.data(), bytes.size()); }

// Runs the real map and routing list against a scripted terminal. The calls on `term` line up
// keys, waits and checks, which are played once run_map() or run_list() starts the screen; what
// the program sends collects in `sent`. Locals captured by reference in a step must therefore
// still be alive when the run call is made. Outputs and inputs count from 0 in the model and in
// take_frame(), from 1 on the screen: take_frame(9, 2) is output 10 on input 3.
class RoutingScreens : public ControllerLine {
protected:
    RoutingScreens() {
        model::detail::writable_link().connected = 1;  // the link is up: takes, fires and sends go out
        // The undo history lives outside the fixture, so it is emptied here and again in the
        // destructor; a route left by one test would otherwise be offered for undo in the next.
        undo::reset();
        name_channels();
        // Bytes handed over by arrive() wait until a pass of the screen's loop calls this pump.
        // That is why the tests put an idle() between arrive() and the check of its effect.
        work.pump = [] { return check_rcvd_data(); };
    }
    ~RoutingScreens() override { undo::reset(); }

    ScriptedLoopWork work;

    // The map as the frame sends it, with output k on input k % 50.
    static std::array<std::uint8_t, kChannels> known_map() {
        // Output 1 gets input 1, output 50 input 50, and output 51 starts again at input 1. On the
        // first pages output and input numbers agree, so a changed route stands out in the checks.
        std::array<std::uint8_t, kChannels> map{};
        for (int k = 0; k < kChannels; ++k) map[k] = static_cast<std::uint8_t>(k % 50);
        return map;
    }
    // Takes the whole map in before returning, unlike arrive(), so a test can set up its routes
    // before a screen runs.
    void receive_map(const std::array<std::uint8_t, kChannels>& map) { receive(map_frame(map)); }

    // Starts the map and plays the steps queued so far. A test may queue more afterwards and run
    // another screen on the same terminal, as the lock test does.
    int run_map() {
        return term.run([] { crosspoint_map(); });
    }
    int run_list() {
        return term.run([] { routing_list::run(); });
    }
};

}  // namespace

// ---- On the map --------------------------------------------------------------------------

TEST_F(RoutingScreens, QuickTakeByLabelOnTheMap) {
    // Read inside a step, since the map is not drawn until run_map() starts it.
    std::string row2_before;
    term.then([&] { row2_before = screen_row(2); });
    // The prompt begins at column 14 and its nine characters "TAKE OUT[" put the field at columns
    // 23 to 30. Three typed letters leave the cursor at 26, and the match follows the bracket from
    // column 33, its label from 37.
    term.keys("Gstu").then([] {
        EXPECT_EQ(screen_text(14, 2, 31), "TAKE OUT[stu     ]   5 STUDIO A");
        EXPECT_EQ(bg_at(23, 2), con::LIGHTGRAY) << "the field";
        EXPECT_EQ(fg_at(37, 2), con::YELLOW) << "the match";
        EXPECT_EQ(con::where_x(), 26) << "the cursor ends what is typed";
        EXPECT_EQ(con::where_y(), 2);
    });
    // "stu" fits more than one label; Tab steps to the next match without changing what was typed.
    term.key(key::tab).then([] { EXPECT_EQ(screen_text(33, 2, 12), " 10 STUDIO B"); });
    // Enter accepts the output shown and opens the second field on the same line. "cam" first
    // finds input 2, so one Tab is needed to reach CAM 3.
    term.key(key::enter).keys("cam").then([] {
        EXPECT_EQ(screen_text(47, 2, 25), "IN[cam     ]   2 CAM 2   ");
    });
    term.key(key::tab).then([] { EXPECT_EQ(screen_text(60, 2, 12), "  3 CAM 3   "); });
    // Output 1 on input 1 stands at column 14, row 7. Output 10 is nine rows further down, row 16,
    // and input 3 two columns further right, column 16; the take moves the selection there
    // although the frame has not answered yet.
    term.key(key::enter).then([&] {
        EXPECT_EQ(sent, take_frame(9, 2));
        EXPECT_EQ(screen_row(2), row2_before) << "the prompt's line comes back";
        EXPECT_EQ(con::where_x(), 16) << "the selection is the crosspoint taken";
        EXPECT_EQ(con::where_y(), 16);
        EXPECT_EQ(screen_text(3, 4, 8), "CAM 3   ");
        EXPECT_EQ(screen_text(3, 5, 8), "STUDIO B");
        sent.clear();
    });
    // By number, onto another page of both.
    term.keys("G101").key(key::enter).keys("200").key(key::enter).then([] {
        EXPECT_EQ(sent, take_frame(100, 199));
        EXPECT_EQ(model::session().out_page, 96);
        EXPECT_EQ(model::session().in_page, 180);
        EXPECT_EQ(screen_text(5, 11, 7), "Out 101");
        EXPECT_EQ(con::where_x(), 35) << "input 200 is offset 19 of page 180, past two separators";
        EXPECT_EQ(con::where_y(), 11);
        EXPECT_EQ(screen_text(3, 4, 8), "VTR 200 ");
        sent.clear();
    });
    // The step before emptied `sent`, so these bytes can come from T alone and show that the quick
    // take left the real selection on output 101 and input 200, not just the cursor.
    term.key('T').then([] { EXPECT_EQ(sent, take_frame(100, 199)) << "T still takes the selection"; });
    run_map();
}

TEST_F(RoutingScreens, QuickTakeThatMatchesNothingOrIsLeftTakesNothing) {
    con::Screen before;
    term.then([&] { before = con::screen(); });
    // With no match Enter is ignored and the prompt stays open, so Esc is the way out here. It
    // restores the picture taken before G and leaves the selection on output 1, input 1.
    term.keys("Gzz").then([] { EXPECT_EQ(screen_text(33, 2, 8), "no match"); });
    term.key(key::enter).then([] { EXPECT_EQ(screen_text(14, 2, 9), "TAKE OUT[") << "still asking"; });
    term.key(key::esc).then([&] {
        EXPECT_TRUE(sent.empty());
        EXPECT_TRUE(same_above_row_25(before));
        EXPECT_EQ(con::where_x(), 14);
        EXPECT_EQ(con::where_y(), 7);
    });
    run_map();
}

TEST_F(RoutingScreens, QuickTakeOntoAnInhibitedCrosspointIsRefusedAndSaysWhy) {
    // Indices 4 and 2 are output 5 and input 3, the numbers typed below.
    model::detail::writable_frame().inhibits[4][2] = 1;
    // The prompt started at column 14 and the refusal starts at 26. The twelve cells between them
    // belong to the prompt alone, so finding the background shade there proves it was wiped and
    // not just partly overwritten.
    term.keys("G5").key(key::enter).keys("3").key(key::enter).then([] {
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(screen_text(26, 2, 35), "Crosspoint Inhibited - Take Refused") << "as T says it";
        EXPECT_EQ(screen_text(14, 2, 12), std::string(12, '\xB0')) << "the prompt is gone";
    });
    // Even a refused take moves the selection: input 3 is column 14 + 2 = 16, output 5 is row 7 +
    // 4 = 11. The operator sees the crosspoint the refusal was about.
    term.idle(2000).then([] {
        EXPECT_EQ(screen_text(26, 2, 4), "\xB0\xB0\xB0\xB0") << "the refusal goes after 2 s";
        EXPECT_EQ(con::where_x(), 16) << "the map shows the refused crosspoint";
        EXPECT_EQ(con::where_y(), 11);
    });
    run_map();
}

TEST_F(RoutingScreens, UndoOnTheMap) {
    receive_map(known_map());
    // Receiving the first whole map sets the routes but leaves nothing to undo. A later change of
    // a single output, such as the take reported below, is what gives U something to offer.
    term.key('U').then([] { EXPECT_EQ(screen_text(26, 2, 24), "Nothing To Undo On Out 1"); });
    // The key that clears the refusal is not swallowed: the same Down also moves the selection
    // from row 7 to row 8, output 2.
    term.key(key::down).then([] {
        EXPECT_EQ(screen_text(26, 2, 4), "\xB0\xB0\xB0\xB0") << "the next key ends the refusal";
        EXPECT_EQ(con::where_y(), 8) << "and acts";
    });
    term.then([] { arrive(take_frame(1, 2)); }).idle(10);  // output 2 had input 2 ("CAM 2"), now CAM 3
    // U works in either case. The question names the old source first, then the present one, and
    // shows the normal cursor while it waits for an answer.
    term.key('u').then([] {
        EXPECT_EQ(screen_text(14, 2, 31), "UNDO OUT 2: CAM 2 <- CAM 3? Y/N");
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::normal);
    });
    // The x neither answers nor closes the question; if it did, the n after it would reach the map
    // instead.
    term.key('x').key('n').then([] {
        EXPECT_TRUE(sent.empty()) << "N sends nothing; other keys are dropped";
        EXPECT_EQ(con::where_x(), 14);
        EXPECT_EQ(con::where_y(), 8);
    });
    // Undo is itself a take, of the earlier source: input 2 back onto output 2, indices 1 and 1.
    // The declined question before it did not use up the undo.
    term.key('U').key('Y').then([] { EXPECT_EQ(sent, take_frame(1, 1)); });
    run_map();
}

// While LINK DOWN shows, no take goes out from any of the terminal's
// places: each says why where it says its refusals, and the line carries
// nothing.
TEST_F(RoutingScreens, TakesFromEveryPlaceAreRefusedWhileTheLinkIsDown) {
    // One way of asking for a take. `keys` queues the keystrokes on the terminal it is given, and
    // the note position depends on the screen: column 26 of row 2 on the map, column 2 of row 23
    // on the list.
    struct Case {
        const char* name;
        bool on_map;
        std::function<void(platform::TestBackend&)> keys;
        int note_x, note_y;
    } cases[] = {
        {"map T", true, [](platform::TestBackend& t) { t.key(key::down).keys("T"); }, 26, 2},
        {"map quick take", true, [](platform::TestBackend& t) { t.keys("G2").key(key::enter).keys("5").key(key::enter); }, 26, 2},
        {"map undo", true, [](platform::TestBackend& t) { t.key(key::down).keys("UY"); }, 26, 2},
        {"list Enter", false, [](platform::TestBackend& t) { t.key(key::down).key(key::enter).keys("cam 3").key(key::enter); }, 2, 23},
        {"list quick take", false, [](platform::TestBackend& t) { t.keys("G2").key(key::enter).keys("5").key(key::enter); }, 2, 23},
        {"list undo", false, [](platform::TestBackend& t) { t.key(key::down).keys("uy"); }, 2, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh terminal for the case, so keys and picture do not carry over from the one
        // before. The undo history does outlive it and is reset by hand.
        platform::TestBackend local;
        undo::reset();
        receive_map(known_map());
        receive(take_frame(1, 2));  // output 2 had CAM 2, now CAM 3: something to undo
        // The link goes down after the map and the changed route are in, so the undo cases have
        // something to undo and are refused for the link, not for want of a change. `sent` is
        // emptied last, leaving it to show just what the keys caused.
        model::detail::writable_link().connected = 0;
        sent.clear();
        c.keys(local);
        // Runs right after the keys, while the note still stands. Besides the silent line, output
        // 2 must not be marked as waiting: a refused take must not turn into NOT CONFIRMED later.
        local.then([&] {
            EXPECT_EQ(screen_text(c.note_x, c.note_y, 25), kLinkDownTakeText);
            EXPECT_EQ(fg_at(c.note_x, c.note_y), con::YELLOW);
            EXPECT_EQ(bg_at(c.note_x, c.note_y), con::RED);
            EXPECT_TRUE(sent.empty()) << "nothing on the line";
            EXPECT_FALSE(take_pending(1));
        });
        if (c.on_map) local.run([] { crosspoint_map(); });
        else local.run([] { routing_list::run(); });
    }
}

// A take the frame did not confirm in time, then reported after all: the
// NOT CONFIRMED note goes at once, without a key, and the note row says
// what the output took; the log has both.
TEST_F(RoutingScreens, ALateReportEndsNotConfirmedAndIsSaid) {
    // Static, so the log hook can reach it without a capture; cleared because a static would keep
    // its lines if the test ran again in the same process.
    static std::vector<std::string> logged;
    logged.clear();
    work.log = [](std::string_view line) { logged.emplace_back(line); };
    struct Case {
        const char* name;
        bool on_map;
        int note_x, note_y;
    } cases[] = {{"map", true, 2, 2}, {"routing list", false, 2, 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TestBackend local;
        receive_map(known_map());
        sent.clear();
        logged.clear();
        // Output 2 (on input 2) asked for input 3.
        if (c.on_map) local.key(key::down).key(key::right).key(key::right).keys("T");
        else local.key(key::down).key(key::enter).keys("cam 3").key(key::enter);
        // A take is given up after 2 s, so 2100 ms is safely past the limit. The report is handed
        // over in this step, after the note has been checked, which makes it late.
        local.idle(2100).then([&] {
            EXPECT_EQ(screen_text(c.note_x, c.note_y, 20), "NOT CONFIRMED Out 02");
            arrive(take_frame(1, 2));
        });
        // One millisecond is enough for a loop pass to pump the report in. It must change the
        // route in the model, the row on the screen, the note and the log, all without a key.
        local.idle(1).then([&] {
            EXPECT_EQ(screen_text(c.note_x, c.note_y, 21), "Out 2 took CAM 3 late") << "at once, no key needed";
            EXPECT_EQ(model::frame().outputs[1], 2);
            // Output 2 is row 8 on the map, with the X in the third column for input 3. On the
            // list it is row 7, with the input number from column 21.
            if (c.on_map) EXPECT_EQ(screen_text(14, 8, 3), "--X") << "the row shows the route";
            else EXPECT_EQ(screen_text(21, 7, 3), "  3") << "the row shows the route";
            // An assertion that fails here leaves this step, which keeps the two index accesses
            // below within the vector.
            ASSERT_EQ(logged.size(), 2u);
            EXPECT_NE(logged[0].find("TAKE OUT 2 IN 3 NOT CONFIRMED"), std::string::npos) << logged[0];
            EXPECT_NE(logged[1].find("TAKE OUT 2 IN 3 CONFIRMED LATE"), std::string::npos) << logged[1];
        });
        local.key(key::home).then([&] {
            EXPECT_NE(screen_text(c.note_x, c.note_y, 21), "Out 2 took CAM 3 late") << "until the next key";
        });
        if (c.on_map) local.run([] { crosspoint_map(); });
        else local.run([] { routing_list::run(); });
    }
    // Takes the hook off, so nothing logged from here on lands in the test's list.
    work.log = nullptr;
}

namespace {

// What the model says of the takes: what every network protocol and the
// metrics hear, beside what the screens show.
class TakeFates : public model::Subscriber {
public:
    // The model is handed this object itself, so the destructor has to unsubscribe it before it
    // goes; a later announcement would otherwise reach a dead object.
    TakeFates() { model::subscribe(*this); }
    ~TakeFates() override { model::unsubscribe(*this); }
    std::vector<std::string> heard;

private:
    // Notes the indices as they come, so "reported 1/2" is output 2 on input 3. The origin tells
    // whether the model still tied the report to the terminal's take: once that take has been
    // given up, the same report counts as a panel's.
    void take_reported(const model::TakeReported& e) override {
        heard.push_back("reported " + std::to_string(e.output) + "/" + std::to_string(e.input) +
                        (e.origin.origin == model::Origin::panel ? " as a panel's" : " as asked"));
    }
    // Outcomes other than these two leave no entry in `heard`, so the lists compared in the test
    // say nothing of them.
    void take_settled(const model::TakeSettled& e) override {
        if (e.outcome == model::TakeOutcome::never_confirmed) heard.push_back("never confirmed " + std::to_string(e.output));
        if (e.outcome == model::TakeOutcome::confirmed) heard.push_back("confirmed " + std::to_string(e.output));
    }
};

}  // namespace

// The model alone decides when a take is never confirmed: the screen says
// NOT CONFIRMED at the moment the model announces it, and each says it once.
// A report that comes as the time runs out, before any screen has looked,
// is a late one for the model, the screen and the log alike.
TEST_F(RoutingScreens, ATakeRunsOutForTheModelAndTheScreensAtOneMoment) {
    static std::vector<std::string> logged;
    work.log = [](std::string_view line) { logged.emplace_back(line); };
    // `heard` is what the model must announce, in order, and `log` the ends of the expected log
    // lines. When the report comes as the time runs out, both have two entries: the take is given
    // up first, and the report is then dealt with as a late one.
    struct Case {
        const char* name;
        bool on_map;
        bool reported_as_it_runs_out;
        int note_x, note_y;
        std::vector<std::string> heard;
        std::vector<std::string> log;
        const char* note;
    } cases[] = {
        {"map, never reported", true, false, 2, 2, {"never confirmed 1"}, {"NOT CONFIRMED"}, "NOT CONFIRMED Out 02"},
        {"list, never reported", false, false, 2, 23, {"never confirmed 1"}, {"NOT CONFIRMED"}, "NOT CONFIRMED Out 02"},
        {"map, reported as it runs out", true, true, 2, 2, {"never confirmed 1", "reported 1/2 as a panel's"},
         {"NOT CONFIRMED", "CONFIRMED LATE"}, "Out 2 took CAM 3 late"},
        {"list, reported as it runs out", false, true, 2, 23, {"never confirmed 1", "reported 1/2 as a panel's"},
         {"NOT CONFIRMED", "CONFIRMED LATE"}, "Out 2 took CAM 3 late"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TestBackend local;
        receive_map(known_map());
        logged.clear();
        // Subscribed after the map is in, and made anew for the case, so `heard` holds just what
        // this take causes. It outlives the steps that refer to it, because the screen runs inside
        // the same turn of the loop.
        TakeFates fates;
        // Output 2 (on input 2) asks for input 3.
        if (c.on_map) local.key(key::down).key(key::right).key(key::right).keys("T");
        else local.key(key::down).key(key::enter).keys("cam 3").key(key::enter);
        // Moves the clock to one millisecond short of the expiry: with 2000 ms left it advances
        // 1999. The pending check comes first, because the arithmetic makes sense only while a
        // take is waiting.
        local.then([&] {
            ASSERT_TRUE(take_pending(1));
            // To the last millisecond before the take runs out.
            local.advance(static_cast<int>(next_take_expiry() - platform::now_ms()) - 1);
        });
        // A wait of 0 lets the screen look without using up the last millisecond; nothing may have
        // been announced, logged or shown yet. In the late-report cases the bytes are then queued
        // and the clock moved on in the same step, so the next pass finds both a report and a take
        // whose time is up.
        local.idle(0).then([&] {
            EXPECT_TRUE(take_pending(1));
            EXPECT_TRUE(fates.heard.empty());
            EXPECT_TRUE(logged.empty());
            EXPECT_NE(screen_text(c.note_x, c.note_y, 13), "NOT CONFIRMED");
            if (c.reported_as_it_runs_out) {
                arrive(take_frame(1, 2));
                local.advance(1);  // the pump takes it at the moment the time is up
            }
        });
        // Where no report comes, this millisecond is the one that brings the take to its expiry.
        // Where one comes, the clock is already there and the wait just gives the screen its pass.
        local.idle(1).then([&] {
            EXPECT_FALSE(take_pending(1));
            EXPECT_EQ(fates.heard, c.heard);
            EXPECT_EQ(screen_text(c.note_x, c.note_y, static_cast<int>(std::strlen(c.note))), c.note);
            ASSERT_EQ(logged.size(), c.log.size());
            for (std::size_t k = 0; k < c.log.size(); ++k)
                EXPECT_NE(logged[k].find("TAKE OUT 2 IN 3 " + c.log[k]), std::string::npos) << logged[k];
        });
        // Three more seconds and a direct call to settle the overdue takes must add nothing: a
        // take given up once is no longer there to be given up again.
        local.idle(3000).then([&] {
            model::settle_overdue_takes();  // as the heartbeat does every second
            EXPECT_EQ(fates.heard, c.heard) << "said once";
            EXPECT_EQ(logged.size(), c.log.size()) << "logged once";
        });
        if (c.on_map) local.run([] { crosspoint_map(); });
        else local.run([] { routing_list::run(); });
    }
    work.log = nullptr;
}

namespace {

// A control system that locks output 21 as soon as it is in.
class LockingSession : public net::Session {
public:
    // Keeps a reference to the client, which must outlive the session; the lock is taken in the
    // client's name.
    explicit LockingSession(net::Client& client) : client_(client) {}
    // Index 20 is output 21. Taking the lock and announcing it are separate calls, and the
    // announcement carries the list of outputs whose lock changed.
    void started() override {
        net::lock_output(client_, 20);
        const std::uint8_t changed[] = {20};
        net::announce_locks(changed);
    }
    // Whatever the client sends is ignored; this session exists just to hold its lock.
    void received(std::span<const std::uint8_t>) override {}

private:
    net::Client& client_;
};

}  // namespace

// A network client's lock is shown at the terminal, and a take onto the
// locked output asks first; the operator may still take it.
TEST_F(RoutingScreens, LocksOfNetworkClientsAreShownAndATakeOntoOneAsksFirst) {
    // The returned descriptors are the client ends of the connections. The test owns them and must
    // keep them open while the screens run, then close them itself.
    const std::vector<int> sockets =
        connect_net_clients(1, "Videohub", [](net::Client& c) { return std::make_unique<LockingSession>(c); });
    ASSERT_EQ(net::lock_holder(20), "127.0.0.1");
    const std::string question = "Out 21 locked by 127.0.0.1 (Videohub) - take anyway? Y/N";

    // The map: the note row says so while the selection stands on the output.
    term.key(key::pgdn).then([] { EXPECT_NE(screen_text(26, 2, 6), "Out 21"); });
    // PgDn brings outputs 17 to 32 with the selection on 17, and four Downs reach 21.
    for (int k = 0; k < 4; ++k) term.key(key::down);
    term.then([] { EXPECT_EQ(screen_text(26, 2, 37), "Out 21 locked by 127.0.0.1 (Videohub)"); });
    // Moves along the inputs to input 2. The note belongs to the output, so it stays, and the take
    // confirmed below is of index 1.
    term.key(key::right).then([] {
        EXPECT_EQ(screen_text(26, 2, 37), "Out 21 locked by 127.0.0.1 (Videohub)") << "still on the output";
    });
    // The question is wider than the note and starts further left, at column 14 where the map's
    // prompts begin. Until it is answered nothing may go out.
    term.keys("T").then([&] {
        EXPECT_EQ(screen_text(14, 2, static_cast<int>(question.size())), question);
        EXPECT_TRUE(sent.empty()) << "asked before anything goes";
    });
    term.keys("n").then([] { EXPECT_TRUE(sent.empty()) << "N takes nothing"; });
    term.keys("T").keys("y").then([] { EXPECT_EQ(sent, take_frame(20, 1)) << "the operator is not bound"; });
    term.key(key::up).then([] { EXPECT_NE(screen_text(26, 2, 6), "Out 21") << "another output says nothing"; });
    run_map();
    sent.clear();
    // Reports the take, so that it is no longer pending when the list opens. PENDING and LOCKED
    // are shown in the same TAKE column, from column 38.
    receive(take_frame(20, 1));  // the frame carried it out

    // The routing list: the row says LOCKED, the panel who holds it.
    term.key(key::pgdn).then([] {
        EXPECT_EQ(screen_text(38, 10, 6), "LOCKED");
        EXPECT_EQ(fg_at(38, 10), con::LIGHTRED);
        EXPECT_EQ(screen_text(38, 9, 6), "      ") << "an output nobody locked";
    });
    for (int k = 0; k < 4; ++k) term.key(key::down);
    term.then([] {
        EXPECT_EQ(screen_text(52, 9, 20), "127.0.0.1 (Videohub)");
        EXPECT_EQ(screen_text(38, 10, 6), "LOCKED");
    });
    term.key(key::enter).keys("cam 3").key(key::enter).then([&] {
        EXPECT_EQ(screen_text(2, 23, static_cast<int>(question.size())), question);
        EXPECT_TRUE(sent.empty());
    });
    term.keys("y").then([] { EXPECT_EQ(sent, take_frame(20, 2)); });
    run_list();

    // The services are stopped first, and then the test closes its own ends of the connections.
    net::stop_services();
    for (int fd : sockets) close(fd);
}

TEST_F(RoutingScreens, WheelTurnsTheMapsOutputPages) {
    // Two notches are two pages of 16 outputs, so the page starts at 32. Three notches back go to
    // 16, to 0, and then round to 256 - 16 = 240, whose first row is output 241.
    term.wheel(30, 10, 2).then([] { EXPECT_EQ(model::session().out_page, 32); });
    term.wheel(30, 10, -3).then([] {
        EXPECT_EQ(model::session().out_page, 240) << "up past the first page wraps, as PgUp does";
        EXPECT_EQ(screen_text(5, 7, 7), "Out 241");
    });
    run_map();
}

// ---- The routing list ---------------------------------------------------------------------

TEST_F(RoutingScreens, RoutingListLayout) {
    // Two routes are set by index: output 1 gets input 2 and output 5 gets input 200. Output 16,
    // left alone, shows input 1. On the first page an output's row is its number plus 5, so 1, 5
    // and 16 are rows 6, 10 and 21.
    model::detail::writable_frame().outputs[0] = 1;
    model::detail::writable_frame().outputs[4] = 199;
    term.then([] {
        EXPECT_EQ(screen_text(52, 3, 14), " ROUTING LIST ");
        EXPECT_EQ(fg_at(52, 3), con::WHITE);
        EXPECT_EQ(bg_at(52, 3), con::BLACK);
        EXPECT_EQ(screen_text(2, 3, 44), "\xBA OUT \xB3 OUTPUT   \xB3 IN  \xB3 INPUT    \xB3 TAKE   \xBA");
        EXPECT_EQ(screen_text(2, 6, 44), "\xBA   1 \xB3 OUT 1    \xB3   2 \xB3 CAM 2    \xB3        \xBA");
        EXPECT_EQ(screen_text(2, 10, 44), "\xBA   5 \xB3 STUDIO A \xB3 200 \xB3 VTR 200  \xB3        \xBA");
        EXPECT_EQ(screen_text(2, 21, 44), "\xBA  16 \xB3 OUT 16   \xB3   1 \xB3 IN 1     \xB3        \xBA");
        EXPECT_EQ(bg_at(4, 6), con::LIGHTGRAY) << "output 1 highlighted";
        EXPECT_EQ(fg_at(4, 6), con::BLUE);
        EXPECT_EQ(bg_at(4, 7), con::BLUE);
        EXPECT_EQ(fg_at(4, 7), con::WHITE);
        EXPECT_EQ(fg_at(27, 7), con::YELLOW) << "the input in yellow";
        EXPECT_EQ(screen_text(52, 8, 12), "  1 OUT 1   ");
        EXPECT_EQ(screen_text(52, 11, 12), "  2 CAM 2   ");
        EXPECT_EQ(screen_text(52, 14, 3), "---") << "nothing to undo";
        EXPECT_EQ(screen_text(52, 16, 13), "Page  1 of 16");
        EXPECT_EQ(screen_text(2, 24, 5), "Enter");
        EXPECT_EQ(screen_text(2, 25, 4), "Take");
        EXPECT_EQ(screen_text(11, 24, 1), "/");
        EXPECT_EQ(screen_text(20, 25, 4), "Undo");
        EXPECT_EQ(screen_text(69, 24, 3), "ESC");
        EXPECT_EQ(fg_at(69, 24), con::RED);
        EXPECT_EQ(screen_text(75, 25, 3), "   ") << "left to the connection flag";
        EXPECT_EQ(model::session().screen_active, screens::routing_list);
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::hidden);
    });
    term.key(key::esc);
    run_list();
    // Checked after the run, because Esc has to end the list before the menu is drawn again.
    EXPECT_EQ(model::session().screen_active, screens::main_menu);
    EXPECT_EQ(screen_text(25, 7, 30), "   MAIN SYSTEM CONTROL MENU   ") << "a freshly drawn menu";
}

TEST_F(RoutingScreens, RoutingListPagesByKeysWheelAndMouse) {
    // Reads the page from the picture itself: the number in the first data row. std::stoi skips
    // the leading blanks.
    auto first_output = [] { return std::stoi(screen_text(3, 6, 4)); };
    auto highlighted = [] {
        // Looks for the highlight by its background over the sixteen data rows; 0 is no data row,
        // so it means none was found.
        for (int row = 6; row <= 21; ++row)
            if (bg_at(4, row) == con::LIGHTGRAY) return row;
        return 0;
    };
    // Two Downs highlight row 8. The next page starts at 17, so the panel then describes output 17
    // + 2 = 19.
    term.key(key::down).key(key::down).key(key::pgdn).then([&] {
        EXPECT_EQ(first_output(), 17);
        EXPECT_EQ(highlighted(), 8) << "the highlight keeps its row";
        EXPECT_EQ(screen_text(52, 8, 6), " 19 OU");
    });
    // Two notches move two pages, 17 + 32 = 49, and one back gives 33.
    term.wheel(20, 10, 2).then([&] { EXPECT_EQ(first_output(), 49); });
    term.wheel(20, 10, -1).then([&] { EXPECT_EQ(first_output(), 33); });
    // End goes to the last output, 256: page 241 with the highlight on the bottom row. Unlike the
    // map, the list does not wrap at either end; PgDn and Down stay here, as PgUp and Up stay on
    // output 1.
    term.key(key::end).then([&] {
        EXPECT_EQ(first_output(), 241);
        EXPECT_EQ(highlighted(), 21);
        EXPECT_EQ(screen_text(52, 16, 13), "Page 16 of 16");
    });
    term.key(key::pgdn).key(key::down).then([&] { EXPECT_EQ(first_output(), 241) << "the last page stays"; });
    term.key(key::home).key(key::pgup).key(key::up).then([&] {
        EXPECT_EQ(first_output(), 1);
        EXPECT_EQ(highlighted(), 6);
    });
    // A click on a row moves the highlight there. Clicks on the bar work as the keys named on it:
    // columns 34 and 28 page forward and back, and column 71, under ESC, leaves the list.
    term.click(20, 12).then([&] { EXPECT_EQ(highlighted(), 12); });
    term.click(34, 25).then([&] { EXPECT_EQ(first_output(), 17) << "the bar's \"-/+\""; });
    term.click(28, 25).then([&] { EXPECT_EQ(first_output(), 1); });
    term.click(71, 25);
    run_list();
    EXPECT_EQ(model::session().screen_active, screens::main_menu);
}

TEST_F(RoutingScreens, RoutingListFollowsTheFrame) {
    receive_map(known_map());
    term.then([] {
        EXPECT_EQ(screen_text(21, 7, 3), "  2");
        arrive(take_frame(1, 2));
    });
    // Output 2 is not highlighted, so its redrawn cells must keep the plain blue. The next report
    // is for the highlighted output 1, whose cells must stay light grey and whose panel must
    // follow too.
    term.idle(10).then([] {
        EXPECT_EQ(screen_text(21, 7, 14), "  3 \xB3 CAM 3   ");
        EXPECT_EQ(bg_at(21, 7), con::BLUE);
        arrive(take_frame(0, 199));  // the highlighted output
    });
    term.idle(10).then([] {
        EXPECT_EQ(screen_text(21, 6, 14), "200 \xB3 VTR 200 ");
        EXPECT_EQ(bg_at(21, 6), con::LIGHTGRAY) << "still highlighted";
        EXPECT_EQ(screen_text(52, 11, 12), "200 VTR 200 ");
        EXPECT_EQ(screen_text(52, 14, 12), "  1 IN 1    ") << "what it had before";
        arrive(take_frame(40, 5));  // not on the page
    });
    // A route off the page changes the model without showing. The whole map sent next repeats the
    // three changed routes and alters one more, output 16 from input 16 to 50, which the bottom
    // row must show.
    term.idle(10).then([] {
        EXPECT_EQ(model::frame().outputs[40], 5);
        auto map = known_map();
        map[0] = 199;
        map[1] = 2;
        map[40] = 5;
        map[15] = 49;
        arrive(map_frame(map));
    });
    term.idle(10).then([] { EXPECT_EQ(screen_text(21, 21, 3), " 50"); });
    run_list();
}

TEST_F(RoutingScreens, RoutingListSearchesDestinationAndSourceLabels) {
    // Outputs 21 and 31 both carry CAM 3; the search by source below must stop at the first of
    // them.
    model::detail::writable_frame().outputs[20] = 2;  // CAM 3 on output 21
    model::detail::writable_frame().outputs[30] = 2;
    auto highlighted_output = [] { return std::stoi(screen_text(52, 8, 3)); };
    term.key('/').then([] {
        EXPECT_EQ(screen_text(52, 18, 18), "[ SEARCH A LABEL ]");
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::normal);
    });
    // The highlight moves while the label is typed, and Tab goes to the next match: 5, 10, 101,
    // then 5 again. Output 101 lies on the page that starts at 6 x 16 + 1 = 97.
    term.keys("studio").then([&] { EXPECT_EQ(highlighted_output(), 5); });
    term.key(key::tab).then([&] { EXPECT_EQ(highlighted_output(), 10); });
    term.key(key::tab).then([&] {
        EXPECT_EQ(highlighted_output(), 101);
        EXPECT_EQ(std::stoi(screen_text(3, 6, 4)), 97) << "the page that holds it";
    });
    term.key(key::tab).then([&] { EXPECT_EQ(highlighted_output(), 5) << "round past the last"; });
    term.key(key::enter).then([&] {
        EXPECT_EQ(highlighted_output(), 5);
        EXPECT_EQ(screen_text(52, 18, 4), "\xB0\xB0\xB0\xB0") << "the search box is gone";
    });
    // No output is labelled CAM 3, so the search finds the output that this source feeds. One more
    // letter leaves no match, and Esc returns to output 5, where the Enter before had left the
    // highlight.
    term.key('/').keys("CAM 3").then([&] { EXPECT_EQ(highlighted_output(), 21) << "a source's label"; });
    term.keys("x").then([] { EXPECT_EQ(screen_text(52, 20, 8), "no match"); });
    term.key(key::esc).then([&] { EXPECT_EQ(highlighted_output(), 5) << "Esc goes back to where the search began"; });
    run_list();
}

TEST_F(RoutingScreens, RoutingListTakesAndUndoesOnTheHighlightedOutput) {
    receive_map(known_map());
    // Enter fills in the highlighted output and goes straight to the source field, so the first
    // half of the prompt needs no typing.
    term.key(key::down).key(key::enter).then([] {
        EXPECT_EQ(screen_text(2, 23, 18), "TAKE OUT[2       ]");
        EXPECT_EQ(screen_text(21, 23, 12), "  2 OUT 2   ");
        EXPECT_EQ(con::where_x(), 38) << "typing the source";
    });
    // The take goes out but the row keeps input 2 until the frame reports the change. receive()
    // delivers that report within the step, so the new route can be checked on the next line
    // without an idle().
    term.keys("cam 3").key(key::enter).then([this] {
        EXPECT_EQ(sent, take_frame(1, 2));
        EXPECT_EQ(screen_text(21, 7, 3), "  2") << "the list waits for the frame";
        sent.clear();
        receive(take_frame(1, 2));
        EXPECT_EQ(screen_text(21, 7, 3), "  3");
    });
    term.key('U').then([] { EXPECT_EQ(screen_text(2, 23, 31), "UNDO OUT 2: CAM 2 <- CAM 3? Y/N"); });
    term.key('y').then([] {
        EXPECT_EQ(sent, take_frame(1, 1));
        sent.clear();
    });
    // G asks for both, as on the map, and the highlight goes to the output taken.
    term.keys("Gstudio b").key(key::enter).keys("2").key(key::enter).then([] {
        EXPECT_EQ(sent, take_frame(9, 1));
        EXPECT_EQ(screen_text(52, 8, 12), " 10 STUDIO B");
    });
    run_list();
}

TEST_F(RoutingScreens, RoutingListMarksATakeUntilTheFrameReportsIt) {
    receive_map(known_map());
    term.key(key::down).key(key::enter).keys("cam 3").key(key::enter).then([] {
        EXPECT_EQ(screen_text(38, 7, 7), "PENDING");
        EXPECT_EQ(screen_text(21, 7, 3), "  2") << "the route is still the frame's";
        arrive(take_frame(1, 2));
    });
    term.idle(10).then([] {
        EXPECT_EQ(screen_text(38, 7, 7), "       ");
        EXPECT_EQ(screen_text(21, 7, 3), "  3");
    });
    // Output 3 is already on input 3 in this map. The take is sent and marked all the same,
    // because the mark waits for a report and does not compare routes; with no report it ends as
    // NOT CONFIRMED.
    term.key(key::down).key(key::enter).keys("cam 3").key(key::enter).then([] {
        EXPECT_EQ(screen_text(38, 8, 7), "PENDING");
        EXPECT_EQ(fg_at(38, 8), con::BLUE) << "on the highlighted row";
    });
    term.idle(2000).then([] {
        EXPECT_EQ(screen_text(38, 8, 7), "       ") << "given up on after 2 s";
        EXPECT_EQ(screen_text(2, 23, 20), "NOT CONFIRMED Out 03");
    });
    run_list();
}

TEST_F(RoutingScreens, MenuF4OpensTheRoutingList) {
    term.key(key::f4).then([] { EXPECT_EQ(screen_text(52, 3, 14), " ROUTING LIST "); });
    term.key(key::esc);
    // The menu is drawn and a single pass of the main loop then takes F4. The list runs inside
    // that pass until Esc.
    term.run([] {
        menu_screen();
        main_loop_pass();
    });
    EXPECT_EQ(model::session().screen_active, screens::main_menu);
}

// ---- Salvos ------------------------------------------------------------------------------

namespace {

// The salvo list with a map in which no two outputs share an input: output 1 is on input 256,
// output 256 on input 1. A captured record with the wrong route cannot match by chance.
class SalvoRoutes : public SalvoScreen {
protected:
    SalvoRoutes() {
        name_channels();
        // Marks the map as received; without this a capture is refused with NO MAP FROM THE FRAME
        // YET.
        model::detail::writable_link().got_mcu_xmap = 1;
        for (int k = 0; k < kChannels; ++k) model::detail::writable_frame().outputs[k] = static_cast<std::uint8_t>(kChannels - 1 - k);
    }
};

}  // namespace

TEST_F(SalvoRoutes, CaptureMakesARecordPerOutputWithItsRoute) {
    // The salvo number comes first in a record, counted from 0, and the fourth and fifth values
    // are input and output, also from 0. These are salvos 1 and 6, so the first free number
    // offered is 2.
    write_salvo_file({{0, "FIRST   ", 4, 1, 1, 0, 0x01}, {5, "LATER   ", 0, 2, 2, 0, 0x01}});
    term.key('c').then([] {
        EXPECT_EQ(screen_text(29, 7, 18), "[ CAPTURE ROUTES ]");
        EXPECT_EQ(screen_text(28, 9, 33), "Salvo number[2  ] Label[        ]") << "the first free number";
        EXPECT_EQ(screen_text(28, 10, 20), "Outputs[1  ] to[16 ]");
    });
    term.keys("1").key(key::tab).then([] {
        EXPECT_EQ(screen_text(52, 9, 8), "FIRST   ") << "an existing salvo lends its label";
    });
    // Outputs 3 to 5 are indices 2 to 4, on inputs 255 - 2 = 253, 252 and 251. The new records go
    // in behind the one salvo 1 already had, ahead of salvo 6, and the old record takes the new
    // label too. Two records and three captured make five.
    term.keys("NEWS").key(key::tab).keys("3").key(key::tab).keys("5").key(key::enter).then([this] {
        EXPECT_EQ(salvo_file(), salvo_bytes({{0, "NEWS    ", 4, 1, 1, 0, 0x01},
                                             {0, "NEWS    ", 4, 253, 2, 0, 0x01},
                                             {0, "NEWS    ", 4, 252, 3, 0, 0x01},
                                             {0, "NEWS    ", 4, 251, 4, 0, 0x01},
                                             {5, "LATER   ", 0, 2, 2, 0, 0x01}}));
        EXPECT_EQ(number_of_salvos, 5);
        EXPECT_EQ(screen_text(10, 6, 8), "NEWS    ") << "the list shows the new records";
        EXPECT_EQ(bg_at(4, 6), con::LIGHTGRAY) << "from the first one captured";
        EXPECT_EQ(screen_text(30, 6, 3), "3  ");
        EXPECT_EQ(screen_text(38, 6, 3), "254");
        EXPECT_EQ(screen_text(71, 6, 2), "5]");
    });
    run_list();
}

TEST_F(SalvoRoutes, CaptureSaysWhyItCannot) {
    model::detail::writable_link().got_mcu_xmap = 0;
    con::Screen before;
    term.then([&] { before = con::screen(); });
    // Enter is refused for the missing map and the box stays open, so the next step can supply the
    // map and go on in the same box.
    term.key('C').key(key::enter).then([] { EXPECT_EQ(screen_text(28, 11, 25), "NO MAP FROM THE FRAME YET"); });
    term.then([] { model::detail::writable_link().got_mcu_xmap = 1; });
    // Two Tabs pass the number and the label to reach the first output field. 0 is below the range
    // of 1 to 256.
    term.key(key::tab).key(key::tab).keys("0").key(key::enter).then([] {
        EXPECT_EQ(screen_text(28, 11, 23), "OUTPUTS 1 TO 256 NEEDED");
    });
    // Neither refusal may have created the file, and Esc must put back what the box covered.
    term.key(key::esc).then([&] {
        EXPECT_FALSE(std::filesystem::exists("SALVO.DAT"));
        EXPECT_TRUE(same_above_row_25(before)) << "the box is gone";
    });
    run_list();
}

TEST_F(SalvoRoutes, FirePromptPreviewsTheTakes) {
    model::detail::writable_frame().outputs[4] = 1;  // STUDIO A has CAM 2
    model::detail::writable_frame().outputs[9] = 2;  // STUDIO B has CAM 3
    // Salvo 4 has two takes of input 3, onto outputs 5 and 10. Its last record, with 0x10 where
    // the others have 0x01, is no take: it gets no line in the preview and is not counted.
    write_salvo_file({{0, "OTHER   ", 0, 7, 7, 0, 0x01},
                      {3, "SHOW    ", 0, 2, 4, 0, 0x01},
                      {3, "SHOW    ", 0, 2, 9, 0, 0x01},
                      {3, "SHOW    ", 0, 0, 0, 6, 0x10}});
    remember_salvo_file_on_frame();  // the frame holds what the file holds
    con::Screen before;
    // The picture is taken after Down, because the highlight has to be on the salvo that F8 is
    // asked about, and closing the boxes must bring back that very picture.
    term.key(key::down).then([&] { before = con::screen(); });
    // Output 10 already has CAM 3, so its line says no change. It still counts as a take, hence 2
    // takes but 1 to change.
    term.key(key::f8).then([] {
        EXPECT_EQ(screen_text(29, 8, 28), "OK To Execute the events for");
        EXPECT_EQ(screen_text(29, 14, 21), "[ FIRING WOULD TAKE ]");
        EXPECT_EQ(screen_text(28, 15, 32), "  5 STUDIO A CAM 2    \x1A CAM 3   ");
        EXPECT_EQ(screen_text(28, 16, 32), " 10 STUDIO B CAM 3     no change");
        EXPECT_EQ(screen_text(28, 17, 20), "2 takes, 1 to change");
        EXPECT_EQ(fg_at(28, 17), con::YELLOW);
        EXPECT_EQ(screen_text(26, 18, 1), "\xC8") << "the box ends under its lines";
    });
    term.keys("n").then([&] { EXPECT_TRUE(same_above_row_25(before)) << "both boxes go"; });
    run_list();
}

TEST_F(SalvoRoutes, FirePromptPreviewOfALongSalvo) {
    std::vector<SalvoRec> records;
    // Nine takes of input 8 onto outputs 1 to 9, which have inputs 256 down to 248, so every one
    // of them is a change.
    for (int k = 0; k < 9; ++k) records.push_back({0, "LONG    ", 0, 7, k, 0, 0x01});
    write_salvo_file(records);
    remember_salvo_file_on_frame();
    // Five lines fit, rows 15 to 19; the other 9 - 5 = 4 are summed up on row 20. The count below
    // still covers all nine.
    term.key(key::f8).then([] {
        EXPECT_EQ(screen_text(28, 15, 3), "  1");
        EXPECT_EQ(screen_text(28, 19, 3), "  5");
        EXPECT_EQ(screen_text(28, 20, 10), "and 4 more");
        EXPECT_EQ(screen_text(28, 21, 20), "9 takes, 9 to change");
        EXPECT_EQ(screen_text(26, 22, 1), "\xC8");
    });
    term.key(key::esc);
    run_list();
}

// F8 fires the frame's copy, so the preview is of that copy: unknown when
// nothing was sent, the copy sent with a word when the file was edited
// since, and the file's takes again once F7 has sent them.
TEST_F(SalvoRoutes, ThePreviewIsOfTheFramesCopy) {
    model::detail::writable_frame().outputs[4] = 1;  // STUDIO A has CAM 2
    write_salvo_file({{3, "SHOW    ", 0, 2, 4, 0, 0x01}});
    term.key(key::f8).then([] {
        EXPECT_EQ(screen_text(29, 14, 21), "[ FIRING WOULD TAKE ]");
        EXPECT_EQ(screen_text(28, 15, 27), "The frame's copy is unknown");
        EXPECT_EQ(fg_at(28, 15), con::LIGHTRED);
        EXPECT_EQ(screen_text(26, 16, 1), "\xC8") << "and nothing promised";
    });
    term.keys("n");
    // Sent, then edited: the frame still takes CAM 3, the file would take CAM 6.
    term.key(key::f7).then([this] {
        EXPECT_TRUE(std::filesystem::exists("SALVO.SNT"));
        write_salvo_file({{3, "SHOW    ", 0, 5, 4, 0, 0x01}});
    });
    // The warning takes row 15 and pushes the take and the count one row down. The preview still
    // names input 3, from the copy sent, and not input 6 from the edited file.
    term.key(key::f8).then([] {
        EXPECT_EQ(screen_text(28, 15, 35), "Frame holds an older copy: F7 first");
        EXPECT_EQ(fg_at(28, 15), con::LIGHTRED);
        EXPECT_EQ(screen_text(28, 16, 32), "  5 STUDIO A CAM 2    \x1A CAM 3   ") << "the frame's take";
        EXPECT_EQ(screen_text(28, 17, 19), "1 take, 1 to change");
    });
    term.keys("n");
    // Sending again makes the copies agree: the warning goes, the take is back on row 15, and
    // index 5 shows as IN 6.
    term.key(key::f7).key(key::f8).then([] {
        EXPECT_EQ(screen_text(28, 15, 32), "  5 STUDIO A CAM 2    \x1A IN 6    ") << "sent: the file's take";
        EXPECT_EQ(screen_text(28, 16, 19), "1 take, 1 to change");
    });
    term.keys("n");
    run_list();
}

TEST_F(SalvoRoutes, WheelPagesTheSalvoList) {
    write_salvo_file(numbered_salvo_records(40));
    // A notch moves fifteen records, from 1 to 16, where the routing list moves a full sixteen.
    term.wheel(20, 10, 1).then([] { EXPECT_EQ(first_shown(), 16); });
    term.wheel(20, 10, -1).then([] { EXPECT_EQ(first_shown(), 1); });
    run_list();
}

TEST_F(RoutingScreens, WheelPagesTheLabelEditor) {
    term.wheel(20, 10, 1).then([] { EXPECT_EQ(screen_text(4, 5, 3), "33 ") << "as PgDn: the bottom row on top"; });
    term.wheel(20, 10, -1).then([] { EXPECT_EQ(screen_text(4, 5, 3), "01 "); });
    // Queued ahead of the run like the other steps; it closes the editor once both wheel checks
    // are done.
    term.key(key::esc);
    term.run([] { edit_alphas(model::frame().input_links, model::frame().input_alphas, 0); });
}
