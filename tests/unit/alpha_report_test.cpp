// The printed label report: its text, and its way to the printer through a
// file, a command on PATH, or the spooler's stand-in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "alphas/alpha_report.h"
#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "support/test_support.h"

using platform::screen_text;

namespace {

// Zeroes the whole array first, so a text shorter than kLabelChars leaves NULs behind it, and a
// longer one is cut at kLabelChars.
void set_label(Label& label, const std::string& text) {
    std::memset(label, 0, sizeof label);
    std::memcpy(label, text.data(), std::min<std::size_t>(text.size(), kLabelChars));
}

std::string file_text(const std::filesystem::path& path) {
    std::vector<unsigned char> bytes = read_file_bytes(path);
    return {bytes.begin(), bytes.end()};
}

// Lines of the report, each without its "\n\r".
std::vector<std::string> report_lines(const std::string& report) {
    // The piece after the last "\n\r" is kept even when empty, so "a\n\rb\n\r" gives "a", "b" and
    // "". The Text test relies on that empty last entry to show that the report ends with a line
    // end.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = report.find("\n\r", start)) != std::string::npos; start = end + 2)
        lines.push_back(report.substr(start, end - start));
    lines.push_back(report.substr(start));
    return lines;
}

// A small fixture: named cameras, two linked pairs (one by a stray byte), and
// labels holding bytes a printer must never get.
void fill_fixture() {
    reset_system_tables();
    // Eight spaces rather than NULs, so that unnamed channels hold a full blank label and only the
    // ones set below stand out.
    for (int k = 0; k < kChannels; ++k) set_label(model::detail::writable_frame().input_alphas[k], "        ");
    set_label(model::detail::writable_frame().input_alphas[0], "CAM 1   ");
    set_label(model::detail::writable_frame().input_alphas[1], "CAM 2   ");
    set_label(model::detail::writable_frame().input_alphas[2], "VTR\x1b[2J");  // an escape sequence from the controller
    set_label(model::detail::writable_frame().input_alphas[3], "AB");          // a received label with its NUL early
    // Only the first byte changes and the seven spaces after it stay, so channel 5 must print as a
    // wholly blank label.
    model::detail::writable_frame().input_alphas[4][0] = static_cast<char>(0xFF);
    set_label(model::detail::writable_frame().input_alphas[255], "LAST    ");
    // Entry k links channels 2k and 2k + 1 counted from 0, so this joins [001] with [002], and the
    // next line joins [003] with [004].
    model::detail::writable_frame().input_links[0] = 1;
    model::detail::writable_frame().input_links[1] = 5;  // shown linked by the editor, so printed linked too
    set_label(model::detail::writable_frame().output_alphas[0], "PGM     ");
}

class AlphaReport : public TerminalTest {
protected:
    AlphaReport() {
        fill_fixture();
        // Copied into a string before any setenv, because the pointer from getenv may not survive
        // a change to the environment.
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    ~AlphaReport() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        // The printer setting outlives the fixture object, so it is cleared here to keep a later
        // test from printing to this one's command or file.
        platform::set_printer("");
    }
    // A stand-in command in the scratch directory, found first on PATH.
    void stand_in(const std::string& name, const std::string& script) {
        const std::filesystem::path path = scratch.path() / name;
        // The stream is a temporary, so the script is written out and closed by the end of this
        // statement, before it is made executable and run.
        std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
        ::chmod(path.c_str(), 0755);
        ::setenv("PATH", (scratch.path().string() + ":" + saved_path_).c_str(), 1);
    }

private:
    std::string saved_path_;
};

}  // namespace

TEST_F(AlphaReport, Text) {
    const std::vector<std::string> lines = report_lines(alpha_report_text(0));
    ASSERT_EQ(lines.size(), 10u + 64 + 1);
    const std::vector<std::string> heading = {
        "",
        "",
        "               T A M R I N",
        "                          Tamrin Systems Incorporated",
        "                               Tel. (555) 555-0147",
        "",
        "                 User Report:  System Input Alpha Labels",
        "",
        "",
        "",
    };
    for (std::size_t n = 0; n < heading.size(); ++n) EXPECT_EQ(lines[n], heading[n]) << "line " << n;
    // The ESC byte in channel 3's label and the NULs after "AB" print as one space each, so the
    // columns to their right do not move.
    EXPECT_EQ(lines[10], " [001] CAM 1     <-->  [002] CAM 2     |   [003] VTR [2J   <-->  [004] AB      ");
    EXPECT_EQ(lines[11], " [005]                 [006]           |   [007]                 [008]         ");
    EXPECT_EQ(lines[73], " [253]                 [254]           |   [255]                 [256] LAST    ");
    EXPECT_EQ(lines.back(), "") << "nothing follows the last line's end";
    // A row is 1 + 14 + 8 + 14 + 6 + 14 + 8 + 14 = 79 characters: four "[nnn] label" cells, two
    // link slots and the divider. A replaced byte must keep its width for this to hold.
    for (int n = 10; n < 74; ++n) EXPECT_EQ(lines[n].size(), 79u) << "line " << n;
    EXPECT_EQ(report_lines(alpha_report_text(1))[6], "                 User Report:  System Output Alpha Labels");
    EXPECT_EQ(report_lines(alpha_report_text(1))[10].substr(0, 15), " [001] PGM     ");
}

TEST_F(AlphaReport, ToAFile) {
    const std::filesystem::path out = scratch.path() / "report.txt";
    platform::set_printer("file:" + out.string());
    print_alphas(0);
    print_alphas(1);  // a printer's pages follow each other
    EXPECT_EQ(file_text(out), alpha_report_text(0) + alpha_report_text(1));
}

TEST_F(AlphaReport, ThroughTheSpoolerOrACommandOnPath) {
    const std::string dir = scratch.path().string();
    // The command's own output must not reach the screen: it goes to /dev/null.
    stand_in("lpr", "cat > '" + dir + "/spooled'; echo noise; echo more >&2; out=\"$(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"; echo \"$out\" > '" +
                        dir + "/stdout'");
    print_alphas(0);
    // The files are read straight after the call, so print_alphas must not return before the
    // command has ended.
    EXPECT_EQ(file_text(dir + "/spooled"), alpha_report_text(0));
    // Inside "$(...)" the shell's $$ is still the script's own process id, so the two paths read
    // are the script's output and error, not the pipe of the substitution.
    EXPECT_EQ(file_text(dir + "/stdout"), "/dev/null /dev/null\n");

    stand_in("office-print", "printf '%s|' \"$@\" > '" + dir + "/args'; cat > '" + dir + "/printed'");
    platform::set_printer("office-print -P   hall;rm x");  // no shell: ";" is only part of an argument
    print_alphas(1);
    // printf repeats its format for each argument, so every argument ends in "|". The three spaces
    // after -P make no empty arguments.
    EXPECT_EQ(file_text(dir + "/args"), "-P|hall;rm|x|");
    EXPECT_EQ(file_text(dir + "/printed"), alpha_report_text(1));
}

TEST_F(AlphaReport, APrinterThatFailsSaysWhyInItsBox) {
    const std::string dir = scratch.path().string();
    stand_in("refusing", "exit 3");
    // exec puts sleep in the place of the shell, so stopping the command's process stops the sleep
    // too and leaves no child behind.
    stand_in("hanging", "exec sleep 10");
    stand_in("killed", "kill -9 $$");
    struct Case {
        const char* name;
        std::string printer;
        // Shorter messages are padded with spaces to the full width and longer ones are cut: the
        // one for no-such-printer-command ends after "was not".
        const char* line;  // the box's message line, 32 cells
    } cases[] = {
        {"a command that fails", "refusing", " refusing ended with status 3   "},
        {"a command that is not there", "no-such-printer-command", " no-such-printer-command was not"},
        {"a command that hangs", "hanging", " hanging was stopped after 1 s  "},
        {"a command killed", "killed", " killed ended by signal 9       "},
        {"an empty command", " ", " no printer command given       "},
        {"a file that cannot be written", "file:" + dir + "/no/such/dir/out", " file: No such file or directory"},
        {"a link for the file", "file:" + dir + "/linked", " file: a link, never written to "},
        {"a FIFO for the file", "file:" + dir + "/fifo", " file: not a regular file       "},
    };
    // The target is never created, so the refusal has to come from looking at the link itself.
    std::filesystem::create_symlink(dir + "/target", dir + "/linked");
    // Opening a FIFO to write normally blocks until a reader comes, and there is none here, so the
    // refusal must come without waiting for one.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is in milliseconds: 1000 gives the "after 1 s" of the hanging case, well
        // before its sleep of 10 seconds would end.
        platform::set_printer(c.printer, 1000);
        EXPECT_FALSE(platform::print_text(alpha_report_text(0)));
        con::reset_screen();
        // Queued ahead of the Esc key, so the box is read while it is still up. Once print_alphas
        // returns there is nothing left to read.
        term.then([&] {
            EXPECT_EQ(screen_text(54, 17, 15), " PRINTER ERROR ") << "centred in its title slot";
            EXPECT_EQ(screen_text(45, 18, 32), c.line);
        });
        term.key(27);
        term.run([] { print_alphas(0); });
        // The 13 cells from column 55 are those that held the words PRINTER ERROR.
        EXPECT_EQ(screen_text(55, 17, 13), std::string(13, ' ')) << "the box is gone after Esc";
    }
}
