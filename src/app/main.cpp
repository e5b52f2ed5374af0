// tmrterm: the control terminal of a routing switcher frame.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "app/config_file.h"
#include "app/demo.h"
#include "app/headless.h"
#include "app/metrics.h"
#include "app/network.h"
#include "app/options.h"
#include "app/tmrterm.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/terminal_backend.h"

namespace {

// The shipped data: beside a build tree's program, then the installed share directory.
std::vector<std::string> data_directories() {
    std::string exe = platform::executable_directory();
    return {exe + "/data", exe + "/../share/tmrterm", TMR_INSTALL_DATA_DIR};
}

std::vector<char*> pointers(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

int main(int argc, char** argv) {
    // The CSV tools read the default labels too.
    platform::ignore_file_size_limit_signal();
    platform::set_data_directories(data_directories());
    handle_platform_options(argc, argv);

    // A configuration file comes first; the command line has the last word.
    const std::vector<std::string> command_line(argv, argv + argc);
    std::vector<std::string> arguments = command_line;
    const std::string config_file = platform_options.config_file;
    if (!config_file.empty()) {
        ConfigFile file = read_config_file(config_file);
        for (const std::string& problem : file.problems) std::fprintf(stderr, "tmrterm: %s\n", problem.c_str());
        if (!file.ok()) return 2;
        arguments = effective_arguments(file, command_line);
        platform_options = {};
        std::vector<char*> all = pointers(arguments);
        handle_platform_options(static_cast<int>(arguments.size()), all.data());
    }

    // The figures count from the start, whether or not anyone reads them yet.
    metrics::start_counting();
    if (std::string error; !start_network_services(platform_options, error)) {
        std::fprintf(stderr, "tmrterm: %s\n", error.c_str());
        return 2;
    }
    std::vector<char*> all = pointers(arguments);
    const int count = static_cast<int>(arguments.size());
    if (platform_options.demo) {
        // A number to dial puts the demo's controller behind a modem.
        std::string device = start_demo_controller(command_line_dials(count, all.data()), platform_options.demo_takes_seconds);
        if (device.empty()) return 1;
        platform_options.device = device;
    }
    if (platform_options.headless) run_headless({config_file, command_line, arguments}, platform::make_headless_backend());
    platform::set_backend(platform::make_terminal_backend(platform_options.palette));
    platform::set_termination_handler(on_termination_request);
    init_variables(count, all.data());
    main_loop();
    quit();
}
