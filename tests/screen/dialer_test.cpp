// The modem dialer on the virtual screen, with the line's bytes captured
// and the modem's answers put straight into the port's ring.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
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
#include "platform/screen.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"
#include "server/server_files.h"
#include "support/controller_line.h"
#include "support/test_support.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;

namespace {

// The carriage return is part of these 23 bytes, so kSetup.size() is also the index of the dial
// command's first byte in the captured traffic.
const std::string kSetup = "ATE0F1M1Q0V1X4&N10S6=8\r";

struct SentByte {
    std::uint8_t byte;
    std::int64_t at_ms;
};
// Outlives a single test, as does the answer below, so the fixture's constructor empties both.
std::vector<SentByte> timed;
// What the modem answers the moment the dial command's carriage return is sent, if anything.
std::string answer_on_dial;

// Installed as the after_byte hook. It stamps the byte with the virtual clock, then may play the
// modem's part.
void note_byte(std::uint8_t byte) {
    timed.push_back({byte, platform::now_ms()});
    const std::string sent(ControllerLine::sent.begin(), ControllerLine::sent.end());
    // The set-up also ends in a carriage return, hence the size test: at that one sent holds no
    // more than 23 bytes, while after "ATDT5551212\r" it holds 35. The answer is therefore in the
    // ring before the dialer begins its wait after the dial command.
    if (byte == '\r' && sent.size() > kSetup.size() && !answer_on_dial.empty())
        port_received(model::settings().port, reinterpret_cast<const std::uint8_t*>(answer_on_dial.data()), answer_on_dial.size());
}

// Tests queue steps on term first and then call term.run(dial_modem), which plays them while the
// dialer's own loops wait. Expectations inside then() see the screen at that moment of the dial;
// those after run() see what the dialer left behind.
class Dialer : public ControllerLine {
protected:
    Dialer() {
        start_program_work();
        timed.clear();
        answer_on_dial.clear();
        after_byte = note_byte;
        con::clear();
    }
    static void set_number(const char* number) {
        // The zero fill supplies the terminator, since the copy below leaves it out, and wipes the
        // tail of a longer number set earlier. The number has to be shorter than the field.
        std::memset(model::settings().dial_string, 0, sizeof model::settings().dial_string);
        std::memcpy(model::settings().dial_string, number, std::strlen(number));
    }
    // The modem's bytes arrive; the next wait returns so the loop takes them.
    void modem_says(const std::string& text) {
        // The text is captured by value because the step runs later, when the caller's string may
        // be gone.
        term.then([text] {
                port_received(model::settings().port, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
            })
            .idle(1);
    }
    static std::string box_title() { return screen_text(45, 20, 11); }
    // Both rows are read at their full 30 columns, so expected texts must keep their trailing
    // spaces; the bar marks where the first row ends.
    static std::string box_lines() { return screen_text(42, 21, 30) + "|" + screen_text(42, 22, 30); }
    static std::string sent_text() { return std::string(sent.begin(), sent.end()); }
};

}  // namespace

TEST_F(Dialer, ErrorBoxesWithoutANumberOrWithTheLinkUpSendNothing) {
    struct Case {
        const char* name;
        const char* number;
        int connected;
        const char* lines;
    } cases[] = {
        {"no number", "", 0, "No Phone Number Specified. Use|/C=xxx-xxxx switch to specify "},
        {"already connected", "5551212", 1, "System connection already     |established.                  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_number(c.number);
        model::detail::writable_link().connected = static_cast<std::int16_t>(c.connected);
        // Taken before the run, so it is the picture the box has to give back when it closes.
        con::Screen before = con::screen();
        // The box stays over two heartbeat seconds: the clock is not drawn meanwhile.
        term.idle(2000)
            .then([&] {
                EXPECT_EQ(box_title(), "DIAL ERROR ");
                EXPECT_EQ(fg_at(45, 20), con::WHITE);
                EXPECT_EQ(bg_at(45, 20), con::BROWN);
                // The label covers columns 71 to 73, which is why the clicks in these tests land
                // on column 72 or 73 of row 20.
                EXPECT_EQ(screen_text(71, 20, 3), "ESC");
                EXPECT_EQ(box_lines(), c.lines);
                EXPECT_EQ(screen_text(3, 25, 3), "   ") << "no heartbeat under an error box";
            })
            .key('k');
        term.run(dial_modem);
        EXPECT_TRUE(same_screen_but_link_marker(before)) << "the screen comes back";
        // Again, closed by the ESC label this time.
        model::detail::writable_link().connected = static_cast<std::int16_t>(c.connected);  // two silent seconds took the link down
        term.then([] { EXPECT_EQ(box_title(), "DIAL ERROR "); }).click(72, 20);
        term.run(dial_modem);
        EXPECT_TRUE(same_screen_but_link_marker(before));
        // The link is still judged and polled under the box, but nothing is dialled.
        for (std::uint8_t byte : sent) EXPECT_TRUE(byte == 0xF5 || byte == 0xF1) << int(byte);
        // The fixture lives through both cases, so the bytes of this one must not be judged again
        // in the next.
        sent.clear();
        EXPECT_EQ(model::link().ok_poll, 1);
    }
}

TEST_F(Dialer, DialsTheWholeNumberWaitsThenRecognisesConnect) {
    set_number("9,1-800.555/12345678");  // 20 characters
    model::detail::writable_link().got_mcu_xmap = 1;
    std::string dialing_box;
    // Replaces the constructor's hook, so it calls note_byte itself; without that, timed would
    // stay empty and the checks on timing would fail.
    after_byte = [](std::uint8_t byte) {
        note_byte(byte);
        // The first byte of the set-up: by then the box must be drawn and polling paused, or a
        // poll could land in the middle of a modem command.
        if (timed.size() == 1) {
            EXPECT_EQ(screen_text(45, 20, 11), "PLEASE WAIT");
            EXPECT_EQ(screen_text(42, 21, 30), "Dialing Remote Switcher At    ");
            EXPECT_EQ(screen_text(42, 22, 14), "Phone Number: ");
            EXPECT_EQ(screen_text(56, 22, 20), "9,1-800.555/12345678");
            EXPECT_EQ(fg_at(56, 22), con::LIGHTGREEN);
            EXPECT_EQ(screen_text(75, 25, 3), "DLG");
            EXPECT_EQ(fg_at(75, 25), con::LIGHTGREEN);
            EXPECT_EQ(bg_at(75, 25), con::LIGHTGRAY);
            EXPECT_EQ(model::link().ok_poll, 0);
        }
    };
    const std::int64_t started = platform::now_ms();
    term.then([&] {
        EXPECT_EQ(box_title(), "PLEASE WAIT");
        EXPECT_EQ(box_lines(), "Waiting For Modem CONNECT Msg |Press Any Key To Abort        ");
        EXPECT_GE(platform::now_ms() - started, 2500) << "500 ms after the set-up, 2000 ms after the dial";
    });
    // A poll sent in these seconds would show up as an extra byte in the exact comparison of
    // sent_text() after the run.
    term.idle(3000);  // heartbeat seconds go by: polling is paused
    modem_says("\r\nOK\r\n");
    term.then([] { EXPECT_EQ(box_title(), "PLEASE WAIT") << "OK is not a connection"; });
    modem_says("\r\nCONNECT 9600\r\n");
    term.then([] {
            EXPECT_EQ(box_title(), "CONNECTION!");
            EXPECT_EQ(box_lines(), "Successful dialup connection! |Exit software to disconnect   ");
            EXPECT_EQ(model::link().ok_poll, 1) << "polling resumes with the connected box";
        })
        .key(' ');
    con::Screen before = con::screen();
    term.run(dial_modem);

    EXPECT_EQ(sent_text(), kSetup + "ATDT9,1-800.555/12345678\r") << "the two commands and nothing else";
    // 25 is "ATDT" (4), the number (20) and the carriage return (1).
    ASSERT_EQ(timed.size(), kSetup.size() + 25);
    // From the set-up's carriage return, at index 22, to the "A" of the dial command, at index 23.
    EXPECT_EQ(timed[kSetup.size()].at_ms - timed[kSetup.size() - 1].at_ms, 500);
    EXPECT_EQ(model::link().ok_poll, 1);
    // Row 25 is left out because the heartbeat rewrites it once the dial is over.
    EXPECT_TRUE(same_above_row_25_but_link_marker(before));
    EXPECT_EQ(screen_text(75, 25, 3), "NO ") << "the heartbeat has written the flag over DLG";
}

// The answer is already in the ring while the dialer sits out its 2000 ms after the dial command.
// Throwing away input at the end of that wait would lose the CONNECT, and the first step would
// find PLEASE WAIT instead.
TEST_F(Dialer, ConnectArrivingDuringTheWaitsIsNotLost) {
    set_number("5551212");
    answer_on_dial = "\r\nCONNECT 2400\r\n";  // the modem answers at once
    term.then([] { EXPECT_EQ(box_title(), "CONNECTION!"); }).key(' ');
    term.run(dial_modem);
    EXPECT_EQ(sent_text(), kSetup + "ATDT5551212\r");
}

TEST_F(Dialer, AKeyAbortsSendsOneEscAndTheAbortedBoxWaitsForAnother) {
    set_number("5551212");
    term.then([] { EXPECT_EQ(box_title(), "PLEASE WAIT"); })
        .key('q')
        .idle(1500)
        .then([&] {
            EXPECT_EQ(box_title(), "NO CONNECT!");
            EXPECT_EQ(box_lines(), "Abort before modem indicated  |successful connection         ");
            // Still the last byte after 1500 ms under the box, so no poll has followed the ESC.
            EXPECT_EQ(sent.back(), 27);
            EXPECT_EQ(model::link().ok_poll, 0);
        })
        .key('z');
    term.run(dial_modem);
    EXPECT_EQ(sent_text(), kSetup + "ATDT5551212\r\x1b");
    // The first key ended the wait and the second closed the box; a key left in the queue would be
    // taken as a menu choice.
    EXPECT_EQ(platform::next_key(), 0) << "neither key reaches the menu";
    EXPECT_EQ(model::link().ok_poll, 1);
}

TEST_F(Dialer, APressOnEscIsWaitedOutBeforeTheAbortedBoxAppears) {
    set_number("5551212");
    // The abort acts on the release. If it acted on the press, the box that follows could take the
    // same held button as its own closing click.
    term.press(72, 20)
        .then([] { EXPECT_EQ(box_title(), "PLEASE WAIT") << "held: nothing yet"; })
        .release(72, 20)
        .idle(200)
        .then([] { EXPECT_EQ(box_title(), "NO CONNECT!") << "the same press does not close it"; })
        .press(60, 21)  // elsewhere: nothing
        .release(60, 21)
        .then([] { EXPECT_EQ(box_title(), "NO CONNECT!"); })
        .click(73, 20);
    term.run(dial_modem);
    EXPECT_EQ(sent.back(), 27);
}

TEST_F(Dialer, WorkstationTakesWaitInTheirFilesWhileDialing) {
    model::settings().run_server = 1;
    set_number("5551212");
    // Stands in for a workstation's request. The first key below aborts the dial and the second
    // closes the box, so the file is checked once under each box.
    write_file_bytes("xpt00001.wcf", {4, 7});
    term.idle(1500)
        .then([] { EXPECT_TRUE(std::filesystem::exists("xpt00001.wcf")); })
        .key(' ')
        .then([] { EXPECT_TRUE(std::filesystem::exists("xpt00001.wcf")) << "nor under the aborted box"; })
        .key(' ');
    term.run(dial_modem);
    EXPECT_EQ(sent_text(), kSetup + "ATDT5551212\r\x1b") << "no take went to the modem";
    // Called by hand to show that the file was merely held back: it is taken and removed as soon
    // as no box is up.
    read_workstation_files();
    EXPECT_FALSE(std::filesystem::exists("xpt00001.wcf")) << "served once the box is closed";
}

TEST_F(Dialer, TheModemsFailureWordsEndTheDialWithThatWord) {
    struct Case {
        const char* answer;
        const char* line;
    } cases[] = {
        {"\r\nBUSY\r\n", "Modem answered BUSY           "},
        {"\r\nNO CARRIER\r\n", "Modem answered NO CARRIER     "},
        {"\r\nNO DIALTONE\r\n", "Modem answered NO DIALTONE    "},
        {"\r\nNO DIAL TONE\r\n", "Modem answered NO DIAL TONE   "},
        {"\r\nNO ANSWER\r\n", "Modem answered NO ANSWER      "},
        {"\r\nERROR\r\n", "Modem answered ERROR          "},
    };
    set_number("5551212");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        sent.clear();
        // The counters add up across dials, so they start from zero for each word.
        reset_link_counters();
        modem_says(c.answer);
        term.then([&] {
                EXPECT_EQ(box_title(), "NO CONNECT!");
                EXPECT_EQ(box_lines(), std::string(c.line) + "|No connection was made        ");
                EXPECT_EQ(model::link().ok_poll, 0);
            })
            .key(' ');
        term.run(dial_modem);
        // Unlike an abort by key or a timeout, no ESC follows the dial command.
        EXPECT_EQ(sent_text(), kSetup + "ATDT5551212\r") << "the modem has ended the call itself";
        EXPECT_EQ(model::link().ok_poll, 1);
        EXPECT_EQ(frames_dropped_total(), 0u);
        // Line ends count as well, including those after the recognised word: "\r\nBUSY\r\n" gives
        // 8.
        EXPECT_EQ(model::link_counters().modem_text_bytes, std::strlen(c.answer));
    }
}

TEST_F(Dialer, AMinuteWithoutAWordFromTheModemEndsTheDial) {
    set_number("5551212");
    std::int64_t ended_at = -1;
    // Watches each presented screen and keeps the first time the title appears; the test on
    // ended_at stops later screens from moving it.
    term.on_present = [&] {
        if (ended_at < 0 && box_title() == "NO CONNECT!") ended_at = platform::now_ms();
    };
    // The box waits from 2.5 s after the set-up; the minute counts from the dial command.
    term.idle(57000).then([] { EXPECT_EQ(box_title(), "PLEASE WAIT") << "59.5 s after the dial: still waiting"; });
    term.idle(2000)
        .then([] {
            EXPECT_EQ(box_title(), "NO CONNECT!");
            EXPECT_EQ(box_lines(), "No answer from modem in 60 s  |No connection was made        ");
        })
        .key(' ');
    term.run(dial_modem);
    // The hook refers to a local variable of this test, so it is removed before that goes out of
    // scope.
    term.on_present = nullptr;
    ASSERT_GE(ended_at, 0);
    // The dial command's carriage return: the last byte before the wait.
    const std::int64_t dialled_at = timed[kSetup.size() + std::strlen("ATDT5551212")].at_ms;
    EXPECT_GE(ended_at - dialled_at, 60000);
    // The limit may be noticed up to a second late, but not early.
    EXPECT_LE(ended_at - dialled_at, 61000);
    EXPECT_EQ(sent_text(), kSetup + "ATDT5551212\r\x1b") << "the call is abandoned";
}

TEST_F(Dialer, TheLinkShowsYesWhileTheConnectedBoxIsStillUp) {
    set_number("5551212");
    reset_link_counters();
    model::detail::writable_link().got_mcu_xmap = 1;
    answer_on_dial = "\r\nCONNECT 9600\r\n";
    // The controller answers each poll once the call is through.
    after_byte = [](std::uint8_t byte) {
        note_byte(byte);
        // Polls resume with the connected box, so these answers arrive while it is still open, and
        // that is what turns the flag to YES.
        if (byte == wire::poll) {
            const std::uint8_t answer = wire::poll_response;
            port_received(model::settings().port, &answer, 1);
        }
    };
    term.idle(4000)
        .then([] {
            EXPECT_EQ(box_title(), "CONNECTION!");
            EXPECT_EQ(screen_text(75, 25, 3), "YES") << "the flag, while the box still stands";
        })
        .key(' ');
    term.run(dial_modem);
    // 16 bytes, the modem's line alone: the poll answers that came in afterwards are not counted
    // as modem text.
    EXPECT_EQ(model::link_counters().modem_text_bytes, std::strlen(answer_on_dial.c_str()));
}

// Feeds a fresh matcher byte by byte. A prefix such as "NO DIAL" is not yet a refusal, and lower
// case does not match.
TEST(RefusalMatcher, TheWordIsNamedAtItsLastByte) {
    struct Case {
        const char* stream;
        const char* word;
        int at;  // index of the byte that completes it, or -1
    } cases[] = {
        {"\r\nBUSY\r\n", "BUSY", 5},
        {"\r\nNO DIAL TONE\r\n", "NO DIAL TONE", 13},
        {"\r\nOK\r\nNO CARRIER", "NO CARRIER", 15},
        {"CONNECT 9600\r\n", nullptr, -1},
        {"NO DIAL", nullptr, -1},
        {"busy", nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        RefusalMatcher matcher;
        const char* word = nullptr;
        int at = -1;
        // Stops at the first word, so the index is that of its last byte: in "\r\nBUSY\r\n" the Y
        // is byte 5.
        for (int i = 0; c.stream[i] && !word; ++i)
            if ((word = matcher.take(static_cast<std::uint8_t>(c.stream[i])))) at = i;
        EXPECT_EQ(at, c.at);
        // Two null pointers compare equal here, which covers the streams without a refusal.
        EXPECT_STREQ(word, c.word);
    }
}

// A candidate opens at a C and is judged once six bytes are in. In the second stream the C of
// CARRIER opens "CARRIE", which fails; the next C, at index 16, opens "CONNEC", complete at 21.
TEST(ConnectMatcher, SixBytesFromACAgainstConnec) {
    struct Case {
        const char* stream;
        int recognised_at;  // index of the byte that completes the match, or -1
    } cases[] = {
        {"\r\nCONNECT 9600\r\n", 7},
        {"\r\nNO CARRIER\r\n\r\nCONNECT 9600\r\n", 21},
        {"CONNEC", 5},
        {"CONNE", -1},
        {"CCONNECT", -1},  // the candidate "CCONNE" fails and takes the second C with it
        {"connect", -1},
        {"BUSY\r\nNO DIALTONE\r\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        // A new matcher for each stream, so that a half-filled candidate such as "CONNE" cannot
        // carry over into the next.
        ConnectMatcher matcher;
        int at = -1;
        for (int i = 0; c.stream[i] && at < 0; ++i)
            if (matcher.take(static_cast<std::uint8_t>(c.stream[i]))) at = i;
        EXPECT_EQ(at, c.recognised_at);
    }
}
