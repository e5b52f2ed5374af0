// The modem dialer on a real line: against the simulator's Hayes modem, and
// with the line's far end held by the test to time the commands.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dialer.h"
#include "app/heartbeat.h"
#include "app/program_work.h"
#include "app/tmrterm.h"
#include "model/frame.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "platform/test_backend.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "server/server_files.h"
#include "support/fake_line.h"
#include "support/simulator_process.h"
#include "support/test_support.h"
#include "xpoint/xpoint.h"

using platform::screen_text;

namespace {

const std::string kSetup = "ATE0F1M1Q0V1X4&N10S6=8\r";

// Eleven cells are enough because the titles looked for, CONNECTION!, PLEASE WAIT and NO CONNECT!,
// are each exactly eleven characters long.
std::string box_title() { return screen_text(45, 20, 11); }

// Clears the whole field first, so a shorter number leaves no digits of a longer one behind. The
// terminator is not copied: the number must be shorter than the field, and the cleared byte after
// it ends the string.
void set_number(const char* number) {
    std::memset(model::settings().dial_string, 0, sizeof model::settings().dial_string);
    std::memcpy(model::settings().dial_string, number, std::strlen(number));
}

// What reached the pump outside the dial itself.
std::string heard;
// Returns false for each byte it collects. The text keeps growing through the dial and the passes
// after it, until the fixture's constructor empties it for the next test.
bool hear(std::uint8_t byte) {
    heard.push_back(static_cast<char>(byte));
    return false;
}

class DialThroughModem : public TerminalTest {
protected:
    DialThroughModem() {
        start_program_work();
        register_xpoint_handlers();
        heard.clear();
        set_number("5551212");
    }
    ~DialThroughModem() override {
        set_byte_observer(nullptr);
        reset_port(model::settings().port);
    }
    // The options come by value so that --modem can be put in front of the caller's. A failed
    // ASSERT leaves only this function, not the test that called it.
    void start_simulator(std::vector<std::string> options) {
        options.insert(options.begin(), "--modem");
        simulator = std::make_unique<SimulatorProcess>((scratch.path() / "line").string(), options);
        ASSERT_TRUE(simulator->start()) << "the simulator did not start";
        set_port_device(model::settings().port, simulator->link());
        setup_ports();
    }
    // The heartbeat and the pump as the main loop runs them, until done() or the time is up.
    bool run_until(const std::function<bool()>& done, int limit_ms) {
        return passes_until([] { do_time(); check_rcvd_data(); }, done, limit_ms, 50);
    }

    RealTimeBackend clock;
    std::unique_ptr<SimulatorProcess> simulator;
};

class DialWithDelay : public DialThroughModem, public ::testing::WithParamInterface<int> {};

}  // namespace

// The parameter is the modem's connect delay in milliseconds. The screen callback plays the
// operator: it notes when the connected box first shows and presses one key to close it, which
// lets dial_modem() return.
TEST_P(DialWithDelay, ConnectRecognisedThenThePollsAnsweredOverTheCall) {
    const int delay_ms = GetParam();
    reset_link_counters();
    start_simulator({"--connect-delay=" + std::to_string(delay_ms)});
    const std::int64_t started = platform::now_ms();
    std::int64_t connected_at = -1;
    watch_screen(clock, [&] {
        if (connected_at < 0 && box_title() == "CONNECTION!") {
            connected_at = platform::now_ms();
            clock.press_key(' ');
        }
    });
    dial_modem();
    clock.on_present = nullptr;
    ASSERT_GE(connected_at, 0) << "the dial ended without the connected box";
    // The 500 ms after the setup command are always spent, then the longer of the 2000 ms wait and
    // the modem's delay. Delays of 0 and 1500 both give at least 2500 ms, 5000 gives 5500.
    EXPECT_GE(connected_at - started, 500 + std::max(2000, delay_ms)) << "the commands' waits, or the modem's";
    EXPECT_EQ(model::link().ok_poll, 1);
    EXPECT_TRUE(run_until([] { return model::link().connected == 1; }, 8000)) << "polls travel over the modem link";
    // "OK" and "CONNECT 9600" were the modem's, not frames the pump dropped.
    // (Frames this fixture has no handler for are "not taken"; none of the modem's bytes is stray.)
    EXPECT_EQ(model::link_counters().frames_dropped[static_cast<int>(DropReason::stray)], 0u);
    EXPECT_GE(model::link_counters().modem_text_bytes, std::strlen("CONNECT 9600"));
}

INSTANTIATE_TEST_SUITE_P(ConnectDelays, DialWithDelay, ::testing::Values(0, 1500, 5000));

// The observer fills heard during the dial, and the screen callback reads it to decide when to
// close the aborted box. The 3000 ms limit closes the box even if NO CARRIER never comes, so the
// test fails with the text heard instead of waiting on.
TEST_F(DialThroughModem, AbortByAKeyWhileTheModemDialsEndsTheCall) {
    start_simulator({"--connect-delay=5000"});
    std::int64_t waiting_since = -1, aborted_at = -1;
    watch_screen(clock, [&] {
        std::int64_t now = platform::now_ms();
        if (waiting_since < 0 && box_title() == "PLEASE WAIT" && screen_text(42, 21, 7) == "Waiting") waiting_since = now;
        // The modem is still dialling 300 ms into the wait, since its delay is 5000 ms. Setting
        // aborted_at keeps the key from being pressed again.
        if (waiting_since >= 0 && aborted_at < 0 && now - waiting_since >= 300) {
            aborted_at = now;
            clock.press_key('a');
        }
        // The aborted box closes once the modem's answer to the Esc is in.
        if (box_title() == "NO CONNECT!" && (heard.find("NO CARRIER") != std::string::npos || now - aborted_at > 3000))
            clock.press_key('b');
    });
    set_byte_observer(hear);
    dial_modem();
    clock.on_present = nullptr;
    EXPECT_NE(heard.find("\r\nNO CARRIER\r\n"), std::string::npos) << "heard: " << heard;
    // Well past the connect delay: the call stays abandoned.
    run_until([] { return heard.find("CONNECT") != std::string::npos; }, 3500);
    EXPECT_EQ(heard.find("CONNECT"), std::string::npos);
    EXPECT_EQ(model::link().connected, 0);
}

TEST_F(DialThroughModem, BusyOrNoCarrierEndsTheDialWithTheModemsWord) {
    struct Case {
        const char* answer;
        const char* line;
    } cases[] = {
        {"busy", "Modem answered BUSY           "},
        {"no-carrier", "Modem answered NO CARRIER     "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        reset_link_counters();
        start_simulator({"--connect-delay=0", std::string("--dial-answer=") + c.answer});
        std::string shown;
        watch_screen(clock, [&] {
            if (shown.empty() && box_title() == "NO CONNECT!") {
                // All thirty cells are compared, so the expected texts are padded: "Modem answered
                // BUSY" is 19 characters and needs 11 blanks.
                shown = screen_text(42, 21, 30);
                clock.press_key('b');
            }
        });
        dial_modem();
        clock.on_present = nullptr;
        EXPECT_EQ(shown, c.line) << "no key was needed to end the wait";
        EXPECT_EQ(model::link_counters().frames_dropped[static_cast<int>(DropReason::stray)], 0u)
            << "the modem's words are not stray bytes";
        EXPECT_GT(model::link_counters().modem_text_bytes, 0u);
        // The port lets go of the line before its simulator is destroyed; the next case starts a
        // new one at the same path.
        reset_port(model::settings().port);
        simulator.reset();
    }
}

TEST_F(DialThroughModem, CommandBytesAndTheirGapsAtTheFarEnd) {
    using Clock = std::chrono::steady_clock;
    FakeLine line;
    setup_ports();
    struct Seen {
        std::string bytes;
        std::vector<Clock::time_point> at;
    } seen;
    bool reading = true;
    std::thread reader([&] {
        while (reading) {
            std::vector<std::uint8_t> chunk = line.sent(20);
            // One time is taken for the whole chunk, so bytes read together share it; at[i]
            // belongs to bytes[i].
            Clock::time_point now = Clock::now();
            for (std::uint8_t b : chunk) {
                seen.bytes.push_back(static_cast<char>(b));
                seen.at.push_back(now);
            }
        }
    });
    set_number("9,18185551212");
    Clock::time_point waiting_box_at{};
    bool aborted = false;
    watch_screen(clock, [&] {
        // The first sight of the waiting text is timed and answered with the abort key; only after
        // that does a NO CONNECT! box get the key that closes it.
        if (!aborted && screen_text(42, 21, 7) == "Waiting") {
            waiting_box_at = Clock::now();
            aborted = true;
            clock.press_key('a');
        } else if (aborted && box_title() == "NO CONNECT!") {
            clock.press_key('b');
        }
    });
    dial_modem();
    clock.on_present = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reading = false;
    reader.join();

    const std::string dial = "ATDT9,18185551212\r";
    ASSERT_EQ(seen.bytes, kSetup + dial + "\x1b");
    // The far end may read a byte late, which shortens the gap after it by as much.
    const auto read_late = std::chrono::milliseconds(20);
    // Indexes of the two carriage returns. The setup is 23 bytes and the dial command 18, so they
    // are at 22 and 40, with the Esc at 41. The comparison above must hold first, or these would
    // point at other bytes.
    const std::size_t setup_end = kSetup.size() - 1, dial_end = setup_end + dial.size();
    EXPECT_GE(seen.at[setup_end + 1] - seen.at[setup_end], std::chrono::milliseconds(500) - read_late);
    EXPECT_GE(waiting_box_at - seen.at[dial_end], std::chrono::milliseconds(2000) - read_late);
}
