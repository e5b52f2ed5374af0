/*
 * Builds argument vectors by hand, passes them to the command-line handlers and checks the state
 * left behind: the values in `model::settings()` for "/X=" options, the global `platform_options`
 * for "--" options, and running services for the network ones. Both stores are process-wide and an
 * option changes just what it names, so a case starts from a reset. Paths that end the process are
 * watched in two ways: "/" options run inside a `TestBackend`, whose `run` hands back the exit
 * status, while "--" refusals and help run in a forked death-test child. Network cases also have
 * to stop their services, or the next start would meet the previous one.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/network.h"
#include "app/options.h"
#include "model/frame.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "serial/port_driver.h"
#include "net/http/http_server.h"
#include "net/net_service.h"
#include "support/loopback_client.h"
#include "support/test_support.h"

namespace {

// A snapshot that can be compared field by field with an expected one. The dial string is held as
// `std::string` so that contents are compared, not pointers.
struct Settings {
    // The order of these fields matters: `current_settings` and `kDefaults` fill the struct by
    // position, and two swapped ints would still compile.
    int port, baudrate, data_bits, stopbit, run_wakeup, exit_save, fetch_system_info, run_server,
        tally_active;
    std::string dial;
};

// Copies the global settings out after a parse. The values must follow the declaration order of
// `Settings`; the dial string is read up to its terminating zero.
Settings current_settings() {
    return {model::settings().port,      model::settings().baudrate,          model::settings().data_bits,  model::settings().stopbit,      model::settings().run_wakeup,
            model::settings().exit_save, model::settings().fetch_system_info, model::settings().run_server, model::settings().tally_active, reinterpret_cast<const char*>(model::settings().dial_string)};
}

// Runs the "/" option handler and returns its exit status, or -1 if the handler came back
// normally. `args` is taken by value and `program` is a local because argv needs writable
// characters that stay alive for the whole call. No null pointer follows the last argument, so the
// handler has to go by the count.
int parse(std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string program = "tmrterm";
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    platform::TestBackend term;
    return term.run([&] { handle_cmdlarg(static_cast<int>(argv.size()), argv.data()); });
}

// Asks whether the same kind of argument list would dial, building argv as `parse` does. No
// backend is needed, since the answer is a plain return value and the settings are not consulted
// here.
bool dials(std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string program = "tmrterm";
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    return command_line_dials(static_cast<int>(argv.size()), argv.data());
}

// One row of the settings table: what is typed, and the complete settings expected afterwards, so
// a side effect on an unrelated field shows up too.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    Settings expected;
};

// The defaults: port 2 at 19200 baud, 8 data bits, 1 stop bit; recall and save on.
constexpr Settings kDefaults{2, 19200, 8, 1, 1, 1, 0, 0, 0, ""};

// Derives an expectation from a base. The base arrives by value, so `kDefaults` stays as it is;
// `change` is a plain function pointer, so the lambdas passed in cannot capture.
Settings with(Settings s, void (*change)(Settings&)) {
    change(s);
    return s;
}

}  // namespace

TEST(CommandLine, SettingsFromArguments) {
    // The numeric rows show how values are read: 38400 does not fit a signed 16-bit field and
    // appears as 38400 - 65536 = -27136, "12abc" gives 12, and an empty number gives 0 instead of
    // the default. For the dial string, 23 digits are cut to 20, and "55 5" ends at the blank as
    // "55". A later "/c=X" yields no digits and so empties the "555" stored before it.
    const std::vector<OptionCase> cases = {
        {"no arguments", {}, kDefaults},
        {"later argument wins", {"/q=n", "/Q=Y"}, kDefaults},
        {"save off", {"/Q=N"}, with(kDefaults, [](Settings& s) { s.exit_save = 0; })},
        {"unknown answer leaves default", {"/R=x"}, kDefaults},
        {"recall off, lower case", {"/r=n"}, with(kDefaults, [](Settings& s) { s.run_wakeup = 0; })},
        {"fetch and recall together", {"/F=Y", "/R=Y"}, with(kDefaults, [](Settings& s) { s.fetch_system_info = 1; })},
        {"server and tally", {"/n=y", "/t=Y"}, with(kDefaults, [](Settings& s) { s.run_server = 1; s.tally_active = 1; })},
        {"port, rate, data and stop bits", {"/P=1", "/B=9600", "/D=7", "/S=2"},
         with(kDefaults, [](Settings& s) { s.port = 1; s.baudrate = 9600; s.data_bits = 7; s.stopbit = 2; })},
        {"38400 held as a 16-bit pattern", {"/B=38400"}, with(kDefaults, [](Settings& s) { s.baudrate = -27136; })},
        {"number stops at first non-digit", {"/B=12abc"}, with(kDefaults, [](Settings& s) { s.baudrate = 12; })},
        {"empty number is 0", {"/P="}, with(kDefaults, [](Settings& s) { s.port = 0; })},
        {"signed number", {"/P=-3"}, with(kDefaults, [](Settings& s) { s.port = -3; })},
        {"dial string keeps all 14", {"/C=9,1-800.555/12"}, with(kDefaults, [](Settings& s) { s.dial = "9,1-800.555/12"; })},
        {"blank splits the dial string", {"/C=555", "1212"}, with(kDefaults, [](Settings& s) { s.dial = "555"; })},
        {"dial string cut at 20", {"/C=12345678901234567890123"},
         with(kDefaults, [](Settings& s) { s.dial = "12345678901234567890"; })},
        {"dial string stops at other character", {"/C=55 5"}, with(kDefaults, [](Settings& s) { s.dial = "55"; })},
        {"dial string stops at letter", {"/C=9W123"}, with(kDefaults, [](Settings& s) { s.dial = "9"; })},
        {"a later empty number takes the first back", {"/C=555", "/c=X"}, kDefaults},
        {"platform options ignored", {"--device=/dev/pts/3", "--demo", "plain"}, kDefaults},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset a value such as `exit_save` = 0 from "save off" would carry over into
        // the next row, whose arguments don't mention it.
        reset_system_tables();
        EXPECT_EQ(parse(c.args), -1) << "the process must not end";
        Settings got = current_settings();
        EXPECT_EQ(got.port, c.expected.port);
        EXPECT_EQ(got.baudrate, c.expected.baudrate);
        EXPECT_EQ(got.data_bits, c.expected.data_bits);
        EXPECT_EQ(got.stopbit, c.expected.stopbit);
        EXPECT_EQ(got.run_wakeup, c.expected.run_wakeup);
        EXPECT_EQ(got.exit_save, c.expected.exit_save);
        EXPECT_EQ(got.fetch_system_info, c.expected.fetch_system_info);
        EXPECT_EQ(got.run_server, c.expected.run_server);
        EXPECT_EQ(got.tally_active, c.expected.tally_active);
        EXPECT_EQ(got.dial, c.expected.dial);
        // The dialling question has to agree with the string actually stored. "/C=555" followed by
        // "/c=X" therefore answers no, although a number was given at first.
        EXPECT_EQ(dials(c.args), !c.expected.dial.empty()) << "the demo's modem goes with a number";
        // No row carries an option for parity, so it keeps its default throughout.
        EXPECT_EQ(model::settings().parity, 'N');
    }
}

TEST(CommandLine, UnknownLetterShowsHelpAndEndsWithStatusOne) {
    const std::string expected_help =
        "\n"
        "TAMRIN SYSTEM CONTROL SOFTWARE V3.26 - Command line options\n"
        "\n"
        "\t/?        This message\n"
        "\t/R=X      Y or N to recall or not recall last exit config\n"
        "\t/Q=X      Y or N to save or not save current config on exit\n"
        "\t/F=X      Y or N to fetch current system config on startup\n"
        "\t/N=X      Y or N to Load or not the Network Server module\n"
        "\t/B=XXXX   Set baud rate to XXXX\n"
        "\t/P=X      Set port to port number X\n"
        "\t              port's 1 -> 4 supported\n"
        "\t/C=X      Phone number to call (No Spaces Allowed)\n"
        "\t              i.e, 9,18185551212 (comma = 2 sec pause)\n"
        "\t/T=X      Y or N to log Xpoint activity to a Tally.dat file\n"
        "\n"
        "Defaults for the above are:\n"
        "19200 baud, Port 2 - Do NOT start the Network Server Module\n"
        "Do NOT write xpoint changes to the Tally.dat file \n"
        "DO Save the current config at exit \n"
        "DO load last config at startup\n"
        "Do NOT fetch current system configuration at startup.\n"
        "\n"
        "Tamrin System Control Software Exiting...\n";
    // Four ways to reach the help: an unknown letter, the documented "/?", a slash with no letter
    // at all, and an unknown letter with a value, which does not change the outcome.
    for (const char* arg : {"/X", "/?", "/", "/x=1"}) {
        SCOPED_TRACE(arg);
        reset_system_tables();
        // Capture starts before the parse because the help is written while the handler runs,
        // before its exit status comes back.
        testing::internal::CaptureStdout();
        // A valid option goes first, to show that having accepted one neither suppresses the help
        // nor adds a line to it.
        int status = parse({"/T=Y", arg});
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, expected_help);
    }
}

// Parsing ends at the first unknown letter. The port is 2 by default, so finding 4 would mean
// "/P=4" had still been applied.
TEST(CommandLine, ArgumentsAfterAnUnknownLetterAreNotTaken) {
    reset_system_tables();
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse({"/Z", "/P=4"}), 1);
    // The text is dropped on purpose, but the call is needed: it ends the capture and gives
    // standard output back, and googletest allows one stdout capture at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(model::settings().port, 2);
}

// The printer value is kept as typed, with blanks and the "file:" prefix left in. A "/" option
// beside it has no effect, and the later of two values wins.
TEST(PlatformOptions, PrinterAndItsHelp) {
    struct Case {
        std::vector<std::string> args;
        std::string printer;
    } cases[] = {
        {{}, ""},
        {{"--printer=lpr -P office"}, "lpr -P office"},
        {{"--printer=file:report.txt", "/P=1"}, "file:report.txt"},
        {{"--printer=a", "--printer=b"}, "b"},
    };
    for (const Case& c : cases) {
        // Starts from an empty printer, so a value seen below comes from this row's arguments.
        platform_options = {};
        std::vector<char*> argv{const_cast<char*>("tmrterm")};
        // The rows are const while argv needs writable characters, hence the copy. It must outlive
        // the call, because argv points into it.
        std::vector<std::string> args = c.args;
        for (std::string& a : args) argv.push_back(a.data());
        handle_platform_options(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(platform_options.printer, c.printer);
    }
    const std::string help = platform_options_help();
    EXPECT_NE(help.find("--printer=COMMAND"), std::string::npos);
    EXPECT_NE(help.find("--printer=file:PATH"), std::string::npos);
}

// "--" options are the platform's: an unknown one (a typo) or one without
// its value ends the program at once with status 2, before anything is drawn.
TEST(PlatformOptions, UnknownOrIncompleteOptionIsRefusedWithStatusTwo) {
    // `message` is a regular expression for the start of the error output, so literal parentheses
    // in it are escaped.
    struct Refusal {
        std::vector<std::string> args;
        const char* message;
    };
    // The rows cover misspelling, wrong case, a missing or empty value, and numbers just outside
    // their range: -1 and 3601 for 0 to 3600, 0 and 33 for 1 to 32. "4s" and "8x" show that
    // trailing characters are refused here, whereas "/B=12abc" is accepted as 12. Where a message
    // ends in a newline, the row also pins down where the text stops.
    const Refusal refusals[] = {
        {{"--devcie=/dev/ttyUSB0"}, "tmrterm: unknown option --devcie=/dev/ttyUSB0; see tmrterm --help"},
        {{"/P=1", "--demo", "--Demo"}, "tmrterm: unknown option --Demo; see tmrterm --help"},
        {{"--device"}, "tmrterm: --device needs a value \\(--device=...\\); see tmrterm --help"},
        {{"--device="}, "tmrterm: --device needs a value"},
        {{"--"}, "tmrterm: unknown option --; see"},
        {{"--demo", "--demo-takes=often"}, "tmrterm: --demo-takes= takes a number of seconds from 0 to 3600\n"},
        {{"--demo-takes=-1"}, "tmrterm: --demo-takes= takes a number"},
        {{"--demo-takes=3601"}, "tmrterm: --demo-takes= takes a number"},
        {{"--demo-takes=4s"}, "tmrterm: --demo-takes= takes a number"},
        {{"--import-csv=a.csv", "--into=a.alf", "--side=both"}, "tmrterm: --side= takes input or output\n"},
        {{"--max-per-address=0"}, "tmrterm: --max-per-address= takes a number of clients from 1 to 32\n"},
        {{"--max-per-address=33"}, "tmrterm: --max-per-address= takes a number"},
        {{"--max-per-address=8x"}, "tmrterm: --max-per-address= takes a number"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.args.back());
        std::vector<std::string> args = r.args;
        std::vector<char*> argv;
        std::string program = "tmrterm";
        argv.push_back(program.data());
        for (std::string& a : args) argv.push_back(a.data());
        // The handler runs in a forked child, so `platform_options` in this process is not touched
        // and needs no reset. The "^" makes the match start at the first character of standard
        // error; output ahead of the message fails the row.
        EXPECT_EXIT(handle_platform_options(static_cast<int>(argv.size()), argv.data()), testing::ExitedWithCode(2),
                    std::string("^") + r.message);
    }
}

// Arguments that don't begin with "--" are passed over, even "-x" with its single dash, and they
// don't stop the options behind them from being read.
TEST(PlatformOptions, KnownOptionsAreTakenAndOthersLeftAlone) {
    platform_options = {};
    std::vector<std::string> args = {"tmrterm", "/P=1", "--device=tcp:frame:4001", "-x", "plain", "--demo"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    handle_platform_options(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(platform_options.device, "tcp:frame:4001");
    EXPECT_TRUE(platform_options.demo);
    EXPECT_EQ(platform_options.demo_takes_seconds, 4) << "the demo frame's own takes, by default";
    platform_options = {};
    // Both ends of the accepted range, 0 and 3600, are valid. No reset is needed between rounds
    // because each one sets the value anew.
    for (const char* seconds : {"0", "1", "3600"}) {
        std::string arg = std::string("--demo-takes=") + seconds;
        std::vector<char*> with_takes{const_cast<char*>("tmrterm"), const_cast<char*>("--demo"), arg.data()};
        handle_platform_options(static_cast<int>(with_takes.size()), with_takes.data());
        EXPECT_EQ(platform_options.demo_takes_seconds, std::atoi(seconds));
    }
    // Leaves the global at its defaults for whichever test runs next in this process.
    platform_options = {};
}

// Without a palette option the standard palette is chosen; otherwise the last one given decides,
// even with a "/" option in between.
TEST(PlatformOptions, PaletteChoice) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        platform::Palette expected;
    };
    const Case cases[] = {
        {"none given", {"--demo"}, platform::Palette::standard},
        {"terminal's own", {"--palette=terminal"}, platform::Palette::terminal},
        {"VGA forced", {"--palette=vga"}, platform::Palette::vga},
        {"readable", {"--palette=readable"}, platform::Palette::readable},
        {"later one wins", {"--palette=vga", "/R=N", "--palette=terminal"}, platform::Palette::terminal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform_options = {};
        std::vector<std::string> args = c.args;
        std::vector<char*> argv{const_cast<char*>("tmrterm")};
        for (std::string& a : args) argv.push_back(a.data());
        handle_platform_options(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(platform_options.palette, c.expected);
    }
    platform_options = {};
}

// Palette names are matched by exact case, so "VGA" is refused although "vga" is valid. An empty
// name is refused as well.
TEST(PlatformOptions, UnknownPaletteIsRefusedWithStatusTwo) {
    for (const char* arg : {"--palette=", "--palette=VGA", "--palette=rainbow"}) {
        SCOPED_TRACE(arg);
        std::string copy = arg;
        char* argv[] = {const_cast<char*>("tmrterm"), copy.data()};
        EXPECT_EXIT(handle_platform_options(2, argv), testing::ExitedWithCode(2), "--palette= takes terminal, vga or readable");
    }
}

// Asking for help ends with status 0, unlike a refusal's 2. The redirection happens in the death
// test's child, so this process keeps its own standard output.
TEST(PlatformOptions, HelpListsBothPalettes) {
    char* argv[] = {const_cast<char*>("tmrterm"), const_cast<char*>("--help")};
    // The help goes to standard output; the check reads standard error.
    EXPECT_EXIT(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            handle_platform_options(2, argv);
        },
        testing::ExitedWithCode(0), "--palette=terminal .*terminal's own 16 colours(.|\n)*--palette=vga .*VGA colours");
}

// The pattern also fixes the order, with the raw TCP form ahead of the RFC 2217 one, and "raw
// bytes" must end its line.
TEST(PlatformOptions, HelpListsBothKindsOfDeviceServer) {
    char* argv[] = {const_cast<char*>("tmrterm"), const_cast<char*>("--help")};
    EXPECT_EXIT(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            handle_platform_options(2, argv);
        },
        testing::ExitedWithCode(0), "--device=tcp:HOST:PORT .*raw bytes\n.*--device=rfc2217://HOST:PORT\n.*speed and");
}

// A port nothing listens on now, as the option's text.
std::string free_port() { return std::to_string(free_loopback_port()); }

// The network options start their services before the screen is touched;
// what cannot be served is refused with the reason.
TEST(NetworkOptions, ServicesStartOrAreRefusedWithTheReason) {
    // `videohub` is a `std::string` because some rows append a port found at run time.
    struct Case {
        std::string videohub;
        const char* allow;
        const char* reason;  // empty: it starts
    };
    // Ports 99999 and 0 lie outside 1 to 65535, and a /40 prefix is longer than the 32 bits of an
    // IPv4 address. An empty address is no failure: the start succeeds with nothing to serve. The
    // name under ".invalid" is reserved never to resolve, and its message shows port 9990 being
    // filled in when none was given.
    const Case cases[] = {
        {"127.0.0.1:" + free_port(), "", ""},
        {"127.0.0.1:" + free_port(), "127.0.0.0/8,::1", ""},
        {"127.0.0.1:99999", "", "--videohub=127.0.0.1:99999: the port must be"},
        {"127.0.0.1:0", "", "--videohub=127.0.0.1:0: the port must be"},
        {"", "", ""},
        {"127.0.0.1:" + free_port(), "127.0.0.0/40", "--allow=127.0.0.0/40: "},
        {"no-such-host.invalid", "", "cannot serve the Videohub protocol at no-such-host.invalid:9990"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.videohub + " " + c.allow);
        PlatformOptions options;
        options.serve["--videohub"] = c.videohub;
        options.allow = c.allow;
        std::string error;
        bool started = start_network_services(options, error);
        EXPECT_EQ(started, std::string(c.reason).empty()) << error;
        // `rfind(reason, 0) == 0` means "starts with". For a row that should start the reason is
        // empty, so this holds whatever the text is.
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
        // Success and running are separate things: the row with the empty address starts
        // successfully, yet no service runs.
        EXPECT_EQ(net::services_running(), started && !c.videohub.empty());
        // Services belong to the process, not to `options`, so they are stopped before the next
        // row checks whether one is running.
        net::stop_services();
    }
    // A port another program holds.
    PlatformOptions first;
    first.serve["--videohub"] = "127.0.0.1:" + free_port();
    std::string error;
    // An assertion rather than an expectation, because `at(0)` below needs a running service to
    // look at.
    ASSERT_TRUE(start_network_services(first, error));
    PlatformOptions second;
    // Takes the port from the running service's own view, so the second start aims at exactly the
    // port already held.
    second.serve["--videohub"] = "127.0.0.1:" + std::to_string(net::service_views().at(0).port);
    EXPECT_FALSE(start_network_services(second, error));
    EXPECT_NE(error.find("Address already in use"), std::string::npos) << error;
    net::stop_services();
}

// Permission to take from the page is refused when no HTTP address is set, instead of being
// ignored, and the refusal leaves no HTTP server running.
TEST(NetworkOptions, TakesFromThePageNeedTheHttpServiceThatServesIt) {
    PlatformOptions options;
    options.web_takes = true;
    std::string error;
    EXPECT_FALSE(start_network_services(options, error));
    EXPECT_EQ(error.rfind("--web-takes goes with --http=", 0), 0u) << error;
    EXPECT_FALSE(http::running());
}

TEST(NetworkOptions, TakenFromTheCommandLine) {
    platform_options = {};
    // The IPv6 address stands in brackets to keep its colons apart from the one before the port.
    // The whole text is stored unsplit.
    char* argv[] = {const_cast<char*>("tmrterm"), const_cast<char*>("--videohub=[::1]:9991"),
                    const_cast<char*>("--allow=10.0.0.0/8"), const_cast<char*>("--max-per-address=3")};
    handle_platform_options(4, argv);
    EXPECT_EQ(platform_options.serve["--videohub"], "[::1]:9991");
    EXPECT_EQ(platform_options.allow, "10.0.0.0/8");
    EXPECT_EQ(platform_options.max_per_address, 3);
    platform_options = {};
}

// The take queue's pace: the line's bits per byte (start, data, parity, stop)
// over a take frame's seven bytes.
TEST(NetworkOptions, TakesASecondFollowTheLinesFormat) {
    struct Case {
        LineFormat format;
        double takes_per_second;
    };
    // 8N1 sends 1 + 8 + 0 + 1 = 10 bits a byte, so 19200 / 10 / 7 is about 274. 7E2 makes 1 + 7 +
    // 1 + 2 = 11 bits, about 125 takes a second at 9600. 8O1 also makes 11, about 499 at 38400.
    // Even and odd parity cost the same one bit.
    const Case cases[] = {
        {{19200, 8, 1, 'N'}, 19200.0 / 10 / 7},  // about 274
        {{9600, 7, 2, 'E'}, 9600.0 / 11 / 7},
        {{38400, 8, 1, 'O'}, 38400.0 / 11 / 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.rate);
        EXPECT_DOUBLE_EQ(line_take_rate(c.format), c.takes_per_second);
    }
}
