// The link status window over the main menu, with a fake clock: F3 opens
// it, it shows the link's counters, refreshes on the next second while the
// heartbeat and the pump go on, and gives the menu back cell for cell.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "app/heartbeat.h"
#include "app/link_status.h"
#include "app/menu.h"
#include "app/tmrterm.h"
#include "model/frame.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "net/net_service.h"
#include "net/protocols.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"
#include "support/controller_line.h"
#include "ui/loop_work.h"
#include "ui/screen_kit.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_row;
using platform::screen_text;

namespace {

// The heartbeat and the receive pump on the scripted loop work are the real do_time and
// check_rcvd_data, so an idle in a script both lets seconds pass and takes in the bytes waiting on
// the port. The constructor fixes what the window prints: time zone, clock, counters and device
// name.
class LinkStatusWindow : public ControllerLine {
protected:
    LinkStatusWindow() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The window shows clock times, so UTC must be in force for 03:04:05 to be what is
        // printed. Starting on a whole second puts the first refresh 1000 ms away.
        term.set_wall_time(789015845);  // Mon Jan 02 03:04:05 1995, on the second
        // Counters and history are shared by the whole process. Without both resets the drops of
        // one test would show up in the next one's totals and last minute.
        reset_link_counters();
        reset_link_history();
        work.beat = do_time;
        work.pump = check_rcvd_data;
        set_port_device(model::settings().port, "/dev/serial/by-id/usb-FTDI_A1B2C3-if00-port0");
    }
    // The time zone belongs to the process, and the C library takes up the change only at tzset,
    // so the variable is removed first and tzset called after it.
    ~LinkStatusWindow() override {
        ::unsetenv("TZ");
        ::tzset();
    }
    ScriptedLoopWork work;

    // The result is the program's exit status, or -1 when the script ran out with the main loop
    // still going. Being static, it needs the backend handed in.
    static int run_menu(platform::TestBackend& term) {
        return term.run([] {
            menu_screen();
            main_loop();
        });
    }
};

// Text of blanks only gives an empty string: the first erase removes everything, then
// find_last_not_of returns npos, which plus 1 is 0, and erasing from 0 is allowed on an empty
// string.
std::string trimmed(std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The count shown after a name in the window's grid on that row: it ends
// within the name's column of 18.
std::string count_of(int row, const std::string& name) {
    // The blank added to the name keeps a longer word that starts the same from matching. For
    // "bytes in", 8 characters, the count is looked for in the 9 that follow, which stops short of
    // the next column. A name must not be longer than 17, or the unsigned length would wrap. A
    // missing name comes back as text, so the failed comparison says which one it was.
    std::string text = screen_row(row);
    std::size_t at = text.find(name + " ");
    if (at == std::string::npos) return "<no " + name + ">";
    return trimmed(text.substr(at + name.size(), 17 - name.size()));
}

// Looks for the title on row 3 only. The network test searches for the box's corners instead,
// since it does not fix the row the box starts on.
bool window_up() { return screen_text(7, 3, 11) == "Link Status"; }

}  // namespace

TEST_F(LinkStatusWindow, OpensOnF3ShowsTheCountersRefreshesEachSecondAndEscRestoresTheMenu) {
    // The counters are filled before the menu runs, so the first drawing of the window already has
    // to show them. Each value is different except where one feeds a sum, so a count in the wrong
    // place is noticed.
    model::detail::writable_counters().bytes_received = 1234;
    // Accepted frames are counted under their code with the top bit cleared, hence the mask on the
    // index.
    model::detail::writable_counters().frames_accepted[wire::crosspoint_map & 0x7F] = 3;
    model::detail::writable_counters().frames_dropped[static_cast<int>(DropReason::bad_check)] = 5;
    model::detail::writable_counters().device_losses = 2;
    model::detail::writable_counters().parity_errors = 7;
    // Too wide to show in full: the window gives it in thousands, as 2500k.
    model::detail::writable_counters().bytes_sent = 2'500'000;

    // The steps below only queue up and run inside run_menu at the end, so whatever they share by
    // reference has to live in the test body.
    con::Screen before;
    int cursor_x = 0, cursor_y = 0;
    term.then([&] {
            before = con::screen();
            cursor_x = con::where_x();
            cursor_y = con::where_y();
            // Emptied just before F3, so anything found in it later was sent while the window was
            // up.
            sent.clear();
        })
        .key(platform::key::f3)
        .then([] {
            // A failed ASSERT leaves only this lambda, not the test.
            ASSERT_TRUE(window_up());
            // The toolkit's dialog: a double-line box, 7 on 6, the title and ESC in 15, a shaded shadow.
            EXPECT_EQ(screen_text(3, 3, 1), "\xC9");
            EXPECT_EQ(screen_text(78, 20, 1), "\xBC");
            EXPECT_EQ(fg_at(3, 3), con::LIGHTGRAY);
            EXPECT_EQ(bg_at(40, 10), con::BROWN);
            EXPECT_EQ(fg_at(7, 3), con::WHITE);
            EXPECT_EQ(screen_text(72, 3, 3), "ESC");
            EXPECT_EQ(screen_text(79, 4, 2), "\xB1\xB1");
            EXPECT_EQ(screen_text(5, 21, 76), std::string(76, '\xB1'));

            EXPECT_EQ(trimmed(screen_text(5, 4, 52)), "Device /dev/serial/by-id/usb-FTDI_A1B2C3-if00-port0");
            EXPECT_EQ(trimmed(screen_text(57, 4, 20)), "Format 19200 8N1");
            EXPECT_EQ(trimmed(screen_text(43, 5, 11)), "lost      2");
            EXPECT_EQ(count_of(8, "bytes in"), "1234");
            EXPECT_EQ(count_of(8, "bytes out"), "2500k");
            EXPECT_EQ(count_of(10, "parity"), "7");
            EXPECT_EQ(count_of(12, "map"), "3");
            EXPECT_EQ(count_of(15, "all"), "3");
            EXPECT_EQ(count_of(17, "bad check"), "5");
            EXPECT_EQ(count_of(18, "all"), "5");
            EXPECT_EQ(count_of(18, "last minute"), "5");
            EXPECT_EQ(fg_at(21, 8), con::BLACK);

            // The controller answers a poll and a noisy byte follows, while the window is up.
            const std::uint8_t bytes[] = {wire::poll_response, 0x12};
            // Two bytes, two outcomes: the first counts as an answered poll, the second as a
            // stray. Bytes in therefore goes from 1234 to 1236 and all drops from 5 to 6, but on
            // the screen only after the second has turned.
            port_received(model::settings().port, bytes, sizeof bytes);
        })
        .idle(10)
        .then([] {
            ASSERT_TRUE(window_up());
            EXPECT_EQ(model::link_counters().polls_answered, 1u) << "the pump runs while the window is up";
            EXPECT_EQ(model::link_counters().frames_dropped[static_cast<int>(DropReason::stray)], 1u);
            EXPECT_EQ(count_of(8, "bytes in"), "1234") << "not refreshed before the next second";
            EXPECT_EQ(count_of(9, "answered"), "0");
        })
        .idle(1000)
        .then([] {
            // 10 ms and 1000 ms have passed since the window opened at 03:04:05, so one second
            // boundary is behind it and one refresh is due.
            ASSERT_TRUE(window_up());
            EXPECT_FALSE(sent.empty()) << "the heartbeat runs while the window is up";
            EXPECT_EQ(count_of(8, "bytes in"), "1236");
            EXPECT_EQ(count_of(9, "answered"), "1");
            EXPECT_EQ(count_of(17, "stray bytes"), "1");
            EXPECT_EQ(count_of(18, "all"), "6");
            EXPECT_EQ(trimmed(screen_text(5, 6, 12)), "Link   YES") << "the answer made the link YES";
            EXPECT_EQ(screen_text(19, 6, 17), "went YES 03:04:06");
            // The reset history knows no loss of the link, and a time that never was is shown as
            // dashes.
            EXPECT_EQ(screen_text(39, 6, 16), "went NO --:--:--");
            EXPECT_EQ(screen_text(69, 6, 8), "03:04:06") << "the last answer";
        })
        .key(platform::key::esc)
        .then([&] {
            EXPECT_FALSE(window_up());
            // The link came up meanwhile: the menu as before, less the LINK DOWN marker.
            EXPECT_EQ(screen_text(68, 1, 11), std::string(11, '\xB0'));
            // Row 25 is left out because the link's coming up changes it. It is checked by its
            // text instead, and only up to the opening bracket after CONNECTED, so the mark inside
            // may differ.
            for (int y = 1; y <= 24; ++y) {
                for (int x = 1; x <= 80; ++x) {
                    if (y == 1 && x >= 68 && x <= 78) continue;
                    ASSERT_EQ(con::screen().at(x, y), before.at(x, y)) << "cell " << x << "," << y;
                }
            }
            EXPECT_EQ(screen_text(30, 25, 45), "SERVER ACTIVE(NO)  - PORT: COM2 - CONNECTED (");
            EXPECT_EQ(con::where_x(), cursor_x);
            EXPECT_EQ(con::where_y(), cursor_y);
            EXPECT_EQ(model::session().screen_active, screens::main_menu);
        })
        .key(platform::key::down)
        .then([] { EXPECT_EQ(model::session().menu, 2) << "the menu's keys work again"; });
    run_menu(term);
}

// The click at 40,12 lies over the menu's row for the crosspoint map, and x would end the program,
// so both would be noticed if the window let them through. The ESC label covers columns 72 to 74,
// and 1,24 is left of the box, which starts in column 3.
TEST_F(LinkStatusWindow, ClicksInsideAreIgnoredAndTheEscLabelOrAClickOutsideClosesIt) {
    con::Screen before;
    term.then([&] { before = con::screen(); })
        .key(platform::key::f3)
        .click(40, 12)
        .keys("x1")  // no key but Esc means anything here
        .then([] { EXPECT_TRUE(window_up()); })
        .click(73, 3)
        .then([&] {
            EXPECT_FALSE(window_up());
            // Cells are stored row by row, so 24 * 80 of them are rows 1 to 24, without the status
            // line.
            EXPECT_TRUE(std::equal(before.cells.begin(), before.cells.begin() + 24 * 80, con::screen().cells.begin()));
        })
        .key(platform::key::f3)
        .then([] { EXPECT_TRUE(window_up()); })
        .click(1, 24)
        .then([&] {
            EXPECT_FALSE(window_up());
            EXPECT_TRUE(std::equal(before.cells.begin(), before.cells.begin() + 24 * 80, con::screen().cells.begin()));
            EXPECT_EQ(model::session().menu, 1);
        });
    EXPECT_EQ(run_menu(term), -1) << "the program must not end";
}

// The heartbeat's seconds reach a minute back: drops older than that no
// longer count, whatever the total.
TEST_F(LinkStatusWindow, DroppedInTheLastMinute) {
    // The program run here is empty: this test moves the clock itself with advance and calls the
    // heartbeat by hand.
    term.run([] {});
    // Gives the history a first second with no drops, from which the later ones can be measured.
    do_time();
    for (int second = 1; second <= 90; ++second) {
        // The reason changes half way, giving 135 bad checks and 45 strays, so the total of 180 is
        // right only if all reasons are added up.
        count_drop(second <= 45 ? DropReason::bad_check : DropReason::stray);
        count_drop(DropReason::bad_check);
        term.advance(1000);
        do_time();
    }
    const std::time_t now = platform::wall_time();
    EXPECT_EQ(frames_dropped_total(), 180u);
    EXPECT_EQ(frames_dropped_last_minute(now), 120u) << "two in each of the last 60 seconds";
    // Asked 30 seconds on with no heartbeat in between: 30 of the seconds with drops are still
    // inside the minute, two drops in each.
    EXPECT_EQ(frames_dropped_last_minute(now + 30), 60u);
    EXPECT_EQ(frames_dropped_last_minute(now + 3600), 0u);
    reset_link_history();
    EXPECT_EQ(frames_dropped_last_minute(now), 180u) << "before the first second every drop is recent";
}

// The network section: the one limit of 32 in its title, a row for each
// service, the clients below; however many services run, the window stays
// inside the screen and off the status line.
TEST_F(LinkStatusWindow, TheNetworkSectionFitsForEveryNumberOfServices) {
    for (int services = 1; services <= 4; ++services) {
        SCOPED_TRACE(std::to_string(services) + " services");
        net::stop_services();
        std::string error;
        for (int k = 0; k < services; ++k)
            ASSERT_TRUE(net::start_protocol(k % 2 ? "SW-P-08" : "Videohub", {"127.0.0.1", 0}, error)) << error;
        con::Screen before;
        term.then([&] { before = con::screen(); })
            .key(platform::key::f3)
            .then([&] {
                // A corner not found leaves 0. Without a top the first check fails; without a
                // bottom the search for the title has no rows to go through, and the ASSERT_GT
                // below stops the step.
                int top = 0, bottom = 0;
                for (int row = 1; row <= 25; ++row) {
                    if (screen_text(3, row, 1) == "\xC9") top = row;     // the box's corners
                    if (screen_text(3, row, 1) == "\xC8") bottom = row;
                }
                EXPECT_GE(top, 1);
                EXPECT_LE(bottom, 24) << "off the status line";
                // Its shadow too, for the three protocols there are.
                if (services <= 3) {
                    EXPECT_TRUE(std::equal(before.cells.begin() + 24 * 80, before.cells.begin() + 25 * 80,
                                           con::screen().cells.begin() + 24 * 80))
                        << "the status line as it was";
                }
                int network = 0;
                for (int row = top; row <= bottom; ++row)
                    if (screen_row(row).find(" Network 0/32 ") != std::string::npos) network = row;
                ASSERT_GT(network, top);
                EXPECT_NE(screen_row(network).find("requests  NAKs  queued  sent  refused  closed"), std::string::npos);
                for (int k = 0; k < services; ++k) {
                    const std::string row = screen_row(network + 1 + k);
                    // The string counts from 0 and the screen from 1, so this is columns 5 to 12.
                    // The shorter name is padded to the same 8 characters.
                    EXPECT_EQ(row.substr(4, 8), k % 2 ? "SW-P-08 " : "Videohub") << row;
                    EXPECT_NE(row.find("127.0.0.1:" + std::to_string(net::service_views().at(static_cast<std::size_t>(k)).port)),
                              std::string::npos)
                        << row;
                }
                EXPECT_NE(screen_row(network + 1 + services).find("no client connected"), std::string::npos);
            })
            .key(platform::key::esc);
        run_menu(term);
    }
    // Services outlive the menu's run, so they are stopped here for the tests that follow.
    net::stop_services();
}
