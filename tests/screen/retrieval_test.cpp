// The retrieval of the frame's configuration on the virtual screen: the
// progress box following got_sysinfo, its end and its abort, and the
// salvo-file prompt with its renames.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/heartbeat.h"
#include "app/program_work.h"
#include "app/retrieval.h"
#include "app/tmrterm.h"
#include "model/frame.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "ui/link_marker.h"
#include "ui/screen_kit.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/receive_state.h"
#include "serial/wire.h"
#include "server/server_files.h"
#include "sim/frames.h"
#include "support/controller_line.h"
#include "support/test_support.h"
#include "ui/screen_kit.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a map in which no two outputs share an input and no output keeps its own number, so a
// stored map can't be mistaken for a default one. Output 3, for instance, gets 3 ^ 0x55 = 86,
// which the first test looks up afterwards.
Bytes map_frame() {
    Bytes frame;
    std::array<std::uint8_t, kChannels> map{};
    for (int o = 0; o < kChannels; ++o) map[o] = static_cast<std::uint8_t>(o ^ 0x55);
    sim::append_paired_frame(frame, 0xF6, map);
    return frame;
}

// A row holds 32 bytes, one bit per input, the lowest bit first. Bit 7 of byte 1 is therefore
// index 1 * 8 + 7 = 15, which the tests read back as inhibits[output][15]; the inputs count from 1
// in the name and from 0 in the array.
Bytes inhibit_row(int output) {
    Bytes frame;
    std::array<std::uint8_t, 32> row{};
    row[1] = 0x80;  // input 16 inhibited
    sim::append_addressed_frame(frame, 0xF8, output, row);
    return frame;
}

// The messages whose handlers other subsystems own stand in here as
// handlers that only leave their code, as those handlers do once stored.
struct Standin {
    std::uint8_t control;
    std::int16_t code;
};
// The codes must rise by one from 2 with no gap, because the naming test finds the entry for a
// code at index code - 2. The last two entries, codes 12 and 13, are the ones that put no name in
// the box.
constexpr Standin kStandins[] = {
    {0xF0, 2}, {0xFD, 3}, {0xFA, 4}, {0xF9, 5}, {0xFC, 6}, {0xFB, 7},
    {0xEC, 8}, {0xEB, 9}, {0xE8, 10}, {0xE9, 11}, {0xE0, 12}, {0xE5, 13},
};
// A control that is not listed gives 0, the same value the flag has once the box has dealt with a
// message, so it reads as nothing new.
std::int16_t code_of(std::uint8_t control) {
    for (const Standin& s : kStandins)
        if (s.control == control) return s.code;
    return 0;
}
// Only the control code of the frame is used. The payload is ignored, which is why standin_frame()
// can send the same single byte for every table.
void standin_handler(const ReceivedFrame& frame) { model::detail::writable_link().got_sysinfo = code_of(frame.code); }

// The control decides the framing: 0xFC, 0xFB and 0xEC go out as character frames, the others as
// paired frames. A new entry in kStandins falls into the paired branch unless it is added to the
// condition here.
Bytes standin_frame(std::uint8_t control) {
    Bytes frame;
    const std::uint8_t value[] = {1};
    if (control == 0xFC || control == 0xFB || control == 0xEC)
        sim::append_character_frame(frame, control, value);
    else
        sim::append_paired_frame(frame, control, value);
    return frame;
}

// Each test first queues a script of keys, waits and checks on term, then starts the code under
// test with term.run(). The queued steps are played while that code waits for events, so a check
// inside then() sees the screen as it stands in the middle of the call.
class Retrieval : public ControllerLine {
protected:
    // 0xF6 and 0xF8 are not in kStandins, so the crosspoint map and the inhibit rows still go
    // through their own handlers, and the tests can check what those store in the frame model.
    Retrieval() {
        start_program_work();
        for (const Standin& s : kStandins) register_receive_handler(s.control, standin_handler);
        con::clear();
    }
    // The handlers are registered outside this object and would otherwise stay in place for later
    // tests. The on_present hook goes too, as the tests give it lambdas that refer to their local
    // variables, which are gone by now.
    ~Retrieval() override {
        for (const Standin& s : kStandins) register_receive_handler(s.control, nullptr);
        term.on_present = nullptr;
    }
    // The frame arrives while the box waits; the next wait returns so the loop takes it.
    void frame_arrives(const Bytes& frame) {
        // The frame is captured by copy because the step runs long after this call has returned,
        // when the temporary the caller passed no longer exists.
        term.then([frame] { port_received(model::settings().port, frame.data(), frame.size()); }).idle(1);
    }
    // The name field is 14 columns wide, 55 to 68. Reading all of it also catches letters left
    // over from a longer name shown before.
    static std::string shown_name() { return screen_text(55, 22, 14); }
    // All three lines must be on the screen at once, so a box that is only partly drawn does not
    // count as the moment the error appeared.
    static bool system_error_shown() {
        return screen_text(53, 20, 12) == "SYSTEM ERROR" &&
               screen_text(42, 21, 31) == "Did Not Receive Complete System" &&
               screen_text(42, 22, 32) == "Information From Controller Card";
    }
    static bool prompt_shown() { return screen_text(41, 17, 34) == "Do you wish to overwrite the Salvo"; }
};

}  // namespace

TEST_F(Retrieval, EachArrivedTableIsNamedAndTheLastInhibitRowEndsTheWait) {
    const std::string names[] = {"Xpoint Map",   "Port Info",     "Button Tables", "Input Links",
                                 "Output Links", "Input Alphas",  "Output Alphas", "Salvo Alphas",
                                 "Salvo Data  ", "Salvo KeyTable", "Salvo Count"};
    term.then([] {
        // The first step runs at the first wait of the retrieval, so the request is already out
        // and the box already drawn.
        EXPECT_EQ(sent, Bytes{0xF2});
        EXPECT_EQ(model::session().screen_active, screens::retrieving);
        // Polling is switched off for the length of the retrieval. Every way out has to set
        // ok_poll back to 1, which the tests check after a finished, an aborted and a timed-out
        // run.
        EXPECT_EQ(model::link().ok_poll, 0);
        EXPECT_EQ(model::link().allow_mcu_links, 1);
        EXPECT_EQ(screen_text(40, 20, 1), "\xC9");
        EXPECT_EQ(screen_text(45, 20, 11), "PLEASE WAIT");
        EXPECT_EQ(screen_text(71, 20, 3), "ESC");
        EXPECT_EQ(screen_text(42, 21, 30), "Retrieving Current Information");
        // The text takes 12 columns from 42, then a space, then the 14 blanks of the name field:
        // 42 + 27 - 1 = 68, the last column that shown_name() reads.
        EXPECT_EQ(screen_text(42, 22, 27), "From System:               ");
        EXPECT_EQ(fg_at(45, 20), con::WHITE);
        EXPECT_EQ(bg_at(42, 21), con::BROWN);
        EXPECT_EQ(screen_text(77, 21, 2), "\xB1\xB1");
        EXPECT_EQ(screen_text(42, 24, 37), std::string(37, '\xB1'));
    });
    // Code 1 is the real map frame; the others come from the table. Code 2 takes entry 0 (0xF0)
    // and must show names[1], "Port Info"; code 11 takes entry 9 (0xE9) and must show names[10],
    // "Salvo Count".
    for (int code = 1; code <= 11; ++code) {
        frame_arrives(code == 1 ? map_frame() : standin_frame(kStandins[code - 2].control));
        // The code is captured by value since the loop has long finished when the step runs. The
        // names can be captured by reference because term.run() is called within this same
        // function.
        term.then([&, code] {
            SCOPED_TRACE(code);
            // Names are expected with blanks up to 14 characters: "Port Info" has 9 and gets 5.
            // Without the padding, the end of "Button Tables" would stay visible behind "Input
            // Links".
            EXPECT_EQ(shown_name(), names[code - 1] + std::string(14 - names[code - 1].size(), ' '));
            EXPECT_EQ(fg_at(55, 22), con::LIGHTGREEN);
            EXPECT_EQ(bg_at(55, 22), con::BROWN);
            EXPECT_EQ(model::link().got_sysinfo, 0) << "set back once shown";
        });
    }
    // The module port report and the system description are not named.
    frame_arrives(standin_frame(0xE0));
    frame_arrives(standin_frame(0xE5));
    term.then([] { EXPECT_EQ(shown_name(), "Salvo Count   "); });
    frame_arrives(inhibit_row(254));
    term.then([] {
        EXPECT_EQ(screen_text(45, 20, 11), "PLEASE WAIT") << "row 254 is not the end";
        EXPECT_FALSE(prompt_shown());
    });
    std::optional<int> slept_at_last_row;
    // Takes the slept time at the first present that shows the name and keeps it; a reading from a
    // later present would make the pause look shorter than it was.
    term.on_present = [&] {
        if (!slept_at_last_row && screen_text(55, 22, 12) == "Inhibit Data") slept_at_last_row = term.slept_ms();
    };
    frame_arrives(inhibit_row(255));
    term.then([&] {
        EXPECT_TRUE(slept_at_last_row.has_value()) << "Inhibit Data shown before the pause";
        // The last name stays up for half a second before the prompt covers it. The value_or(0)
        // lets a missing reading fail the comparison instead of reading an empty optional.
        EXPECT_EQ(term.slept_ms() - slept_at_last_row.value_or(0), 500);
        EXPECT_TRUE(prompt_shown());
        EXPECT_EQ(model::frame().inhibits[255][15], 1);
    });
    // The first key answers the salvo-file prompt with No, the second ends its closing "Press Any
    // Key" wait. A script without the second key would leave the prompt waiting.
    term.key('n').key(' ');
    term.run(retrieve_system_config);

    EXPECT_EQ(model::frame().outputs[3], 3 ^ 0x55) << "the map's own handler stored it";
    EXPECT_EQ(sent, Bytes{0xF2}) << "one request, and nothing else";
    EXPECT_EQ(model::link().ok_poll, 1);
    EXPECT_EQ(model::session().screen_active, screens::main_menu);
}

TEST_F(Retrieval, OneRequestOverManyHeartbeatSecondsThenPollingResumes) {
    // The link starts as up and answered, the state in which the heartbeat would otherwise poll,
    // so the nine silent seconds show that the retrieval itself holds the polls back.
    model::detail::writable_link().got_mcu_xmap = 1;
    model::detail::writable_link().connected = 1;
    model::detail::writable_link().got_poll_response = 1;
    std::string flag_before = screen_text(75, 25, 3);
    term.idle(9000).then([&] {
        EXPECT_EQ(sent, Bytes{0xF2}) << "no poll, no map request, no second request";
        EXPECT_NE(screen_text(3, 25, 3), "   ") << "the clock goes on";
        EXPECT_EQ(screen_text(75, 25, 3), flag_before) << "the connection flag is not drawn";
    });
    term.key(platform::key::esc);
    term.run(retrieve_system_config);
    EXPECT_EQ(model::link().ok_poll, 1);
    // The request of the retrieval is dropped from the record, so the size of 1 below counts only
    // what the next heartbeat second sends.
    sent.clear();
    term.advance(1000);
    do_time();
    EXPECT_EQ(sent.size(), 1u) << "the heartbeat asks again";
}

// The salvo-file question left open is the program's own pause: no poll
// goes out, so the link is not judged by the silence. It stays YES for as
// long as the question stands, and the clients hear nothing of a loss.
TEST_F(Retrieval, TheSalvoQuestionHeldOpenTenSecondsKeepsTheLinkUp) {
    model::detail::writable_link().got_mcu_xmap = 1;
    model::detail::writable_link().connected = 1;
    model::detail::writable_link().got_poll_response = 1;
    // The map and row 255 are enough to reach the prompt. The end of the wait depends on that last
    // row and not on whether the tables in between have come.
    frame_arrives(map_frame());
    frame_arrives(inhibit_row(255));
    term.then([] { ASSERT_TRUE(prompt_shown()); });
    term.idle(10000).then([] {
        EXPECT_TRUE(prompt_shown());
        EXPECT_EQ(model::link().connected, 1) << "ten seconds into the question";
        EXPECT_NE(screen_text(kLinkMarkerColumn, kLinkMarkerRow, 11), kLinkMarkerText);
        EXPECT_EQ(sent, Bytes{0xF2}) << "no poll while the question stands";
    });
    term.key('n').key(' ');
    term.run(retrieve_system_config);
    EXPECT_EQ(model::link().connected, 1);
    EXPECT_EQ(model::link().ok_poll, 1);
    // Polling resumes; unanswered, the link goes down by the rule, counted from now.
    sent.clear();
    // Each of the three seconds sends one 0xF5 that gets no answer, and the link reads 1, 1 and
    // then 0. If the ten seconds spent on the question counted as silence, the first reading would
    // already be 0.
    std::vector<int> flags;
    for (int s = 0; s < 3; ++s) {
        term.advance(1000);
        do_time();
        flags.push_back(model::link().connected);
    }
    EXPECT_EQ(sent, (Bytes{0xF5, 0xF5, 0xF5}));
    EXPECT_EQ(flags, (std::vector<int>{1, 1, 0}));
}

TEST_F(Retrieval, EscOrAPressOnTheEscLabelShowsSystemErrorForOneSecond) {
    struct Case {
        const char* name;
        std::function<void(platform::TestBackend&)> abort;
    } cases[] = {
        {"Esc", [](platform::TestBackend& t) { t.key(platform::key::esc); }},
        {"press on E", [](platform::TestBackend& t) { t.click(71, 20); }},
        {"press on C", [](platform::TestBackend& t) { t.click(73, 20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one term, so input left over from the case before has to be dropped
        // before the next script is queued.
        platform::reset_input();
        con::clear();
        con::Screen before = con::screen();
        std::optional<int> slept_at_error;
        // The slept time runs on from case to case. The test therefore notes the value when the
        // error first appears and later compares the difference, not the total.
        term.on_present = [&] {
            if (!slept_at_error && system_error_shown()) slept_at_error = term.slept_ms();
        };
        // Other keys and presses beside the label do nothing.
        term.key('q').click(70, 20).click(74, 20).key(platform::key::enter).then([] {
            EXPECT_EQ(screen_text(45, 20, 11), "PLEASE WAIT");
        });
        c.abort(term);
        term.run(retrieve_system_config);
        // The hook refers to slept_at_error, which ends with this pass of the loop, so it is
        // removed before anything else can present.
        term.on_present = nullptr;
        ASSERT_TRUE(slept_at_error.has_value());
        EXPECT_EQ(term.slept_ms() - *slept_at_error, 1000) << "up for one second, no key needed";
        // Whatever lay under the box must be back. Row 25 is left out of the comparison because
        // its clock goes on during the retrieval.
        EXPECT_TRUE(same_above_row_25_but_link_marker(before));
        EXPECT_EQ(model::link().ok_poll, 1);
        EXPECT_EQ(model::session().screen_active, screens::main_menu);
    }
}

// The script lasts 8000 + 1 + 8000 + 4000 = 20001 ms. The map is taken at 8001, so the error is
// due between 18001 and 19001, within the script and well after a limit counted from the start
// would have struck.
TEST_F(Retrieval, TenSecondsWithoutAByteEndItAsEscWould) {
    std::optional<std::int64_t> error_at;
    term.on_present = [&] {
        if (!error_at && system_error_shown()) error_at = platform::now_ms();
    };
    const std::int64_t started = platform::now_ms();
    // A stream that pauses for 8 s between its messages is still arriving.
    term.idle(8000);
    frame_arrives(map_frame());
    term.idle(8000).then([] { EXPECT_EQ(screen_text(45, 20, 11), "PLEASE WAIT") << "16 s in, 8 s since a byte"; });
    term.idle(4000);
    con::clear();
    con::Screen before = con::screen();
    bool returned = false;
    // What is left of the script passes once the retrieval has returned.
    term.run([&] {
        retrieve_system_config();
        returned = true;
        // This loop has no exit, so term.run() comes back only when the script is used up. The
        // returned flag then tells a retrieval that ended by itself from one that was still
        // waiting at that point.
        for (;;) platform::wait_for_event(1000);
    });
    ASSERT_TRUE(returned);
    ASSERT_TRUE(error_at.has_value()) << "the wait ended without SYSTEM ERROR";
    // The silence counts from the moment the loop takes the map: 8000 ms of idling plus the 1 ms
    // wait that frame_arrives() adds. The upper bound leaves one second because the limit is
    // tested once per second.
    const std::int64_t silent_for = *error_at - (started + 8001);
    EXPECT_GE(silent_for, 10000);
    EXPECT_LE(silent_for, 11000) << "given up on the second after ten silent seconds";
    EXPECT_TRUE(same_above_row_25_but_link_marker(before));
    EXPECT_EQ(model::link().ok_poll, 1);
    EXPECT_EQ(model::session().screen_active, screens::main_menu);
}

TEST_F(Retrieval, TheStatusFileIsWrittenAfterwardsWhenTheLinkChangedMeanwhile) {
    model::settings().run_server = 1;
    model::detail::writable_link().got_mcu_xmap = 1;
    model::detail::writable_link().connected = 0;
    model::detail::writable_link().got_poll_response = 1;  // an answer is in: the next heartbeat second marks the link up
    // The flag and the counter are moved together so that the model looks as it would after a poll
    // answer has come in, although no byte is received here.
    ++model::detail::writable_counters().polls_answered;
    term.idle(1500).then([] {
        EXPECT_EQ(model::link().connected, 1);
        EXPECT_FALSE(std::filesystem::exists("status.ndf")) << "frozen during the retrieval";
    });
    term.key(platform::key::esc);
    term.run(retrieve_system_config);
    // The change to connected happened while the file was held back, so it must be written on the
    // way out, even though the retrieval was aborted. The single byte 1 is the new link state.
    EXPECT_EQ(read_file_bytes("status.ndf"), Bytes{1});
}

// ---- The salvo-file prompt ----------------------------------------------------------

namespace {

// An empty optional means that the file does not exist, which differs from a file with no bytes.
// The order of the members is the order in the brace lists of the cases below.
struct SalvoFiles {
    std::optional<Bytes> old_file, dat, received;
};

// The files as found whatever their case.
SalvoFiles salvo_files() {
    auto content = [](const char* name) -> std::optional<Bytes> {
        if (!platform::file_exists(name)) return std::nullopt;
        auto bytes = platform::read_file(name, 1 << 20, platform::Beyond::refuse);
        return Bytes(bytes.bytes.begin(), bytes.bytes.end());
    };
    return {content("salvo.old"), content("SALVO.DAT"), content("SALVO.001")};
}

// Writes nothing for an absent file and does not delete one that is there, so the caller has to
// empty the directory first.
void put(const char* name, const std::optional<Bytes>& content) {
    if (content) write_file_bytes(name, *content);
}

}  // namespace

// Yes drops salvo.old, then turns SALVO.DAT into salvo.old, then SALVO.001 into SALVO.DAT, each as
// far as the file exists. With all three present, O is lost, DD becomes the old file and NNN the
// data file. With only the old one, nothing is left. The contents differ in length and letter, so
// a mix-up shows.
TEST_F(Retrieval, PromptYesMakesTheRenamesThatItsFilesAllowNoTouchesNothing) {
    const Bytes old_bytes{'O'}, dat_bytes{'D', 'D'}, new_bytes{'N', 'N', 'N'};
    const std::optional<Bytes> none;
    struct Case {
        const char* name;
        SalvoFiles before, after_yes;
    } cases[] = {
        {"none", {none, none, none}, {none, none, none}},
        {"only the new", {none, none, new_bytes}, {none, new_bytes, none}},
        {"only the file", {none, dat_bytes, none}, {dat_bytes, none, none}},
        {"file and new", {none, dat_bytes, new_bytes}, {dat_bytes, new_bytes, none}},
        {"only the old", {old_bytes, none, none}, {none, none, none}},
        {"old and new", {old_bytes, none, new_bytes}, {none, new_bytes, none}},
        {"old and file", {old_bytes, dat_bytes, none}, {dat_bytes, none, none}},
        {"all three", {old_bytes, dat_bytes, new_bytes}, {dat_bytes, new_bytes, none}},
    };
    for (const Case& c : cases) {
        for (bool yes : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (yes ? ", yes" : ", no"));
            for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove(entry);
            put("Salvo.Old", c.before.old_file);  // any case on disk
            put("SALVO.DAT", c.before.dat);
            put("salvo.001", c.before.received);
            platform::reset_input();
            con::clear();
            con::Screen before = con::screen();
            // Starts at -1, which is neither answer, so a prompt that never returned can't pass
            // for a No.
            int result = -1;
            term.key(yes ? 'y' : 'n')
                .then([yes] {
                    const char* first = yes ? "Salvo.dat  file  overwritten  with" : "New  Salvo  data  written to hard ";
                    EXPECT_EQ(screen_text(41, 17, 34), first);
                    // Yes: three lines, a blank, the key line, a blank over the buttons.
                    // No: four lines, a blank, the key line over the buttons.
                    const std::string blank(34, ' '), key_line = "    Press Any Key To Continue     ";
                    EXPECT_EQ(screen_text(41, 20, 34), yes ? blank : "Salvo.dat (old data will be lost).");
                    EXPECT_EQ(screen_text(41, 21, 34), yes ? key_line : blank);
                    EXPECT_EQ(screen_text(41, 22, 34), yes ? blank : key_line) << "the buttons are gone";
                })
                .key(' ');
            term.run([&] { result = overwrite_prompt(40, 16); });
            EXPECT_EQ(result, yes ? 1 : 0);
            const SalvoFiles after = salvo_files();
            // After No, the three files must be just as they were, the new data still under
            // SALVO.001.
            const SalvoFiles& expected = yes ? c.after_yes : c.before;
            EXPECT_EQ(after.old_file, expected.old_file) << "salvo.old";
            EXPECT_EQ(after.dat, expected.dat) << "salvo.dat";
            EXPECT_EQ(after.received, expected.received) << "salvo.001";
            EXPECT_TRUE(same_above_row_25_but_link_marker(before));
        }
    }
}

TEST_F(Retrieval, PromptLayoutKeysAndMouse) {
    term.then([] {
        EXPECT_TRUE(prompt_shown());
        EXPECT_EQ(screen_text(41, 18, 34), "data file  on the hard  drive with");
        EXPECT_EQ(screen_text(41, 19, 34), "new  data from the MCU-77?  If not");
        EXPECT_EQ(screen_text(41, 20, 34), "new file  will be named  SALVO.001");
        EXPECT_EQ(screen_text(71, 16, 3), "ESC");
        EXPECT_EQ(screen_text(77, 17, 2), "\xB1\xB1");
        EXPECT_EQ(screen_text(42, 24, 37), std::string(37, '\xB1'));
        EXPECT_EQ(screen_text(48, 22, 5), "(Y)ES");
        EXPECT_EQ(screen_text(63, 22, 4), "(N)O");
        // No is selected at first, the cursor on its letter.
        EXPECT_EQ(bg_at(63, 22), con::CYAN);
        EXPECT_EQ(fg_at(63, 22), con::DARKGRAY);
        EXPECT_EQ(fg_at(64, 22), con::WHITE);
        EXPECT_EQ(bg_at(48, 22), con::BROWN);
        EXPECT_EQ(fg_at(48, 22), con::LIGHTGRAY);
        // The cursor stands on the letter, one column past the opening bracket: (N)O starts at 63
        // and gives 64, (Y)ES starts at 48 and gives 49.
        EXPECT_EQ(con::where_x(), 64);
        EXPECT_EQ(con::where_y(), 22);
    });
    term.key(platform::key::tab).then([] {
        EXPECT_EQ(bg_at(48, 22), con::CYAN);
        EXPECT_EQ(bg_at(63, 22), con::BROWN);
        EXPECT_EQ(con::where_x(), 49);
    });
    term.keys("\r ");
    int result = -1;
    term.run([&] { result = overwrite_prompt(40, 16); });
    EXPECT_EQ(result, 1) << "Enter answers the selected button";

    // On the buttons only the letter itself takes a press: (Y)ES covers columns 48 to 52, and 49
    // answers while 48, 51 and 52 do nothing. At the ESC label, a press at column 74 still counts,
    // one past its last letter.
    struct Case {
        const char* name;
        std::function<void(platform::TestBackend&)> answer;
        int result;
    } cases[] = {
        {"Enter at first", [](platform::TestBackend& t) { t.key(platform::key::enter); }, 0},
        {"Up, Down, Left, Right toggle",
         [](platform::TestBackend& t) {
             // Three toggles starting from No go to Yes, No and Yes, so Enter answers 1. An even
             // number would end on No and could not be told from keys that were ignored.
             t.key(platform::key::up).key(platform::key::down).key(platform::key::left).key(platform::key::enter);
         },
         1},
        {"Esc", [](platform::TestBackend& t) { t.key(platform::key::esc); }, 0},
        {"N", [](platform::TestBackend& t) { t.key('N'); }, 0},
        {"Y", [](platform::TestBackend& t) { t.key('Y'); }, 1},
        {"other keys dropped", [](platform::TestBackend& t) { t.keys("qE").key('y'); }, 1},
        {"press on the Y", [](platform::TestBackend& t) { t.click(49, 22); }, 1},
        {"press on the N", [](platform::TestBackend& t) { t.click(64, 22); }, 0},
        {"press on ESC", [](platform::TestBackend& t) { t.click(74, 16); }, 0},
        {"press on E and S of YES, then Y",
         [](platform::TestBackend& t) { t.click(51, 22).click(52, 22).click(48, 22).key('y'); }, 1},
        {"a held press on Y answers once released",
         [](platform::TestBackend& t) {
             t.press(49, 22).then([] { EXPECT_TRUE(prompt_shown()) << "waits for the release"; }).release(49, 22);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::reset_input();
        c.answer(term);
        term.key(' ');
        result = -1;
        term.run([&] { result = overwrite_prompt(40, 16); });
        EXPECT_EQ(result, c.result);
    }
    // The closing wait ends by a key or a press on ESC, nothing else.
    platform::reset_input();
    // The press at column 60 of row 20 falls inside the box but beside the label, and the text
    // must still be there after it. The press at column 72 of row 16 then hits ESC and ends the
    // wait.
    term.key('n').click(60, 20).then([] { EXPECT_EQ(screen_text(41, 22, 34), "    Press Any Key To Continue     "); });
    term.click(72, 16);
    term.run([&] { result = overwrite_prompt(40, 16); });
}

TEST_F(Retrieval, AFailingRenameShowsItsTextAtTheCursorAndStopsThere) {
    struct Case {
        const char* name;
        void (*prepare)();
        // Only the first 17 characters are compared, because the text starts at the cursor in
        // column 64 and an 80-column row has just columns 64 to 80 left.
        const char* text;
        bool new_file_kept;
    } cases[] = {
        {"salvo.old is a directory",
         [] {
             // The directory is given something inside so that it can't be removed like a plain
             // file, which blocks the name the data file is to take.
             std::filesystem::create_directories("salvo.old/inside");
             write_file_bytes("SALVO.DAT", {1});
             write_file_bytes("SALVO.001", {2});
         },
         "Error renaming SALVO.DAT file. Hit Any Key To Continue", true},
        {"salvo.dat is a directory",
         [] {
             std::filesystem::create_directories("salvo.dat/inside");
             write_file_bytes("SALVO.001", {2});
         },
         "Error renaming SALVO.001 file. Hit Any Key To Continue", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needs remove_all, unlike the test before, because the cases leave directories that are
        // not empty.
        for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry);
        c.prepare();
        platform::reset_input();
        con::clear();
        con::Screen before = con::screen();
        int result = -1;
        // The answer by key leaves the cursor on the selected (No) button's letter.
        term.key('y').then([&] { EXPECT_EQ(screen_text(64, 22, 17), std::string(c.text, 17)); }).key(' ');
        term.run([&] { result = overwrite_prompt(40, 16); });
        // The result reports the answer and not the success of the renames: it is 1 for Yes even
        // when a rename failed.
        EXPECT_EQ(result, 1);
        EXPECT_EQ(platform::file_exists("SALVO.001"), c.new_file_kept) << "the later steps are not done";
        EXPECT_TRUE(same_above_row_25_but_link_marker(before)) << "the box taken down";
    }
}
