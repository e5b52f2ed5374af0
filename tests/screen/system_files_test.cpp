// System save and restore (main-menu items 7 and 8) through typed keys and
// the mouse, on the virtual screen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/exit_state.h"
#include "app/heartbeat.h"
#include "app/menu.h"
#include "app/program_work.h"
#include "app/system_files.h"
#include "app/tmrterm.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "serial/receive_pump.h"
#include "server/server_files.h"
#include "support/configuration_tables.h"
#include "support/controller_line.h"
#include "support/test_support.h"

using platform::screen_text;

namespace {

// Fixture for the save and restore boxes. Its constructor leaves the main menu drawn, so a test
// can take con::screen() as the picture that must be back once a box has closed.
class SystemFiles : public ControllerLine {
protected:
    SystemFiles() {
        model::detail::writable_link().connected = 1;  // the link is up: every screen is as it is drawn
        start_program_work();
        menu_screen();
    }
    // Runs one pass of the main loop with these keys (after any scripted before).
    void menu_keys(const std::string& keys) {
        // The keys are queued before the pass starts, and they follow whatever the test has
        // already scripted, such as the item key and a check of the open box.
        term.keys(keys);
        term.run(main_loop_pass);
    }
    static bool file_error_shown() {
        // Both the title and the message must match, so another box with the same title does not
        // count as this error.
        return screen_text(54, 20, 13) == "   FILE ERROR" && screen_text(45, 21, 30) == " Unable To Open Specified File";
    }
};

}  // namespace

TEST_F(SystemFiles, SaveThenRestoreBringsBackEveryTableAndNothingElse) {
    fill_saved_tables();
    // A copy apart from the live tables, needed because they are overwritten before the restore is
    // compared with it.
    const SavedCopy saved = copy_tables();
    model::detail::writable_link().ok_poll = 0;  // the heartbeat sends nothing, so every byte sent would be the restore's
    const con::Screen menu = con::screen();
    platform::reset_input();
    // The check sits between the item key and the name, so it sees the box open with nothing
    // typed. "FILENAME:" fills columns 45 to 53 and column 54 stays blank, which puts the cursor
    // at 55.
    term.keys("7").then([] {
        EXPECT_EQ(screen_text(54, 20, 13), "  SAVE SYSTEM");
        EXPECT_EQ(screen_text(45, 21, 9), "FILENAME:");
        EXPECT_EQ(con::where_x(), 55);
        EXPECT_EQ(con::where_y(), 21);
    });
    menu_keys("SYS1\r");
    ASSERT_EQ(std::filesystem::file_size("SYS1"), kConfigurationImageSize);
    // Row 25 is left out because the clock is drawn there and may change between the two pictures.
    EXPECT_TRUE(same_above_row_25(menu)) << "the box is gone and the menu as it was";

    fill_saved_tables(99);  // everything different now
    // Written after the save, so a restore that touched the crosspoint map would replace these
    // values. They run downwards from 255 at output 0, for example 55 at output 200.
    for (int o = 0; o < kChannels; ++o) model::detail::writable_frame().outputs[o] = static_cast<std::uint8_t>(255 - o);
    Label sorted_before[kChannels];
    // sorted_before is a real array, so sizeof covers all the labels and not just a pointer.
    std::memcpy(sorted_before, model::frame().sorted_input_alphas, sizeof sorted_before);
    // Turned on so that the absence of alpha.ndf below means something: with the server off, no
    // file would be expected anyway.
    model::settings().run_server = 1;
    platform::reset_input();
    term.keys("8").then([] { EXPECT_EQ(screen_text(54, 20, 14), "RESTORE SYSTEM"); });
    menu_keys("sys1\r");  // found whatever its case

    expect_tables_equal(saved);
    for (int o = 0; o < kChannels; ++o) ASSERT_EQ(model::frame().outputs[o], 255 - o) << "the crosspoint map is the frame's";
    EXPECT_EQ(std::memcmp(sorted_before, model::frame().sorted_input_alphas, sizeof sorted_before), 0) << "not sorted again";
    EXPECT_FALSE(std::filesystem::exists("alpha.ndf")) << "no server file written";
    EXPECT_TRUE(sent.empty()) << "nothing sent to the controller";
}

TEST_F(SystemFiles, SavingOverAnExistingFileReplacesItWithoutAsking) {
    // Ten bytes under a mixed-case name: the size shows whether the file was replaced, and the
    // spelling whether the typed SYS1.CFG found it.
    write_file_bytes("Sys1.Cfg", std::vector<unsigned char>(10, 'x'));
    menu_keys("7SYS1.CFG\r");  // item 7 from the main menu
    EXPECT_EQ(std::filesystem::file_size("Sys1.Cfg"), kConfigurationImageSize);
    // Counts the directory's entries. A second file under the typed spelling, or a leftover
    // temporary one, would make it more than 1.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1)
        << "the same file, not a second one";
}

TEST_F(SystemFiles, TypedNames) {
    // What is typed and the file name that must result. In the last case the colon and backslash
    // are ordinary characters of a Linux file name, so the file is literally called that, drive
    // letter included.
    struct Case {
        const char* typed;
        const char* file;
    } cases[] = {
        {"ABCDEFGHIJKLM\r", "ABCDEFGHIJKL"},    // the 13th is ignored
        {"ABCDEFGHIJKLM\bX\r", "ABCDEFGHIJKX"}, // Backspace removes the 12th
        {"S Y/S\r", "SYS"},                      // blank and "/" refused
        {"A:\\SYS1.CFG\r", "A:\\SYS1.CFG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        term.keys(c.typed);
        term.run(save_system_config);
        // file_size throws when the file is missing, so a wrong name fails here as well as a wrong
        // size.
        EXPECT_EQ(std::filesystem::file_size(c.file), kConfigurationImageSize);
        std::filesystem::remove(c.file);
    }
}

TEST_F(SystemFiles, MouseOnEnterAndEscActsAtThePress) {
    // Columns 45 and 51 are the two ends of the Enter hot spot, 65 and 69 those of Esc. The second
    // loop presses one column outside each end: 44, 52, 64 and 70.
    struct Case {
        int column;
        bool saves;
    } cases[] = {{45, true}, {51, true}, {65, false}, {69, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        platform::reset_input();
        // Only a press is scripted, with no release, so the box must act on the press alone. The
        // name is typed first, so Enter has something to save.
        term.keys("M1").press(c.column, 22);
        term.run(save_system_config);
        EXPECT_EQ(std::filesystem::exists("M1"), c.saves);
        std::filesystem::remove("M1");
    }
    // Beside the hot spots a press is waited out and typing goes on.
    for (int column : {44, 52, 64, 70}) {
        SCOPED_TRACE(column);
        platform::reset_input();
        // The name is already typed, so a click wrongly taken as Enter would create M2. The check
        // finds the box still open, and Esc then leaves without saving.
        term.keys("M2").click(column, 22).then([] { EXPECT_EQ(screen_text(54, 20, 13), "  SAVE SYSTEM"); }).keys("\x1b");
        term.run(save_system_config);
        EXPECT_FALSE(std::filesystem::exists("M2"));
    }
}

TEST_F(SystemFiles, TheHeartbeatRunsWhileTheNameIsTyped) {
    // The idle time passes before any key arrives, so the clock can only have been drawn from
    // within the wait for the name.
    term.idle(2100).then([] { EXPECT_NE(screen_text(3, 25, 3), "   ") << "the clock is drawn"; }).keys("\x1b");
    term.run(save_system_config);
}

TEST_F(SystemFiles, RestoreRefusesAnythingButAWholeSystemFile) {
    std::filesystem::create_directory("ADIR");
    ::mkfifo("AFIFO", 0600);
    // A name that opens without error but leads to a device, not a regular file.
    std::filesystem::create_symlink("/dev/null", "ANULL");
    write_file_bytes("EMPTY", {});
    write_file_bytes("ALPHAS", std::vector<unsigned char>(35200, 'A'));
    // One byte short here and one byte over in LONG: only the exact size may be accepted.
    write_file_bytes("SHORT", std::vector<unsigned char>(kConfigurationImageSize - 1, 0));
    write_file_bytes("LONG", std::vector<unsigned char>(kConfigurationImageSize + 1, 0));
    // Recognisable contents, so that even a partly loaded file would show in the comparison after
    // each name.
    fill_saved_tables();
    const SavedCopy before = copy_tables();
    const con::Screen menu = con::screen();
    // The empty name is Enter pressed alone. AFIFO has no writer, so a plain blocking open for
    // reading would hang the test instead of failing it.
    for (const char* name : {"", "MISSING", "ADIR", "AFIFO", "ANULL", "EMPTY", "ALPHAS", "SHORT", "LONG"}) {
        SCOPED_TRACE(name);
        bool box_seen = false;
        // Enter submits the name, the check runs while the error box is up, and Esc closes it.
        term.keys(name).key('\r').then([&] { box_seen = file_error_shown(); }).key('\x1b');
        term.run(restore_system_config);
        EXPECT_TRUE(box_seen);
        expect_tables_equal(before);
        EXPECT_TRUE(same_above_row_25(menu)) << "both boxes gone";
    }
}

TEST_F(SystemFiles, SaveFailuresShowTheErrorAndLeaveTheOldFile) {
    std::filesystem::create_directory("ADIR");
    ::mkfifo("AFIFO", 0600);
    std::filesystem::create_symlink("/dev/null", "ANULL");
    const std::vector<unsigned char> old_file(100, 'o');
    write_file_bytes("OLD", old_file);
    // No missing name is listed, since a save would simply create that file. OLD is the one entry
    // that could be written, and it fails through the size limit.
    for (const char* name : {"", "ADIR", "AFIFO", "ANULL", "OLD"}) {
        SCOPED_TRACE(name);
        bool box_seen = false;
        term.keys(name).key('\r').then([&] { box_seen = file_error_shown(); }).key('\x1b');
        {
            FileSizeLimit full_disk(4096);  // the one regular file fails as a full disk would
            term.run(save_system_config);
        }
        EXPECT_TRUE(box_seen);
    }
    EXPECT_EQ(read_file_bytes("OLD"), old_file);
    // A save that renamed a new file over its target could have replaced the FIFO, so the kinds of
    // the entries are checked as well as the error box.
    EXPECT_TRUE(std::filesystem::is_directory("ADIR"));
    EXPECT_TRUE(std::filesystem::is_fifo("AFIFO"));
    // rfind with position 0 can only match at the start of the name, so npos means the name does
    // not begin with the temporary prefix.
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().rfind(".tmrterm-save", 0), std::string::npos)
            << "no temporary file left behind";
}
