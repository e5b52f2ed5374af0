#include "app/demo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

// The simulator runs under a keeper process of its own, which outlives the
// program by a moment: when the program ends in any way at all (SIGKILL, a
// crash), its end of `life` closes, and the keeper stops the simulator and
// removes the temporary directory of the link.
pid_t keeper_pid = -1;
int life_fd = -1;

void stop_simulator() {
    if (life_fd >= 0) {
        ::close(life_fd);
        life_fd = -1;
    }
    if (keeper_pid > 0) {
        while (::waitpid(keeper_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        keeper_pid = -1;
    }
}

// In the keeper: waits for the program's end, then cleans up after it.
[[noreturn]] void keep(pid_t simulator, int life, const std::string& directory, const std::string& link) {
    pollfd p{life, POLLIN, 0};
    char byte;
    while (::poll(&p, 1, -1) < 0 || (::read(life, &byte, 1) > 0)) {
    }
    if (simulator > 0) {
        ::kill(simulator, SIGTERM);
        ::waitpid(simulator, nullptr, 0);
    }
    ::unlink(link.c_str());
    ::rmdir(directory.c_str());
    ::_exit(0);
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
    const std::string simulator_path = find_simulator();
    if (simulator_path.empty()) {
        std::fprintf(stderr, "tmrterm: the simulated controller (mcusim) was not found beside the program\n");
        return "";
    }
    // The port is reached through a link of our own: should the simulator
    // go, the driver reopens the link, never a pseudo-terminal number that
    // the system may since have given to somebody else's terminal.
    std::string pattern = (std::filesystem::temp_directory_path() / "tmrterm-demo-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return "";
    const std::string link_directory = pattern;
    const std::string link = link_directory + "/line";
    const std::string link_option = "--link=" + link;
    const std::string takes_option = "--random-takes=" + std::to_string(takes_seconds * 1000);

    int out[2], life[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return "";
    if (::pipe2(life, O_CLOEXEC) != 0) return "";
    keeper_pid = ::fork();
    if (keeper_pid < 0) return "";
    if (keeper_pid == 0) {
        ::close(life[1]);
        ::close(out[0]);
        ::setsid();  // keyboard signals and hang-ups of the terminal are not the keeper's
        pid_t simulator = ::fork();
        if (simulator == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, STDERR_FILENO);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // nor does it outlive its keeper
            std::vector<const char*> argv = {simulator_path.c_str(), "--pty", link_option.c_str(), "--quiet"};
            if (takes_seconds > 0) argv.push_back(takes_option.c_str());
            if (modem) argv.push_back("--modem");
            argv.push_back(nullptr);
            ::execv(simulator_path.c_str(), const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        ::close(out[1]);
        keep(simulator, life[0], link_directory, link);
    }
    ::close(life[0]);
    life_fd = life[1];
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
