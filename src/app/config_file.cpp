/*
 * Turns a configuration file into checked options and joins them with the command line's.
 * read_config_file turns away a file it cannot take as text and hands the rest to
 * parse_config_text, which gathers the problems of all lines instead of stopping at the first.
 * Good lines are kept beside the problems, so ok() must be asked before the options are used.
 */
#include "app/config_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "app/options.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kMaxLineBytes = 4096;

// Options that only make sense typed, or would make a file read another.
bool command_line_only(std::string_view option) {
    // A name matches whole or up to its "=": "--side=x" is caught, while a longer word that merely
    // begins with "--side" is not.
    for (std::string_view name : {"--help", "--version", "--config", "--export-csv", "--import-csv", "--into", "--side"})
        if (option == name || (option.rfind(name, 0) == 0 && option.size() > name.size() && option[name.size()] == '='))
            return true;
    return false;
}

// "\r" counts as a blank, so lines ending in CRLF read like the others. The result is a view into
// the caller's text.
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// What is wrong with one line's option; empty when it is sound.
std::string line_problem(std::string_view option) {
    // Unsigned, so that bytes from 0x80 up do not turn negative and fall below 0x20. A tab inside
    // the option is refused; those around it are gone by now.
    for (unsigned char c : option)
        if (c < 0x20 || c == 0x7F) return "a control character in the line";
    if (option.rfind("--", 0) == 0) {
        if (command_line_only(option)) return std::string(option.substr(0, option.find('='))) + " is for the command line, not a configuration file";
        PlatformOptions scratch;
        OptionProblem problem = take_platform_option(option, scratch);
        return problem.text;
    }
    return classic_option_problem(option);
}

}  // namespace

ConfigFile parse_config_text(std::string_view text, const std::string& name) {
    ConfigFile file;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        auto refuse = [&](const std::string& why) {
            file.problems.push_back(name + ":" + std::to_string(number) + ": " + why);
        };
        if (raw.size() > kMaxLineBytes) {
            refuse("a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
            continue;
        }
        std::string_view option = trimmed(raw);
        if (option.empty() || option.front() == '#') continue;
        if (std::string why = line_problem(option); !why.empty()) {
            refuse(why);
            continue;
        }
        file.lines.push_back({number, std::string(option)});
    }
    return file;
}

ConfigFile read_config_file(const std::string& path) {
    platform::FileBytes bytes = platform::read_file(path, kMaxConfigBytes, platform::Beyond::refuse);
    if (!bytes) {
        // Taken at once, as the string work below may change errno.
        const int error = errno;
        ConfigFile file;
        std::string why;
        switch (bytes.failure) {
            case platform::ReadFailure::missing: why = "no such file"; break;
            case platform::ReadFailure::not_regular: why = "not a regular file"; break;
            case platform::ReadFailure::too_large: why = "larger than " + std::to_string(kMaxConfigBytes / 1024) + " KiB"; break;
            default: why = std::string("cannot be read: ") + std::strerror(error); break;
        }
        file.problems.push_back(path + ": " + why);
        return file;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.bytes.data()), bytes.bytes.size());
    // Looked for here because the parser skips comment lines before it checks for control
    // characters.
    if (text.find('\0') != std::string_view::npos) {
        ConfigFile file;
        file.problems.push_back(path + ": not a text file (it holds a NUL byte)");
        return file;
    }
    return parse_config_text(text, path);
}

// With "/B=9600" in the file and "tmrterm /B=1200" typed, the result is tmrterm, /B=9600, /B=1200.
std::vector<std::string> effective_arguments(const ConfigFile& file, const std::vector<std::string>& command_line) {
    std::vector<std::string> arguments;
    arguments.push_back(command_line.empty() ? std::string("tmrterm") : command_line.front());
    for (const ConfigLine& line : file.lines) arguments.push_back(line.option);
    for (std::size_t n = 1; n < command_line.size(); ++n) arguments.push_back(command_line[n]);
    return arguments;
}

std::string option_name(std::string_view option) {
    // "/b=1200" gives "/B": only the character after the slash counts, in either case. Other
    // options are cut at "=", or come back whole without one.
    if (option.size() >= 2 && option[0] == '/')
        return std::string("/") + static_cast<char>(std::toupper(static_cast<unsigned char>(option[1])));
    return std::string(option.substr(0, option.find('=')));
}
