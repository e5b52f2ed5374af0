#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/heartbeat.h"
#include "model/frame.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "platform/test_backend.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "support/fake_line.h"
#include "support/test_support.h"
#include "ui/screen_kit.h"

using platform::screen_text;

namespace {

class Heartbeat : public TerminalTest {
protected:
    Heartbeat() {
        setup_ports();
        model::session().screen_active = screens::main_menu;
    }
    // One heartbeat second: returns what went out on the line.
    std::vector<std::uint8_t> second() {
        term.advance(1000);
        do_time();
        return line.sent(20);
    }
    FakeLine line;
};

using Bytes = std::vector<std::uint8_t>;

// The controller's answer to a poll, as the receive pump takes it.
void answer_poll() {
    model::detail::writable_link().got_poll_response = 1;
    ++model::detail::writable_counters().polls_answered;
}

}  // namespace

TEST_F(Heartbeat, ByteScheduleOverTwentySeconds) {
    // Every poll is answered before the next second; the first map arrives after second 2.
    std::string schedule;
    for (int s = 0; s < 20; ++s) {
        Bytes out = second();
        ASSERT_EQ(out.size(), 1u) << "second " << s;
        schedule += out[0] == 0xF1 ? 'M' : out[0] == 0xF5 ? 'P' : '?';
        if (s == 2) model::detail::writable_link().got_mcu_xmap = 1;
        answer_poll();
    }
    EXPECT_EQ(schedule, "MMMPPPPPMPPPPPMPPPPP");
    EXPECT_EQ(model::link().allow_mcu_links, 0) << "a refresh of a map already held ignores links";
}

TEST_F(Heartbeat, ConnectedGoesYesAndNoAsAnswersComeAndGo) {
    model::detail::writable_link().got_mcu_xmap = 1;
    struct Second {
        bool answer_before;  // the controller answered the last poll
        int connected;
    };
    const Second seconds[] = {
        {false, 0},  // first call: one missed second, still down
        {false, 0},  // second miss: down
        {true, 1},   // an answer: up at once
        {true, 1},   {false, 1},  // one miss is tolerated
        {false, 0},  // two in a row mark it down
        {true, 1},
    };
    int n = 0;
    for (const Second& s : seconds) {
        SCOPED_TRACE(testing::Message() << "second " << n++);
        if (s.answer_before) answer_poll();
        second();
        EXPECT_EQ(model::link().connected, s.connected);
        EXPECT_EQ(screen_text(75, 25, 3), s.connected ? "YES" : "NO ");
        EXPECT_EQ(platform::fg_at(75, 25), s.connected ? con::LIGHTBLUE : con::RED);
    }
}

// While the program holds polling off (a retrieval's question, a dial)
// nothing is sent, so nothing is missed: the link stays as it was, however
// long the pause. Once polling resumes the silence counts from then.
TEST_F(Heartbeat, WhilePollingIsHeldOffTheLinkStaysAsItWasThenTheRuleRunsFromTheResume) {
    model::detail::writable_link().got_mcu_xmap = 1;
    answer_poll();
    EXPECT_EQ(second(), Bytes{0xF5});
    ASSERT_EQ(model::link().connected, 1);
    answer_poll();
    model::detail::writable_link().ok_poll = 0;
    for (int s = 0; s < 10; ++s) {
        EXPECT_TRUE(second().empty()) << "second " << s;
        EXPECT_EQ(model::link().connected, 1) << "second " << s << " of the pause";
    }
    model::detail::writable_link().ok_poll = 1;
    // The resumed polls go unanswered: down after two missed seconds, as ever.
    const int connected_after[] = {1, 1, 0};
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(second(), Bytes{0xF5}) << "second " << s << " after the resume";
        EXPECT_EQ(model::link().connected, connected_after[s]) << "second " << s << " after the resume";
    }
}

// A link that was down stays down through a pause without answers.
TEST_F(Heartbeat, ALinkDownBeforeThePauseStaysDownThroughIt) {
    model::detail::writable_link().got_mcu_xmap = 1;
    second();
    second();
    ASSERT_EQ(model::link().connected, 0);
    model::detail::writable_link().ok_poll = 0;
    for (int s = 0; s < 5; ++s) {
        second();
        EXPECT_EQ(model::link().connected, 0) << "second " << s;
    }
}

// A frame keeps the link up as an answer does: a configuration stream
// that takes longer than three seconds is no silence.
TEST_F(Heartbeat, FramesArrivingWhilePollingIsPausedKeepTheLinkUp) {
    model::detail::writable_link().got_mcu_xmap = 1;
    model::detail::writable_link().ok_poll = 0;
    answer_poll();
    for (int s = 0; s < 6; ++s) {
        ++model::detail::writable_counters().frames_accepted[0x7A];
        second();
        EXPECT_EQ(model::link().connected, 1) << "second " << s;
    }
}

// A controller that answered a poll once, then never sent a map and went
// silent: the map requests clear no answer flag, yet the link falls to NO.
TEST_F(Heartbeat, AnAnswerWithoutAMapDoesNotKeepTheLinkUp) {
    write_file_bytes("status.ndf", {});
    model::settings().run_server = 1;
    answer_poll();
    std::vector<int> flags;
    for (int s = 0; s < 6; ++s) {
        EXPECT_EQ(second(), Bytes{0xF1}) << "map requests only, second " << s;
        flags.push_back(model::link().connected);
    }
    EXPECT_EQ(flags, (std::vector<int>{1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(read_file_bytes("status.ndf"), (std::vector<unsigned char>{0}));
    EXPECT_EQ(screen_text(75, 25, 3), "NO ");
}

// A lost device is no link, whatever answer came before it went.
TEST_F(Heartbeat, ALostDeviceMarksTheLinkDownAtTheNextSecond) {
    model::detail::writable_link().got_mcu_xmap = 1;
    answer_poll();
    second();
    ASSERT_EQ(model::link().connected, 1);
    answer_poll();
    line.hang_up();
    check_rcvd_data();  // the device reads its end
    second();
    EXPECT_EQ(model::link().connected, 0);
    EXPECT_EQ(screen_text(75, 25, 3), "NO ");
}

TEST_F(Heartbeat, ClockOnRow25UnlessAScreenOwnsIt) {
    term.set_wall_time(789015845);  // a Monday in January 1995, UTC
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    do_time();
    EXPECT_EQ(std::string(model::link().time_string), "Mon Jan 02 03:04:05 1995\n");
    EXPECT_EQ(screen_text(2, 25, 26), " Mon Jan 02 03:04:05 1995 ");
    EXPECT_EQ(platform::fg_at(3, 25), con::BLUE);
    EXPECT_EQ(platform::bg_at(2, 25), con::LIGHTGRAY);

    for (std::int16_t owner : {screens::button_editor, screens::alpha_editor, screens::crosspoint_map,
                               screens::salvo_list, screens::help_viewer}) {
        SCOPED_TRACE(owner);
        model::session().screen_active = owner;
        con::go_to(1, 25);
        con::write(std::string(80, '#'));
        model::detail::writable_link().connected = 1;
        answer_poll();
        second();
        EXPECT_EQ(platform::screen_row(25), std::string(80, '#')) << "row 25 untouched";
    }
    model::session().screen_active = screens::retrieving;
    con::go_to(1, 25);
    con::write(std::string(80, '#'));
    second();
    EXPECT_EQ(screen_text(75, 25, 3), "###") << "no connection flag while retrieving";
    EXPECT_EQ(screen_text(3, 25, 3), "Mon");
    ::setenv("TZ", "PST8PDT", 1);
    ::tzset();
    do_time();
    term.advance(1000);
    do_time();
    EXPECT_EQ(std::string(model::link().time_string, 24), "Sun Jan 01 19:04:12 1995") << "the zone of TZ";
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(Heartbeat, SameSecondDoesNothing) {
    do_time();
    line.sent(20);
    answer_poll();
    for (int k = 0; k < 10; ++k) do_time();
    EXPECT_TRUE(line.sent(5).empty());
    EXPECT_EQ(model::link().connected, 0) << "the link is judged once a second";
}
