// tmrterm: the control terminal of a routing switcher frame.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/terminal_backend.h"
#include "shell/options.h"
#include "shell/tmrterm.h"

namespace {

// The folder is whatever precedes the last slash of the running program's path: /opt/bin/tmrterm
// gives /opt/bin. A failed lookup falls back to the current directory.
std::string executable_directory() {
    char path[PATH_MAX];
    // readlink adds no terminating NUL, so one byte is held back for it.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string dir(path);
    return dir.substr(0, dir.rfind('/'));
}

// The shipped data: beside a build tree's program, then the installed share directory.
std::vector<std::string> data_directories() {
    std::string exe = executable_directory();
    return {exe + "/data", exe + "/../share/tmrterm", TMR_INSTALL_DATA_DIR};
}

// The platform's own options: everything starting with "--".
void handle_platform_options(int argc, char** argv) {
    // Arguments are taken in order, so the first --help or --version decides. Any other argument
    // is passed over here and stays in argv for init_variables.
    for (int n = 1; n < argc; ++n) {
        if (std::strcmp(argv[n], "--help") == 0) {
            print_command_line_help();
            std::printf("\nPlatform options:\n"
                        "\t--device=PATH      serial device of the chosen port (default /dev/ttyS<port-1>)\n"
                        "\t--device=tcp:HOST:PORT   a serial device server\n"
                        "\t--demo             run against the built-in simulated controller\n"
                        "\t--version          show the version\n");
            std::exit(0);
        }
        if (std::strcmp(argv[n], "--version") == 0) {
            std::printf("tmrterm %s\n", TMR_VERSION);
            std::exit(0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first because it may end the process, and then no backend has been made yet.
    handle_platform_options(argc, argv);
    platform::set_data_directories(data_directories());
    platform::set_backend(platform::make_terminal_backend());
    // A termination request leaves through the same quit() as the normal end of the main loop. It
    // is installed before the loop starts.
    platform::set_termination_handler([] { quit(); });
    init_variables(argc, argv);
    main_loop();
    quit();
}
