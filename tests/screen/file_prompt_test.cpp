/*
 * Plays scripted keys and mouse events against the file-name prompt and checks its box, the
 * characters it takes, its two hot spots and the screen it puts back. Each run goes through
 * run_prompt, which tells a name ended by Enter, even an empty one, from a prompt left by Esc. The
 * last test leaves the screen aside and checks which names the platform's operator-file functions
 * will read or save.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "model/frame.h"
#include "model/link_state.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "support/test_support.h"
#include "ui/file_prompt.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;

namespace {

// The label editor's place: the box at (43, 17), hot spots at the press.
FilePrompt alpha_place(bool act_on_press = true) {
    FilePrompt p;
    p.x = 43;
    p.y = 17;
    p.header = "SAVE ALPHA FILE";
    // Both end columns belong to the hot spot. They follow the text on row 19: "<Enter>" fills
    // columns 45 to 51, and "<ESC>" begins 20 characters on, filling 65 to 69.
    p.enter_first = 45;
    p.enter_last = 51;
    p.esc_first = 65;
    p.esc_last = 69;
    p.act_on_press = act_on_press;
    return p;
}

class FilePromptTest : public TerminalTest {
protected:
    FilePromptTest() { model::detail::writable_link().connected = 1; }  // the link is up: every screen is as it is drawn
    // Runs the prompt; the name Enter gave, or nullopt after Esc.
    std::optional<std::string> run_prompt(const FilePrompt& p) {
        // Stays unset unless the callback runs, so Enter on an empty line gives "" while Esc gives
        // nullopt.
        std::optional<std::string> entered;
        platform::reset_input();  // no button left down by the run before
        term.run([&] {
            prompt_file_name(p, [&](const std::string& name) { entered = name; });
        });
        return entered;
    }
};

}  // namespace

TEST_F(FilePromptTest, DrawsTheBoxAndRestoresWhatWasUnder) {
    con::Screen before = con::screen();
    term.then([] {
            EXPECT_EQ(screen_text(43, 17, 1), "\xC9");
            EXPECT_EQ(screen_text(54, 17, 15), "SAVE ALPHA FILE");
            EXPECT_EQ(fg_at(54, 17), con::WHITE);
            EXPECT_EQ(bg_at(54, 17), con::BROWN);
            EXPECT_EQ(screen_text(45, 18, 9), "FILENAME:");
            EXPECT_EQ(bg_at(54, 18), con::LIGHTGRAY);
            EXPECT_EQ(bg_at(76, 18), con::LIGHTGRAY);
            EXPECT_EQ(screen_text(45, 19, 33), "<Enter> to Continue <ESC> to Quit");
            EXPECT_EQ(fg_at(45, 19), con::BLUE);
            EXPECT_EQ(fg_at(53, 19), con::LIGHTGRAY);
            EXPECT_EQ(con::where_x(), 55);
            EXPECT_EQ(con::where_y(), 18);
        })
        .keys("\x1b");
    EXPECT_EQ(run_prompt(alpha_place()), std::nullopt);
    EXPECT_TRUE(con::screen().cells == before.cells);
}

TEST_F(FilePromptTest, NameCharacters) {
    // A name holds 12 characters, and a refused one is not kept back: after the ignored M,
    // Backspace takes off the L, so the X follows the K.
    struct Case {
        const char* typed;
        const char* name;
    } cases[] = {
        {"ABCDEFGHIJKL\r", "ABCDEFGHIJKL"},
        {"ABCDEFGHIJKLM\r", "ABCDEFGHIJKL"},   // a 13th is ignored
        {"ABCDEFGHIJKLM\bX\r", "ABCDEFGHIJKX"},  // Backspace removes the 12th
        {"A B/C-D\r", "ABCD"},                 // blank, slash and "-" refused
        {"A:\\SYS1.CFG\r", "A:\\SYS1.CFG"},
        {"\b\bAB\r", "AB"},                    // Backspace on nothing does nothing
        {"\r", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        term.keys(c.typed);
        EXPECT_EQ(run_prompt(alpha_place()), std::optional<std::string>(c.name));
    }
}

TEST_F(FilePromptTest, TypedNameShowsInBlackOnGrey) {
    term.keys("AB").then([] {
            EXPECT_EQ(screen_text(55, 18, 3), "AB ");
            EXPECT_EQ(fg_at(55, 18), con::BLACK);
            EXPECT_EQ(bg_at(55, 18), con::LIGHTGRAY);
        })
        .keys("\b")
        .then([] { EXPECT_EQ(screen_text(55, 18, 2), "A "); })
        .keys("\x1b");
    run_prompt(alpha_place());
}

TEST_F(FilePromptTest, MouseHotSpots) {
    term.keys("NAME").press(45, 19);
    EXPECT_EQ(run_prompt(alpha_place()), std::optional<std::string>("NAME"));
    term.keys("NAME").press(69, 19);
    EXPECT_EQ(run_prompt(alpha_place()), std::nullopt);
    // A press elsewhere is waited out, then the keys go on.
    term.keys("AB").click(60, 10).keys("C\r");
    EXPECT_EQ(run_prompt(alpha_place()), std::optional<std::string>("ABC"));
    // Acting after the release: the press alone does nothing yet.
    term.keys("AB").press(51, 19).then([] { EXPECT_EQ(screen_text(43, 17, 1), "\xC9"); }).release(51, 19);
    // With act_on_press false the box is still up after the press; the release on column 51, the
    // last of the Enter spot, ends the prompt.
    EXPECT_EQ(run_prompt(alpha_place(false)), std::optional<std::string>("AB"));
}

TEST_F(FilePromptTest, OperatorFilesAreRegularFilesOfTheCurrentDirectory) {
    write_file_bytes("Sys1.Cfg", {1, 2, 3});
    // The name is matched without regard to case, and a size argument equal to the file's three
    // bytes still reads all of it.
    auto bytes = platform::read_operator_file("SYS1.CFG", 3);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 3u);
    std::filesystem::create_directory("adir");
    ::mkfifo("afifo", 0600);
    for (const char* name : {"", "adir", "afifo", ".", "..", "missing", "../Sys1.Cfg", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        // For "missing" this read has to come first, because the save below may create the file.
        EXPECT_FALSE(platform::read_operator_file(name, 100));
        // Only "missing" may be saved, as a new regular file; for the other names a save that
        // succeeds fails the test.
        EXPECT_FALSE(platform::save_operator_file(name, "x", 1) && std::string(name) != "missing");
    }
    EXPECT_TRUE(platform::save_operator_file("missing", "xy", 2));
    // Two bytes show that the save replaced the content; added to the one byte saved in the loop
    // they would make three.
    EXPECT_EQ(read_file_bytes("missing").size(), 2u);
    // The refused saves must not have put a regular file in place of the FIFO or the directory.
    EXPECT_TRUE(std::filesystem::is_fifo("afifo"));
    EXPECT_TRUE(std::filesystem::is_directory("adir"));
}
