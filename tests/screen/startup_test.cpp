/*
 * Runs the program's start-up on a scripted terminal and a fake serial line, then checks the
 * screen, the frame tables, the exit status, the bytes sent and the files left behind. A test
 * queues its keys and mid-run checks on term first, because the run plays them back while start-up
 * waits for input. State from an earlier run is passed through SYSCLOSE.INF: a test changes the
 * tables, saves them, resets them and only then starts the program. The tests expect -1 from a
 * start that reaches the menu and 1 from one that ends the program early.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/exit_state.h"
#include "app/tmrterm.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "salvo/salvo_data.h"
#include "serial/port_driver.h"
#include "support/fake_line.h"
#include "support/test_support.h"

using platform::screen_text;

namespace {

class Startup : public TerminalTest {
protected:
    // Puts the program name in front, so callers pass only options: start({"/R=N"}) gives an
    // argument count of 2. The strings move into the fixture before their addresses are taken,
    // since argv points into them and must stay valid for the whole run. The list has no null at
    // its end; the count alone bounds it.
    int start(std::vector<std::string> args) {
        args.insert(args.begin(), "tmrterm");
        argv_storage = std::move(args);
        // A test may call start several times, and pointers into the previous argument strings
        // must not survive.
        argv.clear();
        for (std::string& a : argv_storage) argv.push_back(a.data());
        return term.run([this] { init_variables(static_cast<int>(argv.size()), argv.data()); });
    }
    static bool exit_file_error_shown() {
        // The 24 columns include the leading blank, so a box drawn one column off does not match.
        return screen_text(11, 5, 24) == " ERROR READING EXIT FILE";
    }
    FakeLine line;
    std::vector<std::string> argv_storage;
    std::vector<char*> argv;
};

}  // namespace

TEST_F(Startup, WithoutExitFileShowsErrorThenMenuWithDefaults) {
    bool error_seen = false;
    // The check runs while the box is still up; the key that follows dismisses it. Looking only
    // after start returns would be too late, as the menu has been drawn by then.
    term.then([&] { error_seen = exit_file_error_shown(); }).key(' ');
    EXPECT_EQ(start({}), -1);
    EXPECT_TRUE(error_seen);
    EXPECT_EQ(screen_text(25, 7, 30), "   MAIN SYSTEM CONTROL MENU   ");
    EXPECT_EQ(std::string(model::frame().input_alphas[0]), "INPUT  1");
    EXPECT_EQ(std::string(model::frame().output_alphas[0]), "OUTPUT 1");
    // Each button table starts with entries equal to their own second index, probed here inside
    // the table and at [63][63].
    EXPECT_EQ(model::frame().button_tables[5][7], 7);
    EXPECT_EQ(model::frame().button_tables[63][63], 63);
    EXPECT_EQ(model::frame().outputs[200], 0);
    EXPECT_EQ(model::frame().inhibits[3][4], 0);
    EXPECT_EQ(model::frame().input_links[0], 0);
    EXPECT_EQ(model::frame().input_chan_notes[0][0], '\0');
    EXPECT_EQ(model::link().allow_mcu_links, 1);
    // This compares addresses: the working salvo has to be salvo1 itself, not a copy with equal
    // contents.
    EXPECT_EQ(working_salvo, &salvo1);
    // The labels are sorted at start: the sort table is a permutation in label order.
    for (int k = 1; k < kChannels; ++k)
        EXPECT_LE(std::strcmp(model::frame().sorted_input_alphas[k - 1], model::frame().sorted_input_alphas[k]), 0) << k;
}

TEST_F(Startup, RecallsTheExitFileOfTheLastRun) {
    // The label is padded to eight characters like the defaults. Index 7 is the eighth input,
    // whose default is "INPUT  8", so the two cannot be confused.
    std::strcpy(model::detail::writable_frame().input_alphas[7], "VTR 3   ");
    model::detail::writable_frame().inhibits[1][2] = 1;
    ASSERT_TRUE(save_configuration_file("SYSCLOSE.INF"));
    // Without this reset the changed values would still be in memory, and the checks below would
    // pass even if the file were never read.
    reset_system_tables();
    start({});  // no key is scripted: an error box would wait for one and end the run here
    EXPECT_EQ(screen_text(25, 7, 30), "   MAIN SYSTEM CONTROL MENU   ");
    EXPECT_EQ(std::string(model::frame().input_alphas[7]), "VTR 3   ");
    EXPECT_EQ(model::frame().inhibits[1][2], 1);
}

TEST_F(Startup, ExitFileNotReadWithoutRecall) {
    std::strcpy(model::detail::writable_frame().input_alphas[7], "VTR 3   ");
    // A readable exit file with a different label has to exist, otherwise finding the default
    // label afterwards would not show that /R=N skipped it.
    ASSERT_TRUE(save_configuration_file("SYSCLOSE.INF"));
    reset_system_tables();
    start({"/R=N"});
    EXPECT_EQ(screen_text(25, 7, 30), "   MAIN SYSTEM CONTROL MENU   ") << "no error box, no key awaited";
    EXPECT_EQ(std::string(model::frame().input_alphas[7]), "INPUT  8");
}

TEST_F(Startup, FetchRecallsTheExitFileFirstThenRetrievesTheFrame) {
    std::strcpy(model::detail::writable_frame().input_alphas[7], "VTR 3   ");
    ASSERT_TRUE(save_configuration_file("SYSCLOSE.INF"));
    struct Case {
        std::vector<std::string> args;
        // The label expected at input 7: the saved one where the exit file is recalled, which the
        // first case shows happens without /R, and the default one under /R=N.
        const char* label;
    } cases[] = {{{"/F=Y"}, "VTR 3   "}, {{"/F=Y", "/R=Y"}, "VTR 3   "}, {{"/R=N", "/F=Y"}, "INPUT  8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        reset_system_tables();
        // The result is dropped on purpose: taking the bytes here keeps those of the previous pass
        // out of the comparison at the end of this one.
        line.sent();
        platform::reset_input();
        // Starts false so that a box that never appears, and so never runs the check, fails the
        // test.
        bool recalled_before_the_box = false;
        // The label is read while the retrieval is still waiting for its answer, which is what
        // proves the order: the exit file was recalled before the frame was asked.
        term.then([&] {
                EXPECT_EQ(screen_text(45, 20, 11), "PLEASE WAIT");
                EXPECT_EQ(screen_text(42, 21, 30), "Retrieving Current Information");
                recalled_before_the_box = std::string(model::frame().input_alphas[7]) == c.label;
            })
            .key(platform::key::esc);  // the frame does not answer: given up
        start(c.args);
        EXPECT_TRUE(recalled_before_the_box);
        EXPECT_EQ(screen_text(25, 7, 30), "   MAIN SYSTEM CONTROL MENU   ");
        EXPECT_EQ(std::string(model::frame().input_alphas[7]), c.label) << "an aborted retrieval keeps what was recalled";
        EXPECT_EQ(line.sent(), std::vector<std::uint8_t>{0xF2}) << "the one request, no map request";
    }
}

TEST_F(Startup, MissingDefaultLabelsEndTheProgramAfterAKey) {
    // With no data directories the default label file cannot be found, which is the failure this
    // test needs.
    platform::set_data_directories({});
    bool message_seen = false;
    term.then([&] {
            // rfind with position 0 matches only at the start of the row, so whatever follows the
            // message on the row is ignored.
            message_seen = platform::screen_row(1).rfind("Error Opening Default Alpha File.", 0) == 0 &&
                           platform::screen_row(2).rfind("Hit Any Key To Return To System..,", 0) == 0;
        })
        .key('k');
    EXPECT_EQ(start({}), 1);
    EXPECT_TRUE(message_seen);
}

TEST_F(Startup, TerminationDuringStartUpLeavesTheExitFileAlone) {
    // The same size as a saved exit file, but filled with one letter, so a save of the current
    // tables over it would show.
    const std::vector<unsigned char> last_run(140288, 'L');
    write_file_bytes("SYSCLOSE.INF", last_run);
    platform::set_data_directories({});  // no default labels: start-up waits for a key
    platform::set_termination_handler(on_termination_request);
    // No key is scripted, so it is the termination request that ends the wait for one.
    term.then([] { platform::request_termination(); }).idle(10);
    EXPECT_EQ(start({}), 1);
    EXPECT_EQ(read_file_bytes("SYSCLOSE.INF"), last_run) << "nothing was loaded, so nothing is saved";
    // The handler is set through a platform call and not through the fixture, so it is taken out
    // again before other tests run.
    platform::set_termination_handler(nullptr);
}

TEST_F(Startup, TerminationOnceRunningSavesThroughTheExitPath) {
    platform::set_termination_handler(on_termination_request);
    term.then([] {}).key(' ');  // past the missing exit file's box
    term.then([] { platform::request_termination(); }).idle(10);
    // Start-up and main loop share one run, because the script spans both: the first key belongs
    // to start-up and the termination request to the loop. The expected status is 0, against 1
    // when termination comes during start-up.
    EXPECT_EQ(term.run([this] {
                  argv_storage = {"tmrterm"};
                  argv = {argv_storage[0].data()};
                  init_variables(1, argv.data());
                  main_loop();
              }),
              0);
    EXPECT_EQ(std::filesystem::file_size("SYSCLOSE.INF"), 140288u);
    platform::set_termination_handler(nullptr);
}

// Without its line the program ends with the classic line on standard
// output and status 1, and then says on standard error which device
// it tried, why it failed and what to do.
TEST_F(Startup, LineThatCannotBeOpenedEndsWithTheClassicLineThenTheHint) {
    // Another program holding the line.
    int holder = open(line.device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // An flock lock belongs to the open file description, so the program's own open of the device
    // conflicts with this one even within the same process. LOCK_NB makes the test fail instead of
    // hang if the lock is already taken.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    struct Case {
        std::string device;
        // Only the beginning of the error line is compared, so the second case can stop after "in
        // use by another program; ".
        std::string hint;
    };
    const Case cases[] = {
        {"/nonexistent/ttyUSB0", "tmrterm: cannot open the serial line /nonexistent/ttyUSB0: No such file or directory; "
                                 "choose the line with --device=PATH"},
        {line.device(), "tmrterm: the serial line " + line.device() + " is in use by another program; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        platform::reset_input();
        // start({}) passes no --device option, so the device is put into the settings beforehand.
        set_port_device(model::settings().port, c.device);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = start({});
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << "a line that cannot be opened is a failure";
        // An exact comparison: nothing else may reach standard output, and the hint has to go to
        // standard error.
        EXPECT_EQ(out, "Error on intializing the interrupt handlers\n");
        EXPECT_EQ(err.rfind(c.hint, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
    }
    // The lock is held until here so that the second case still finds the line taken; closing the
    // descriptor releases it.
    close(holder);
}
