#include "app/demo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

pid_t simulator_pid = -1;
std::string link_directory;

void stop_simulator() {
    if (simulator_pid > 0) {
        ::kill(simulator_pid, SIGTERM);
        ::waitpid(simulator_pid, nullptr, 0);
        simulator_pid = -1;
    }
    if (!link_directory.empty()) {
        ::unlink((link_directory + "/line").c_str());
        ::rmdir(link_directory.c_str());
        link_directory.clear();
    }
}

// Beside an installed program, or in the build tree's sim/ folder.
std::string find_simulator() {
    std::string dir = platform::executable_directory();
    for (const std::string& candidate : {dir + "/mcusim", dir + "/../../sim/mcusim", dir + "/../sim/mcusim"})
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    return "";
}

// The first line the simulator prints: the pseudo-terminal it serves.
std::string read_first_line(int fd, int timeout_ms) {
    std::string line;
    pollfd p{fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
        if (::poll(&p, 1, timeout_ms) <= 0) return "";
        char chunk[256];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return "";
        line.append(chunk, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
}

}  // namespace

std::string start_demo_controller(bool modem, int takes_seconds) {
    std::string simulator = find_simulator();
    if (simulator.empty()) {
        std::fprintf(stderr, "tmrterm: the simulated controller (mcusim) was not found beside the program\n");
        return "";
    }
    // The port is reached through a link of our own: should the simulator
    // go, the driver reopens the link, never a pseudo-terminal number that
    // the system may since have given to somebody else's terminal.
    std::string pattern = (std::filesystem::temp_directory_path() / "tmrterm-demo-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return "";
    link_directory = pattern;
    std::string link = link_directory + "/line";
    std::string link_option = "--link=" + link;
    std::string takes_option = "--random-takes=" + std::to_string(takes_seconds * 1000);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return "";
    simulator_pid = ::fork();
    if (simulator_pid < 0) return "";
    if (simulator_pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        ::setsid();  // keyboard signals of the terminal are not the simulator's
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // nor does it outlive the program
        std::vector<const char*> argv = {simulator.c_str(), "--pty", link_option.c_str(), "--quiet"};
        if (takes_seconds > 0) argv.push_back(takes_option.c_str());
        if (modem) argv.push_back("--modem");
        argv.push_back(nullptr);
        ::execv(simulator.c_str(), const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string path = read_first_line(out[0], 5000);
    ::close(out[0]);
    if (path.empty() || ::access(link.c_str(), F_OK) != 0) {
        std::fprintf(stderr, "tmrterm: the simulated controller did not start\n");
        stop_simulator();
        return "";
    }
    std::atexit(stop_simulator);
    return link;
}
