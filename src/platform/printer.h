// The printer: reports go to the print spooler through lpr, to another
// command, or to a file.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Where printed text goes: "" for the spooler (lpr), "file:PATH" to append
// to the file PATH, or a command with its arguments separated by blanks,
// found on PATH and run without a shell.
void set_printer(std::string destination);
const std::string& printer();

// Prints text: the command gets it on its standard input, with its own
// output kept off the screen. False when the command could not be started,
// did not take all of it or ended with a failure, or the file could not be
// written.
bool print_text(std::string_view text);

}  // namespace platform
