/*
 * Runs two child processes for a test: socat makes a pair of linked pseudo-terminals, and ser2net
 * serves the near one on a loopback TCP port. start() goes in order, from temporary directory to
 * socat, configuration file and server, and waits for each process to show a result before moving
 * on. The process ids are kept so that the server can be stopped and started alone and the
 * destructor can end both.
 */
#include "support/device_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "support/loopback_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// Looks in each PATH directory in turn. For "/usr/bin:/bin" the first entry ends at 8, the second
// runs from 9 to the end at 13, and at = 14 then ends the loop.
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(at, end - at) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Someone accepts connections on 127.0.0.1:port; the probe never waits long.
bool listening(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool made = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // A non-blocking connect may still be under way. The socket turns writable on refusal as well
    // as on success, so SO_ERROR decides which it was.
    if (!made && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        made = ::poll(&p, 1, 500) > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::close(fd);
    return made;
}

// Runs argv with its output kept off the test's; it ends with the test.
pid_t spawn(std::vector<std::string> args) {
    // The pointers refer to the strings in args, a by-value copy that stays alive in the child
    // until execvp replaces it.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // A failed fork gives -1 here, which end() treats as nothing to do.
    return pid;
}

// Ends it, and for good if it has not gone within two seconds.
void end(pid_t& pid) {
    // Needed before kill, where -1 would address every process the user may signal and 0 the
    // test's own group.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    // Zero means the child still runs; its pid means it has been reaped, so no zombie is left.
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Makes a second call harmless, as when the destructor follows stop_server().
    pid = -1;
}

// Polls every 20 ms and gives up after five seconds.
template <typename Ready>
bool wait_until(Ready ready) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

DeviceServer::DeviceServer(Mode mode) : mode_(mode) {}

// The server goes before the line it uses, and the directory last. It also cleans up after a
// start() that failed halfway, since unset pids are -1 and the directory name is empty until made.
DeviceServer::~DeviceServer() {
    end(ser2net_);
    end(socat_);
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
}

bool DeviceServer::available() { return on_path("ser2net") && on_path("socat"); }

bool DeviceServer::start() {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the Xs.
    char pattern[] = "/tmp/tmrterm-ser2net-XXXXXX";
    if (!::mkdtemp(pattern)) return false;
    directory_ = pattern;
    near_ = directory_ + "/near";
    far_ = directory_ + "/far";
    config_ = directory_ + "/ser2net.yaml";
    port_ = free_loopback_port();

    socat_ = spawn({"socat", "pty,raw,echo=0,link=" + near_, "pty,raw,echo=0,link=" + far_});
    if (!wait_until([&] { return std::filesystem::exists(near_) && std::filesystem::exists(far_); })) return false;

    std::ofstream config(config_);
    config << "connection: &line\n"
           << "  accepter: " << (mode_ == Mode::rfc2217 ? "telnet(rfc2217)" : "telnet") << ",tcp,127.0.0.1," << port_
           << "\n"
           << "  connector: serialdev," << near_ << ",9600n81,local\n"
           << "  options:\n"
           << "    kickolduser: true\n";
    // Closing flushes the text to disk before the server reads it, and a failed write then shows
    // in good().
    config.close();
    return config.good() && start_server();
}

// Reuses the configuration and port chosen by start(), so that must have run first. The pid is
// overwritten: stop a running server before calling this.
bool DeviceServer::start_server() {
    // -n: in the foreground, so it is ours to end; -u: no UUCP lock files.
    ser2net_ = spawn({"ser2net", "-n", "-u", "-c", config_, "-P", directory_ + "/ser2net.pid"});
    return wait_until([&] { return listening(port_); });
}

void DeviceServer::stop_server() { end(ser2net_); }

// The scheme is the same in both modes, so in telnet mode the client still asks for RFC 2217 and
// meets the refusal.
std::string DeviceServer::device() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
