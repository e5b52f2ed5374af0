// The configuration file of --config=FILE: options one a line, written
// exactly as on the command line ("--videohub=0.0.0.0", "/B=9600",
// "--device=/dev/ttyUSB0"), blank lines and lines beginning with "#"
// ignored. The command line comes after the file, so it overrides it.
// Every line is checked as its option is read, and one bad line keeps the
// program from starting. The file is read like every untrusted file: a
// regular file only, opened without blocking, no larger than kMaxConfigBytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t kMaxConfigBytes = 64 * 1024;

struct ConfigLine {
    int number = 0;      // in the file, from 1
    std::string option;  // as written, blanks around it taken away
};

struct ConfigFile {
    std::vector<ConfigLine> lines;     // the options, in the file's order
    std::vector<std::string> problems;  // "FILE:LINE: what is wrong", or "FILE: why it cannot be read"
    bool ok() const { return problems.empty(); }
};

// Reads and checks the options in text; `name` names the file in problems.
ConfigFile parse_config_text(std::string_view text, const std::string& name);
ConfigFile read_config_file(const std::string& path);

// The options the program runs with: the file's, then the command line's
// own (argv[1] on), so the command line has the last word. argv[0] first.
std::vector<std::string> effective_arguments(const ConfigFile& file, const std::vector<std::string>& command_line);

// The name an option sets ("--allow", "/B"), by which a file read again is
// compared with the one the program started with.
std::string option_name(std::string_view option);
