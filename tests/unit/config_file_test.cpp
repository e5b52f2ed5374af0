/*
 * Checks how a configuration file becomes program options: each line is taken as an option,
 * skipped, or turned into a problem that carries its line number, and the options are then merged
 * with the command line. parse_config_text() is given text directly, while read_config_file() adds
 * checks on the file itself and is tried on real files in a temporary directory. A bad line does
 * not stop the parse, so options and problems are compared separately. The last test runs the
 * packaged configuration file through the same parser.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/config_file.h"

namespace {

struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> options;   // taken, in order
    std::vector<std::string> problems;  // each problem's beginning, in order
};

}  // namespace

TEST(ConfigFile, GoodAndBadFiles) {
    // Good lines survive next to bad ones: /R=Y is taken between two refused lines, and in the
    // overlong row 10 + 5000 characters exceed the 4096 limit, yet /R=N on the next line is still
    // taken.
    const Case cases[] = {
        {"empty", "", {}, {}},
        {"comments and blank lines", "# tmrterm\n\n   \n\t# indented comment\n", {}, {}},
        {"options as on the command line",
         "--videohub=0.0.0.0\n/B=9600\n--device=/dev/ttyUSB0\n/n=y\n",
         {"--videohub=0.0.0.0", "/B=9600", "--device=/dev/ttyUSB0", "/n=y"},
         {}},
        {"blanks around a line and DOS line ends", "  --allow=10.0.0.0/8 \r\n\t/T=N\r\n", {"--allow=10.0.0.0/8", "/T=N"}, {}},
        {"no line feed at the end", "--swp08=[::1]:8911", {"--swp08=[::1]:8911"}, {}},
        {"a value with blanks is one option", "--printer=dd of=/dev/usb/lp0\n", {"--printer=dd of=/dev/usb/lp0"}, {}},
        {"later lines repeat earlier ones", "--allow=10.0.0.0/8\n--allow=192.0.2.0/24\n",
         {"--allow=10.0.0.0/8", "--allow=192.0.2.0/24"}, {}},
        {"headless in the file", "--headless\n", {"--headless"}, {}},
        {"unknown option, line counted past comments", "# one\n\n--videohbu=0.0.0.0\n", {},
         {"tmrterm.conf:3: unknown option --videohbu=0.0.0.0"}},
        {"each bad line named", "--bell=loud\n/R=Y\n/X=1\n", {"/R=Y"},
         {"tmrterm.conf:1: --bell= takes on or off", "tmrterm.conf:3: unknown option /X=1"}},
        {"not an option", "videohub 0.0.0.0\n", {}, {"tmrterm.conf:1: not an option"}},
        {"a comment after an option is no comment", "--videohub=0.0.0.0 # studio\n", {},
         {"tmrterm.conf:1: --videohub=0.0.0.0 # studio:"}},
        {"bad listen address", "--videohub=127.0.0.1:99999\n", {}, {"tmrterm.conf:1: --videohub=127.0.0.1:99999: "}},
        {"bad allow-list", "--allow=10.0.0.0/33\n", {}, {"tmrterm.conf:1: --allow=10.0.0.0/33: "}},
        {"value missing", "--device=\n", {}, {"tmrterm.conf:1: --device needs a value"}},
        {"classic values held to what they can be",
         "/B=9601\n/P=5\n/D=9\n/S=3\n/R=maybe\n/Q=\n/C=555 1212\n/B=38400\n/P=1\n/C=9,5551212\n",
         {"/B=38400", "/P=1", "/C=9,5551212"},
         {"tmrterm.conf:1: /B= takes a line speed", "tmrterm.conf:2: /P= takes a port from 1 to 4",
          "tmrterm.conf:3: /D= takes 5 to 8", "tmrterm.conf:4: /S= takes 1 or 2", "tmrterm.conf:5: /R= takes Y or N",
          "tmrterm.conf:6: /Q= needs a value", "tmrterm.conf:7: /C= takes a number to dial"}},
        {"command-line options only", "--help\n--config=other.conf\n--export-csv=A.ALF\n--version\n", {},
         {"tmrterm.conf:1: --help is for the command line", "tmrterm.conf:2: --config is for the command line",
          "tmrterm.conf:3: --export-csv is for the command line", "tmrterm.conf:4: --version is for the command line"}},
        {"control characters", std::string("--device=/dev/tty\x1b[2J\n"), {}, {"tmrterm.conf:1: a control character"}},
        {"overlong line", "--printer=" + std::string(5000, 'x') + "\n/R=N\n", {"/R=N"},
         {"tmrterm.conf:1: a line longer than 4096 bytes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFile file = parse_config_text(c.text, "tmrterm.conf");
        std::vector<std::string> options;
        for (const ConfigLine& line : file.lines) options.push_back(line.option);
        EXPECT_EQ(options, c.options);
        // Stops here on a mismatch, since the loop below indexes problems by the expected count.
        // The conditional avoids calling front() on an empty list.
        ASSERT_EQ(file.problems.size(), c.problems.size()) << (file.problems.empty() ? "" : file.problems.front());
        // rfind() limited to position 0 matches a prefix alone, so the detail after the expected
        // beginning may vary.
        for (std::size_t n = 0; n < c.problems.size(); ++n)
            EXPECT_EQ(file.problems[n].rfind(c.problems[n], 0), 0u) << file.problems[n];
        // One problem makes the whole file not ok, even where options were taken.
        EXPECT_EQ(file.ok(), c.problems.empty());
    }
}

TEST(ConfigFile, LineNumbersAreTheFilesOwn) {
    ConfigFile file = parse_config_text("# gateway\n\n--videohub=0.0.0.0\n/B=9600\n", "x");
    ASSERT_EQ(file.lines.size(), 2u);
    EXPECT_EQ(file.lines[0].number, 3);
    EXPECT_EQ(file.lines[1].number, 4);
}

// The file first, then the command line: what is typed has the last word.
TEST(ConfigFile, CommandLineComesAfterTheFile) {
    ConfigFile file = parse_config_text("--allow=10.0.0.0/8\n/B=9600\n", "x");
    const std::vector<std::string> command_line = {"tmrterm", "--config=x", "/B=19200"};
    // The program name stays first, the file's options go in after it and the typed ones follow,
    // so /B=19200 comes after /B=9600.
    EXPECT_EQ(effective_arguments(file, command_line),
              (std::vector<std::string>{"tmrterm", "--allow=10.0.0.0/8", "/B=9600", "--config=x", "/B=19200"}));
    // The name ends before the equals sign, and a slash option comes back in upper case.
    EXPECT_EQ(option_name("/b=9600"), "/B");
    EXPECT_EQ(option_name("--allow=10.0.0.0/8"), "--allow");
    EXPECT_EQ(option_name("--headless"), "--headless");
}

// Read like every untrusted file: a regular file, bounded, never a FIFO that would block.
TEST(ConfigFile, OnlyARegularFileOfBoundedSizeIsRead) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tmrterm-config-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string good = (dir / "good.conf").string(), large = (dir / "large.conf").string(),
                      fifo = (dir / "fifo.conf").string(), binary = (dir / "binary.conf").string();
    std::ofstream(good) << "--videohub=127.0.0.1\n";
    // One byte past the limit, the smallest size that must be refused.
    std::ofstream(large) << std::string(kMaxConfigBytes + 1, '#');
    // The explicit length is needed because the text holds a NUL: 11 bytes for the option line,
    // then the NUL and a line feed make 13.
    std::ofstream(binary) << std::string("--headless\n\0\n", 13);
    // Nothing writes to this FIFO, so a reader that opened it in blocking mode would hang the
    // test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_TRUE(read_config_file(good).ok());
    struct Refused {
        std::string path, reason;
    };
    for (const Refused& r : {Refused{large, ": larger than 64 KiB"}, Refused{fifo, ": not a regular file"},
                             Refused{dir.string(), ": not a regular file"}, Refused{binary, ": not a text file"},
                             Refused{(dir / "missing.conf").string(), ": no such file"}}) {
        SCOPED_TRACE(r.path);
        ConfigFile file = read_config_file(r.path);
        ASSERT_EQ(file.problems.size(), 1u);
        EXPECT_EQ(file.problems[0].rfind(r.path + r.reason, 0), 0u) << file.problems[0];
    }
    std::filesystem::remove_all(dir);
}

// The configuration file the package installs shows every option commented
// out; each of them, taken in, is one the program accepts.
TEST(ConfigFile, ThePackagesFileOffersOnlyOptionsTheProgramTakes) {
    const std::string path = std::string(TMR_BUILD_DATA_DIR) + "/../debian/tmrterm.conf";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::string line, active, uncommented;
    int offered = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') active += line + "\n";
        // The log's directory is the service's, not this machine's.
        if (line.rfind("#--log=", 0) == 0) continue;
        // A # directly followed by -- or / marks an offered option, and substr(1) drops the # to
        // make it active. Other comment lines are passed over.
        if (line.rfind("#--", 0) == 0 || line.rfind("#/", 0) == 0) {
            uncommented += line.substr(1) + "\n";
            ++offered;
        }
    }
    EXPECT_EQ(active, "") << "options set in the shipped file";
    // A floor on the count keeps the test from passing when no offered options are found; the
    // --log line is not counted.
    EXPECT_GE(offered, 13);
    ConfigFile file = parse_config_text(uncommented, "tmrterm.conf");
    // The message is evaluated only on failure, when there is a problem for front() to return.
    EXPECT_TRUE(file.ok()) << file.problems.front();
}
