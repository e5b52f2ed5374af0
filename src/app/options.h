// The command line: classic "/X=value" options and the platform's "--" options.
#pragma once

#include <string>
#include <string_view>

// Parses the classic options into the settings; an unknown letter (or "/?")
// shows the help text and ends the process with status 1.
void handle_cmdlarg(int argc, char** argv);
// True when the command line gives a number to dial (/C= with at least one
// character a number may hold), as handle_cmdlarg would take it.
bool command_line_dials(int argc, char** argv);

extern const char* const kCommandLineHelp;
// The program's version: "3.26".
extern const char* const kVersion;

// What is wrong with a classic option written in a configuration file, where
// it is held to what the line and the settings can take ("/B= takes a line
// speed..."); empty when it is sound. The command line itself keeps its
// classic, lenient reading.
std::string classic_option_problem(std::string_view arg);

#include <functional>
#include <map>

#include "app/demo.h"
#include "platform/palette.h"

// The platform's own options, all beginning with "--".
struct PlatformOptions {
    std::string device;  // --device=PATH, tcp:HOST:PORT or rfc2217://HOST:PORT: the chosen port's device
    bool demo = false;   // --demo: run against the built-in simulated controller
    int demo_takes_seconds = kDemoTakesSeconds;  // --demo-takes=SECONDS: the demo frame's own takes; 0 for none
    std::string log_file;  // --log=FILE: append the link's events to FILE
    platform::Palette palette = platform::Palette::standard;  // --palette=terminal or --palette=vga
    std::string printer;  // --printer=COMMAND or --printer=file:PATH; empty: lpr
    bool bell = true;     // --bell=off: no bell when the link goes down
    // The CSV tools, run instead of the terminal: --export-csv=ALPHAFILE,
    // or --import-csv=CSVFILE with --into=ALPHAFILE.
    std::string export_csv, import_csv, into;
    std::string side;  // --side=input or --side=output: the default labels of a new alpha file
    // Where to serve each network protocol asked for, by its option
    // ("--videohub" -> "0.0.0.0:9990"), as the table of protocols names them.
    std::map<std::string, std::string, std::less<>> serve;
    std::string allow;     // --allow=CIDR[,CIDR...]: the network clients let in
    int max_per_address = 0;  // --max-per-address=N: the places one client address may hold; 0: the service's default
    std::string http;      // --http=ADDRESS[:PORT]: serve metrics and health over HTTP there
    bool web_takes = false;  // --web-takes: the routing page at / may make takes
    std::string http_names;  // --http-name=NAME[,NAME...]: names the page may be reached by
    bool headless = false;    // --headless: no terminal, no screens (a service)
    std::string config_file;  // --config=FILE: options read from FILE before the command line
};
extern PlatformOptions platform_options;
// The program's version, as --version shows it.
extern const char* const kVersion;
// What is wrong with an option ("--bell= takes on or off"); empty text when
// nothing is. point_to_help adds "see tmrterm --help" where the option
// itself is not known.
struct OptionProblem {
    std::string text;
    bool point_to_help = false;
};
// Takes one "--" option (not --help or --version) into options.
OptionProblem take_platform_option(std::string_view arg, PlatformOptions& options);
// Takes the "--" options; --help and --version print and end the process,
// and an unknown one (one without its value, a --palette= other than
// terminal, vga or readable) ends it with status 2; so do the CSV tools, with their
// exit status.
void handle_platform_options(int argc, char** argv);
// True when the options ask for a CSV tool.
bool csv_tool_requested(const PlatformOptions& options);
// Runs the CSV tool the options ask for, without a terminal or the serial
// line: the exit status (0 done, 1 invalid CSV, 2 a file or the options at fault).
int run_csv_tool(const PlatformOptions& options);
// What --help shows after the classic list.
std::string platform_options_help();
