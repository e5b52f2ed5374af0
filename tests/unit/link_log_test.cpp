// The link log of --log=FILE, driven by the heartbeat on a fake clock: one
// line per event with its local time, drops summarised at most once a second.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/heartbeat.h"
#include "app/link_log.h"
#include "app/link_status.h"
#include "model/frame.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "support/controller_line.h"

namespace {

// Puts the link log on a known clock and clean counters. The counters, the history and the open
// log are shared by the whole process, so each test resets them before it starts and closes the
// log afterwards.
class LinkLog : public ControllerLine {
protected:
    LinkLog() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The log prints local time, so the zone has to be pinned to UTC before this count reads
        // the same on every machine.
        term.set_wall_time(789015845);  // 1995-01-02 03:04:05
        reset_link_counters();
        reset_link_history();
    }
    ~LinkLog() override {
        // Closed while the zone is still UTC, since closing an open log writes a last line with
        // the time.
        close_link_log();
        ::unsetenv("TZ");
        ::tzset();
    }
    // The heartbeat's next second.
    void next_second() {
        // One second passes and the heartbeat runs once, so a summary that is due appears exactly
        // here.
        term.advance(1000);
        do_time();
    }
    // A file that does not exist gives an empty list.
    static std::vector<std::string> lines_of(const std::string& name) {
        std::ifstream in(name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static void drop(DropReason reason, int count) {
        for (int k = 0; k < count; ++k) count_drop(reason);
    }
};

}  // namespace

TEST_F(LinkLog, EventsWithTheirTimeAndOneDropSummaryASecond) {
    term.run([] {});
    open_link_log("link.log");
    do_time();  // 03:04:05: nothing to tell

    // Counts from several sources gather here and have to come out as one line: 3 bad checks and 2
    // strays make the 5 dropped frames.
    drop(DropReason::bad_check, 3);
    drop(DropReason::stray, 2);
    ++model::detail::writable_counters().parity_errors;
    model::detail::writable_counters().ring_overflow_bytes += 40;
    model::detail::writable_counters().modem_text_bytes += 22;  // a dial's OK and CONNECT
    next_second();  // 03:04:06
    drop(DropReason::too_long, 1);
    drop(DropReason::stray, 1);
    // Repeated heartbeats within one second must not write; the two new drops wait for the summary
    // of 03:04:07.
    for (int k = 0; k < 5; ++k) do_time();  // the same second: held for the next summary
    // From here on the clock stands half a second past the full second, so each later step still
    // crosses exactly one boundary.
    term.advance(500);
    do_time();
    next_second();  // 03:04:07
    next_second();  // 03:04:08: nothing new, no line

    model::detail::writable_link().got_poll_response = 1;  // as the pump takes an answer
    ++model::detail::writable_counters().polls_answered;
    next_second();  // 03:04:09: the link goes YES
    model::detail::writable_link().got_poll_response = 0;
    // Events are written at once with the current time, unlike drops, so this line still carries
    // 03:04:09.
    note_link_event(LinkEvent::device_lost);
    // One second without an answer is not enough to call the link down, so nothing is written for
    // 03:04:10.
    next_second();
    next_second();  // 03:04:11: the second second without an answer
    note_link_event(LinkEvent::device_reopened);
    close_link_log();

    // Also fixes the wording: singular for a count of one, and no mention of a reason that did not
    // occur.
    const std::vector<std::string> expected = {
        "1995-01-02 03:04:05 started on /dev/ttyS1 (19200 8N1)",
        "1995-01-02 03:04:06 5 frames dropped: 3 bad check, 2 stray bytes; 1 line error: 1 parity; "
        "40 bytes lost to a full receive ring; 22 bytes of modem text",
        "1995-01-02 03:04:07 2 frames dropped: 1 too long, 1 stray byte",
        "1995-01-02 03:04:09 CONNECTED YES",
        "1995-01-02 03:04:09 device lost: /dev/ttyS1",
        "1995-01-02 03:04:11 CONNECTED NO",
        "1995-01-02 03:04:11 device reopened: /dev/ttyS1",
        "1995-01-02 03:04:11 stopped",
    };
    EXPECT_EQ(lines_of("link.log"), expected);

    note_link_event(LinkEvent::device_lost);
    EXPECT_EQ(lines_of("link.log").size(), expected.size()) << "nothing after the last line";
}

TEST_F(LinkLog, AppendsToWhatIsThereAndWithoutALogWritesNothing) {
    term.run([] {});
    {
        // The temporary stream closes at the end of this statement, so its line is on disk before
        // the log opens the same file.
        std::ofstream("link.log") << "an earlier run\n";
    }
    open_link_log("link.log");
    close_link_log();
    // The earlier line plus "started" and "stopped"; fatal because the first line is indexed next.
    ASSERT_EQ(lines_of("link.log").size(), 3u);
    EXPECT_EQ(lines_of("link.log")[0], "an earlier run");

    open_link_log("");
    // Each of these would give a line if a log were open: a drop, a link going up and a lost
    // device.
    drop(DropReason::bad_check, 4);
    model::detail::writable_link().got_poll_response = 1;
    next_second();
    note_link_event(LinkEvent::device_lost);
    close_link_log();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1)
        << "no file but the earlier log";
    EXPECT_EQ(lines_of("link.log").size(), 3u);
}
