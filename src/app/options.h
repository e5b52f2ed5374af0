// The command line: classic "/X=value" options and the platform's "--" options.
#pragma once

// Parses the classic options into the settings; an unknown letter (or "/?")
// shows the help text and ends the process with status 1.
void handle_cmdlarg(int argc, char** argv);

// The help text, written to standard output.
void print_command_line_help();
extern const char* const kCommandLineHelp;

#include <string>

#include "platform/palette.h"

// The platform's own options, all beginning with "--".
struct PlatformOptions {
    std::string device;  // --device=PATH or --device=tcp:HOST:PORT: the chosen port's device
    bool demo = false;   // --demo: run against the built-in simulated controller
    std::string log_file;  // --log=FILE: append the link's events to FILE
    platform::Palette palette = platform::Palette::standard;  // --palette=terminal or --palette=vga
};
extern PlatformOptions platform_options;
// Takes the "--" options; --help and --version print and end the process,
// and an unknown one (one without its value, a --palette= other than
// terminal or vga) ends it with status 2.
void handle_platform_options(int argc, char** argv);
extern const char* const kPlatformOptionsHelp;
