/*
 * Reads the command line with two parsers that walk the same arguments and skip each other's.
 * Those beginning with / go straight into the model's settings, while those beginning with -- fill
 * a PlatformOptions and are refused with a message when they are not understood. Each has a piece
 * that handles a single argument and reports a problem as text instead of exiting:
 * classic_option_problem, which stores nothing, and take_platform_option, which stores as it goes.
 * The CSV options turn the run into a file tool that ends the process once the whole line is read.
 */
#include "app/options.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "alphas/alpha_csv.h"
#include "app/link_log.h"
#include "model/frame.h"
#include "model/settings.h"
#include "net/addresses.h"
#include "net/http/http_server.h"
#include "net/protocols.h"
#include "platform/platform.h"
#include "platform/screen.h"

// The title of the help text below spells the version out again, so the two must be changed
// together.
const char* const kVersion = "3.26";

// The defaults listed here are fixed text, not read from the settings; a default changed elsewhere
// must be changed here as well.
const char* const kCommandLineHelp =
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

// The help text, written to standard output.
static void print_command_line_help() {
    std::fputs(kCommandLineHelp, stdout);
    std::fflush(stdout);
}

namespace {

// A decimal integer with an optional sign, stopping at the first non-digit,
// kept as its low 16 bits (so 38400 is held as -27136).
std::int16_t decimal_value(const char* text) {
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Unsigned, so a long run of digits wraps instead of overflowing a signed type, and the low 16
    // bits still come out right. Text without digits gives 0.
    std::uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<std::uint32_t>(*p - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

// Other answers leave the setting as it was; an option without a value passes the terminating zero
// and so changes nothing.
void set_yes_no(std::int16_t& setting, char answer) {
    if (answer == 'N' || answer == 'n') setting = 0;
    else if (answer == 'Y' || answer == 'y') setting = 1;
}

// Digits, comma, "-", "." and "/": the characters a dial string may hold.
int dial_string_length(const char* value) {
    // The accepted characters are one unbroken range in ASCII, from ',' to '9'. The terminating
    // zero lies below it and ends the loop, and the size is tested before the character is read.
    // "9,1818x5" gives 6.
    int n = 0;
    while (n < kDialStringSize && value[n] >= ',' && value[n] <= '9') ++n;
    return n;
}

void copy_dial_string(const char* value) {
    // The whole field is zeroed first, so a shorter number keeps no tail of a longer one. A value
    // with no acceptable first character leaves the field empty.
    std::memset(model::settings().dial_string, 0, sizeof model::settings().dial_string);
    std::memcpy(model::settings().dial_string, value, static_cast<std::size_t>(dial_string_length(value)));
}

// The value of an option argument ("/X=value"); a short argument has none.
const char* option_value(const char* arg) { return (arg[1] && arg[2]) ? arg + 3 : ""; }

[[noreturn]] void show_help_and_exit() {
    con::clear();
    // These escape codes are sent only to a terminal, so help redirected to a file does not begin
    // with them.
    if (::isatty(STDOUT_FILENO)) std::fputs("\033[H\033[2J", stdout);  // the terminal's screen too
    print_command_line_help();
    platform::exit_process(1);
}

}  // namespace

// Stores values without checking their range; classic_option_problem is the strict judge of the
// same options. Arguments are taken left to right, so the last of a repeated option wins.
void handle_cmdlarg(int argc, char** argv) {
    for (int n = 1; n < argc; ++n) {
        const char* arg = argv[n];
        if (arg[0] != '/') continue;  // the platform's "--" options and anything else
        // toupper is undefined for a negative char, hence the cast to unsigned char first.
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
        const char* value = option_value(arg);
        switch (letter) {
            case 'B': model::settings().baudrate = decimal_value(value); break;
            case 'D': model::settings().data_bits = decimal_value(value); break;
            case 'P': model::settings().port = decimal_value(value); break;
            case 'S': model::settings().stopbit = decimal_value(value); break;
            case 'F': set_yes_no(model::settings().fetch_system_info, value[0]); break;
            case 'N': set_yes_no(model::settings().run_server, value[0]); break;
            case 'Q': set_yes_no(model::settings().exit_save, value[0]); break;
            case 'R': set_yes_no(model::settings().run_wakeup, value[0]); break;
            case 'T': set_yes_no(model::settings().tally_active, value[0]); break;
            case 'C': copy_dial_string(value); break;
            // "/?" has no case of its own: it arrives here like an unknown letter or a bare "/",
            // and the program ends with status 1.
            default: show_help_and_exit();
        }
    }
}

// Returns "" for an acceptable argument, otherwise a sentence for the user. It is stricter than
// handle_cmdlarg, which ignores a wrong Y/N answer and cuts a dial string at the first bad
// character. A letter added to that switch must be added to the list here too.
std::string classic_option_problem(std::string_view arg) {
    if (arg.size() < 2 || arg[0] != '/') return "not an option (options begin with / or --)";
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
    const std::string name = std::string("/") + letter + "=";
    if (std::string_view("BDPSFNQRTC").find(letter) == std::string_view::npos) return "unknown option " + std::string(arg);
    // "/B", "/B:9600" and "/B=" all stop here, so the tests below can count on a value of at least
    // one character.
    if (arg.size() < 3 || arg[2] != '=' || arg.size() == 3) return name + " needs a value (" + name + "...)";
    const std::string_view value = arg.substr(3);
    // Only digits pass, so signs and spaces are refused, and the limit of six characters keeps
    // strtol far from overflow. The copy into a string supplies the terminating zero that a
    // string_view does not promise.
    auto number_between = [&](long low, long high) {
        if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string_view::npos) return false;
        const long n = std::strtol(std::string(value).c_str(), nullptr, 10);
        return n >= low && n <= high;
    };
    switch (letter) {
        case 'B':
            // With both bounds the same, the range test becomes a test for equality with one
            // listed speed.
            for (long rate : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
                if (number_between(rate, rate)) return "";
            return "/B= takes a line speed: 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200";
        case 'D': return number_between(5, 8) ? "" : "/D= takes 5 to 8 data bits";
        case 'S': return number_between(1, 2) ? "" : "/S= takes 1 or 2 stop bits";
        case 'P': return number_between(1, 4) ? "" : "/P= takes a port from 1 to 4";
        case 'C':
            // The scan must reach the end of the value: for "9,1818x5" it stops at 6 of 8
            // characters, and a number longer than the field stops at the field's size, so both
            // are refused.
            return dial_string_length(std::string(value).c_str()) == static_cast<int>(value.size())
                       ? ""
                       : "/C= takes a number to dial: digits, commas, -, . and /, at most " +
                             std::to_string(kDialStringSize);
        default:
            return value.size() == 1 && std::string_view("YyNn").find(value[0]) != std::string_view::npos
                       ? ""
                       : name + " takes Y or N";
    }
}

// Tells whether the arguments ask for a call, without touching the settings. Each /C replaces the
// answer of the one before, as the stored number is replaced in handle_cmdlarg: "/C=5551212 /C="
// does not dial.
bool command_line_dials(int argc, char** argv) {
    bool dials = false;
    for (int n = 1; n < argc; ++n) {
        const char* arg = argv[n];
        if (arg[0] == '/' && (arg[1] == 'C' || arg[1] == 'c')) dials = dial_string_length(option_value(arg)) > 0;
    }
    return dials;
}

// Filled by handle_platform_options. take_platform_option writes to whichever structure it is
// handed, so options can also be read into another one without disturbing this.
PlatformOptions platform_options;

namespace {

// The help is kept in two halves because platform_options_help puts the protocols' lines between
// them, taken from the protocol table; a new row there brings its own help.
const char* const kOptionsBeforeProtocols =
    "\nPlatform options:\n"
    "\t--device=PATH            serial device of the chosen port (default /dev/ttyS<port-1>)\n"
    "\t--device=tcp:HOST:PORT   a serial device server passing raw bytes\n"
    "\t--device=rfc2217://HOST:PORT\n"
    "\t                         a serial device server that sets the line's speed and\n"
    "\t                         format as /B=, /D= and /S= say (RFC 2217)\n"
    "\t--demo                   run against the built-in simulated controller; another panel\n"
    "\t                         of its frame makes a random take every 4 seconds\n"
    "\t--demo-takes=SECONDS     with --demo: a random take every SECONDS (1 to 3600), 0 for none\n"
    "\t--palette=terminal       the terminal's own 16 colours instead of the VGA colours\n"
    "\t--palette=vga            the VGA colours even where TERM announces fewer than 256\n"
    "\t--bell=off               no bell when the link to the controller goes down\n"
    "\t--palette=readable       as vga, with each text colour made lighter or darker until\n"
    "\t                         every pair on the screens reads at a contrast of 4.5:1\n"
    "\t--printer=COMMAND        print the label report through COMMAND (default lpr),\n"
    "\t                         run without a shell, the report on its standard input\n"
    "\t--printer=file:PATH      append the label report to the file PATH instead\n"
    "\t--export-csv=ALPHAFILE   write the labels, links and notes of an alpha file as CSV\n"
    "\t                         on standard output, and end\n"
    "\t--import-csv=CSVFILE --into=ALPHAFILE\n"
    "\t                         check every row of CSVFILE, then write its channels into\n"
    "\t                         ALPHAFILE (the others kept, or the default labels for a\n"
    "\t                         new file); nothing is written if a row is bad. Exit 0\n"
    "\t                         done, 1 invalid CSV, 2 a file could not be read or written\n"
    "\t--side=input|output      with --import-csv: the side a new ALPHAFILE is for, whose\n"
    "\t                         default labels fill the channels the CSV leaves out\n"
    "\t                         (default input)\n"
    "\t--log=FILE               append the link's events to FILE (YES/NO, device lost, dropped frames,\n"
    "\t                         network clients connecting, leaving and refused)\n";

const char* const kOptionsAfterProtocols =
    "\t--allow=CIDR[,CIDR...]   let in network clients from these networks only\n"
    "\t--max-per-address=N      let one client address hold at most N of the 32 network\n"
    "\t                         places (1 to 32, default 8)\n"
    "\t--http=ADDRESS[:PORT]    serve HTTP there (port 8080 by default): /metrics for\n"
    "\t                         Prometheus, /healthz and /readyz for monitoring, and the\n"
    "\t                         routing page at / with its JSON API (read-only)\n"
    "\t--web-takes              with --http: the routing page and POST /api/take may make\n"
    "\t                         takes, checked as every network take is\n"
    "\t--http-name=NAME[,...]   with --http: other names the routing page is reached by\n"
    "\t                         (its addresses, this host's name and localhost always work)\n"
    "\t--headless               run without a terminal, as a service: the line, the files,\n"
    "\t                         the log and the network services, no screens; SIGTERM or\n"
    "\t                         SIGINT ends it (state saved), SIGHUP reads the configuration\n"
    "\t                         again and reopens the log\n"
    "\t--config=FILE            read options from FILE first, one a line as on the command\n"
    "\t                         line (# begins a comment); the command line overrides it\n"
    "\t--help                   show this text\n"
    "\t--version                show the version\n"
    "\nThe manual page tells more: man tmrterm\n";

// A typo must not start the program on the wrong line: refused before the screen is touched.
[[noreturn]] void refuse_option(const OptionProblem& problem) {
    // Goes to standard error with status 2, which sets a refused option apart from --help and
    // --version, which end with 0.
    std::fprintf(stderr, "tmrterm: %s%s\n", problem.text.c_str(), problem.point_to_help ? "; see tmrterm --help" : "");
    std::exit(2);
}

// Takes the value of "--name=VALUE"; false when arg is another option. A
// missing value is the problem.
bool option_value(std::string_view arg, std::string_view name, std::string& value, OptionProblem& problem) {
    // A matching beginning is not enough: "--http-name=x" also starts with "--http", but the rest,
    // "-name=x", does not begin with '=', so it is left for its own branch. A missing value
    // returns true with the problem set, which ends the search instead of letting the argument
    // fall through to "unknown option".
    if (arg.rfind(name, 0) != 0) return false;
    std::string_view rest = arg.substr(name.size());
    if (rest.empty() || rest == "=") {
        problem = {std::string(name) + " needs a value (" + std::string(name) + "=...)", true};
        return true;
    }
    if (rest.front() != '=') return false;
    value = std::string(rest.substr(1));
    return true;
}

// A service's address is checked as the option is read, so a configuration
// file's bad line is named by its number.
std::string listen_address_problem(std::string_view option, const std::string& value, std::uint16_t port) {
    // The parsed address is dropped, since only the verdict matters here; start_network_services
    // parses the text again when it listens.
    net::ListenAddress address;
    std::string error;
    if (net::parse_listen_address(value, port, address, error)) return "";
    return std::string(option) + "=" + value + ": " + error;
}

}  // namespace

std::string platform_options_help() {
    std::string text = kOptionsBeforeProtocols;
    for (const net::Protocol& protocol : net::protocols()) text += net::protocol_help(protocol);
    return text + kOptionsAfterProtocols;
}

namespace {

// The option of a network protocol, "--videohub=ADDRESS[:PORT]": its row, and the value.
const net::Protocol* protocol_option(std::string_view arg, std::string& value, OptionProblem& problem) {
    // A row is returned even when its value is missing, so the caller has to look at the problem
    // before it judges the value.
    for (const net::Protocol& protocol : net::protocols())
        if (option_value(arg, protocol.option, value, problem)) return &protocol;
    return nullptr;
}

}  // namespace

// Takes one argument and returns a problem with empty text when it was accepted. Some branches
// store their value even when they report a problem, so after a refusal the options should not be
// used. A repeated option replaces the earlier value.
OptionProblem take_platform_option(std::string_view arg, PlatformOptions& options) {
    OptionProblem problem;
    std::string value;
    // Clearing before each attempt means a branch entered without a value sees an empty string.
    auto taken = [&](std::string_view name) {
        value.clear();
        return option_value(arg, name, value, problem);
    };
    if (taken("--device")) {
        options.device = value;
    } else if (arg == "--demo") {
        options.demo = true;
    } else if (taken("--demo-takes")) {
        char* end = nullptr;
        // The end pointer catches trailing characters: "5s" stops at the "s" and is refused. A
        // number too large for long comes back as the largest long, or the smallest if negative,
        // and fails the range test. Zero is allowed and asks for no random takes.
        const long seconds = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || seconds < 0 || seconds > 3600)
            return {"--demo-takes= takes a number of seconds from 0 to 3600", false};
        options.demo_takes_seconds = static_cast<int>(seconds);
    } else if (arg == "--palette" || arg.rfind("--palette=", 0) == 0) {
        // "--palette=" is 10 characters long, but a bare "--palette" has 9, and substr would throw
        // if told to start past the end. The smaller of the two gives an empty choice instead,
        // which the last branch refuses.
        std::string_view choice = arg.substr(std::min<std::size_t>(arg.size(), 10));
        if (choice == "terminal") options.palette = platform::Palette::terminal;
        else if (choice == "vga") options.palette = platform::Palette::vga;
        else if (choice == "readable") options.palette = platform::Palette::readable;
        else return {"--palette= takes terminal, vga or readable", false};
    } else if (taken("--bell")) {
        // Judged only when a value was given; otherwise this message would replace the more useful
        // one that the value is missing. Several branches below do the same.
        if (problem.text.empty() && value != "on" && value != "off") return {"--bell= takes on or off", false};
        options.bell = value == "on";
    } else if (taken("--printer")) {
        options.printer = value;
    } else if (taken("--export-csv")) {
        options.export_csv = value;
    } else if (taken("--import-csv")) {
        options.import_csv = value;
    } else if (taken("--into")) {
        options.into = value;
    } else if (taken("--side")) {
        if (problem.text.empty() && value != "input" && value != "output") return {"--side= takes input or output", false};
        options.side = value;
    } else if (const net::Protocol* protocol = protocol_option(arg, value, problem)) {
        // Checked with the protocol's own default port, as it will be when the service starts. The
        // text is kept under the option's name, which is where start_network_services looks it up.
        if (problem.text.empty()) problem.text = listen_address_problem(protocol->option, value, protocol->default_port);
        options.serve[protocol->option] = value;
    } else if (taken("--allow")) {
        // This list serves only to check the text, which is what gets stored; the list in force is
        // built from it later.
        net::AllowList allow;
        if (std::string error; problem.text.empty() && !allow.parse(value, error)) problem.text = "--allow=" + value + ": " + error;
        options.allow = value;
    } else if (taken("--max-per-address")) {
        char* end = nullptr;
        // Without a value strtol gives 0, and the test below is skipped so that the missing-value
        // message stands; the 0 stored then comes with a problem.
        const long clients = std::strtol(value.c_str(), &end, 10);
        if (problem.text.empty() && (value.empty() || *end != '\0' || clients < 1 || clients > 32))
            return {"--max-per-address= takes a number of clients from 1 to 32", false};
        options.max_per_address = static_cast<int>(clients);
    } else if (taken("--http")) {
        if (problem.text.empty()) problem.text = listen_address_problem("--http", value, http::kDefaultPort);
        options.http = value;
    } else if (taken("--log")) {
        // An empty refusal means the log can be appended to. Asking while the option is read
        // reports a bad path at once, with the reason.
        if (std::string refusal; problem.text.empty() && !(refusal = link_log_refusal(value)).empty())
            return {"cannot append to the log " + value + ": " + refusal, false};
        options.log_file = value;
    } else if (taken("--http-name")) {
        if (problem.text.empty() && (value.empty() || value.find_first_of(" /[]@") != std::string::npos))
            return {"--http-name= takes host names separated by commas", false};
        options.http_names = value;
    } else if (arg == "--web-takes") {
        options.web_takes = true;
    } else if (arg == "--headless") {
        options.headless = true;
    } else if (taken("--config")) {
        options.config_file = value;
    } else {
        return {"unknown option " + std::string(arg), true};
    }
    return problem;
}

// Works strictly left to right, and --help and --version act as soon as they are reached: "--help
// --bogus" prints the help and ends with 0, while "--bogus --help" is refused with 2.
void handle_platform_options(int argc, char** argv) {
    for (int n = 1; n < argc; ++n) {
        std::string_view arg = argv[n];
        if (arg.rfind("--", 0) != 0) continue;  // the classic parser's, or ignored
        if (arg == "--help") {
            print_command_line_help();
            std::fputs(platform_options_help().c_str(), stdout);
            std::fflush(stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("tmrterm %s\n", kVersion);
            std::fflush(stdout);
            std::exit(0);
        }
        if (OptionProblem problem = take_platform_option(arg, platform_options); !problem.text.empty())
            refuse_option(problem);
    }
    // Waits until all arguments are read, so that the CSV options may come in any order. The
    // tool's result becomes the exit status and the program goes no further.
    if (csv_tool_requested(platform_options)) std::exit(run_csv_tool(platform_options));
}

// --into= or --side= alone is enough, so that an incomplete request gets run_csv_tool's
// explanation instead of an ordinary start of the program.
bool csv_tool_requested(const PlatformOptions& o) {
    return !o.export_csv.empty() || !o.import_csv.empty() || !o.into.empty() || !o.side.empty();
}

int run_csv_tool(const PlatformOptions& o) {
    // --into= alone counts as importing, so --export-csv= combined with it is refused as a mixture
    // of the two.
    const bool exporting = !o.export_csv.empty(), importing = !o.import_csv.empty() || !o.into.empty();
    if (exporting && importing) {
        std::fputs("tmrterm: --export-csv and --import-csv cannot be used together\n", stderr);
        return 2;
    }
    if (exporting && !o.side.empty()) {
        std::fputs("tmrterm: --side= goes with --import-csv, for a new alpha file\n", stderr);
        return 2;
    }
    if (exporting) return export_alpha_csv(o.export_csv, stdout, stderr);
    // Also reached with --side= alone, since neither of the import's two files has then been
    // named.
    if (o.import_csv.empty() || o.into.empty()) {
        std::fputs("tmrterm: --import-csv=CSVFILE needs --into=ALPHAFILE, the alpha file to write\n", stderr);
        return 2;
    }
    // Without --side= the new file is taken to be for inputs. Values other than "input" and
    // "output" were already refused when the option was read.
    return import_alpha_csv(o.import_csv, o.into, stdout, stderr,
                            o.side == "output" ? AlphaFileSide::output : AlphaFileSide::input);
}
