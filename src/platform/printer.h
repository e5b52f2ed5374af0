// The printer: reports go to the print spooler through lpr, to another
// command, or to a file.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A command still running after this long is stopped and the print failed.
constexpr int kPrintTimeoutMs = 30000;

// Where printed text goes: "" for the spooler (lpr), "file:PATH" to append
// to the file PATH, or a command with its arguments separated by blanks,
// found on PATH and run without a shell.
void set_printer(std::string destination, int timeout_ms = kPrintTimeoutMs);
const std::string& printer();

// How a print went: printed, or why not, in a few words an operator can
// act on ("lpr was not found", "lpr ended with status 1", "lpr was stopped
// after 30 s", "file: Permission denied").
struct PrintResult {
    bool printed = false;
    std::string reason;
    explicit operator bool() const { return printed; }
};

// Prints text: the command gets it on its standard input, with its own
// output kept off the screen. Fails when the command could not be started,
// did not take all of it, ended with a failure or ran too long, or the
// file could not be written.
PrintResult print_text(std::string_view text);

}  // namespace platform
