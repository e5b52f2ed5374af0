// The command line: classic "/X=value" options and the platform's "--" options.
#pragma once

// Parses the classic options into the settings; an unknown letter (or "/?")
// shows the help text and ends the process with status 1.
void handle_cmdlarg(int argc, char** argv);

// The help text, written to standard output.
void print_command_line_help();
extern const char* const kCommandLineHelp;
