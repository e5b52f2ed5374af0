/*
 * Starts a simulated controller as a child process and hands back the path of the pseudo-terminal
 * it serves. The child's standard output goes into a pipe, and its first line is that path. The
 * child's pid is kept for the whole run, so that both a failed start and the program's normal exit
 * can stop it. An empty result means no controller is available.
 */
#include "shell/demo.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

pid_t simulator_pid = -1;

// Also reaps the child, so no zombie remains. With the pid back at -1, a second call does nothing.
void stop_simulator() {
    if (simulator_pid <= 0) return;
    ::kill(simulator_pid, SIGTERM);
    ::waitpid(simulator_pid, nullptr, 0);
    simulator_pid = -1;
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
        // The timeout covers each wait for more bytes, not the whole line. A timeout, an error or
        // an end of file before the newline all give an empty string.
        if (::poll(&p, 1, timeout_ms) <= 0) return "";
        char chunk[256];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return "";
        line.append(chunk, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
}

}  // namespace

std::string start_demo_controller() {
    std::string simulator = find_simulator();
    if (simulator.empty()) {
        std::fprintf(stderr, "tmrterm: the simulated controller (mcusim) was not found beside the program\n");
        return "";
    }
    int out[2];
    // Close-on-exec drops both pipe ends in the simulator, leaving it only the copy on its
    // standard output. Once the parent closes its own write end, a simulator that dies early shows
    // up as end of file instead of a full timeout.
    if (::pipe2(out, O_CLOEXEC) != 0) return "";
    simulator_pid = ::fork();
    if (simulator_pid < 0) return "";
    if (simulator_pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        ::setsid();  // keyboard signals of the terminal are not the simulator's
        std::vector<const char*> argv = {simulator.c_str(), "--pty", "--random-takes=4000", "--quiet", nullptr};
        ::execv(simulator.c_str(), const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string path = read_first_line(out[0], 5000);
    ::close(out[0]);
    if (path.empty()) {
        std::fprintf(stderr, "tmrterm: the simulated controller did not start\n");
        stop_simulator();
        return "";
    }
    std::atexit(stop_simulator);
    return path;
}
