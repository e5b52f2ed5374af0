// tmrterm: the control terminal of a routing switcher frame.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "app/demo.h"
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

}  // namespace

int main(int argc, char** argv) {
    // The CSV tools read the default labels too.
    platform::ignore_file_size_limit_signal();
    platform::set_data_directories(data_directories());
    handle_platform_options(argc, argv);
    // The figures count from the start, whether or not anyone reads them yet.
    metrics::start_counting();
    if (std::string error; !start_network_services(platform_options, error)) {
        std::fprintf(stderr, "tmrterm: %s\n", error.c_str());
        return 2;
    }
    if (platform_options.demo) {
        // A number to dial puts the demo's controller behind a modem.
        std::string device = start_demo_controller(command_line_dials(argc, argv), platform_options.demo_takes_seconds);
        if (device.empty()) return 1;
        platform_options.device = device;
    }
    platform::set_backend(platform::make_terminal_backend(platform_options.palette));
    platform::set_termination_handler(on_termination_request);
    init_variables(argc, argv);
    main_loop();
    quit();
}
