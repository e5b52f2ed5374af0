/*
 * Runs the real program as a child process and gives the tests what they need to watch it: a
 * datagram socket for its notifications, its standard error read back from a file, and small TCP
 * clients on the loopback address. Waits are measured against a deadline on the steady clock, so
 * changes to the system time do not affect them. A HeadlessProcess does nothing until start has
 * forked the child; from then on its pid_ is what signal, wait_for_exit and the destructor act on,
 * and -1 there means no child to touch.
 */
#include "service/headless_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Never negative, because poll takes a negative timeout as wait for ever. Fractions are cut off:
// with 0.6 ms left the result is 0.
int remaining_ms(std::chrono::steady_clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// bind fails if a file already exists at the path, hence the unlink just before it. When bind
// fails fd_ becomes -1, and receive_one then reports that nothing came.
NotifyListener::NotifyListener(std::string path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most size - 1 bytes are copied, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    ::unlink(path_.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

NotifyListener::~NotifyListener() {
    // Closing a bound Unix socket leaves its name in the file system, so the file is removed
    // separately.
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
}

// Takes one datagram, stamped with the time it was read, not the time it was sent. A timeout, an
// interrupted poll and an empty datagram all give false and add nothing to received.
bool NotifyListener::receive_one(std::chrono::milliseconds within) {
    if (fd_ < 0) return false;
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(within.count())) <= 0) return false;
    char buffer[4096];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    received.push_back({std::chrono::steady_clock::now(), std::string(buffer, static_cast<std::size_t>(n))});
    return true;
}

// Only datagrams read during this call are searched, not those already in received, so waiting
// twice for READY=1 needs two of them. The deadline is fixed once; unrelated messages do not
// extend it.
bool NotifyListener::wait_for(const std::string& part, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (!receive_one(std::chrono::milliseconds(remaining_ms(end)))) return false;
        if (received.back().text.find(part) != std::string::npos) return true;
    }
}

void NotifyListener::collect(std::chrono::milliseconds during) {
    const auto end = std::chrono::steady_clock::now() + during;
    while (remaining_ms(end) > 0) receive_one(std::chrono::milliseconds(remaining_ms(end)));
}

HeadlessProcess::HeadlessProcess(std::string directory, std::vector<std::string> arguments,
                                 std::vector<std::string> environment)
    : directory_(std::move(directory)), arguments_(std::move(arguments)), environment_(std::move(environment)) {}

HeadlessProcess::~HeadlessProcess() {
    // The guard matters: kill with pid -1 would signal every process the user may signal. The wait
    // after the kill reaps the child so that no zombie remains.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// True means only that the fork worked. If the child cannot enter its directory or run the
// program, this shows later as exit status 126 or 127 from wait_for_exit.
bool HeadlessProcess::start() {
    std::vector<std::string> args = {TMRTERM_PATH, "--headless"};
    args.insert(args.end(), arguments_.begin(), arguments_.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    // The child opens this path after changing directory, so directory_ has to be absolute.
    const std::string errors = directory_ + "/stderr.txt";
    pid_ = ::fork();
    if (pid_ == 0) {
        // _exit skips the exit handlers and stdio buffers that the child inherited from the test
        // program.
        if (::chdir(directory_.c_str()) != 0) ::_exit(126);
        int null = ::open("/dev/null", O_RDWR);
        // An existing file is emptied but keeps its inode, so a JOURNAL_STREAM value worked out
        // from it before the start still matches.
        int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        // No terminal is needed: none is described.
        ::unsetenv("TERM");
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("WATCHDOG_USEC");
        ::unsetenv("WATCHDOG_PID");
        ::unsetenv("JOURNAL_STREAM");
        // Set after the removals, so a NOTIFY_SOCKET given by the test survives them. putenv keeps
        // the pointer itself, and the strings stay in place until execv.
        for (std::string& e : environment_) ::putenv(e.data());
        ::execv(TMRTERM_PATH, argv.data());
        ::_exit(127);
    }
    return pid_ > 0;
}

void HeadlessProcess::signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
}

// Checks every 20 ms, and at least once, so a wait of 0 ms simply asks whether the child still
// runs. On -1 the child is left running; the destructor is what kills it.
int HeadlessProcess::wait_for_exit(std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (pid_ > 0) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            // Death by a signal is reported as a shell does it: SIGKILL, number 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (remaining_ms(end) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Reads the file afresh at each call, so it can be used while the child is still writing. The
// result is empty if the file cannot be opened.
std::string HeadlessProcess::error_output() const {
    std::ifstream in(directory_ + "/stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

int connect_to(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes over fd and closes it on every path. Running out of time is no error: what has arrived is
// returned. The result can exceed enough, since a read takes up to 4096 bytes: asking for 64 when
// 200 are waiting returns 200.
std::string read_all(int fd, std::size_t enough, std::chrono::milliseconds within) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + within;
    while (got.size() < enough) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, remaining_ms(end)) <= 0) break;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return got;
}

}  // namespace

std::string read_from_port(int port, std::size_t enough, std::chrono::milliseconds within) {
    int fd = connect_to(port);
    return fd < 0 ? std::string() : read_all(fd, enough, within);
}

std::string exchange(int port, const std::string& request, std::size_t enough, std::chrono::milliseconds within) {
    int fd = connect_to(port);
    if (fd < 0) return "";
    // A short write counts as failure, so a reply to half a request is never returned.
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return "";
    }
    return read_all(fd, enough, within);
}

std::string http_get(int port, const std::string& path, std::chrono::milliseconds within) {
    // The limit of 1048576 bytes is meant not to be reached: reading normally ends when the server
    // closes the connection after its answer.
    return exchange(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", 1 << 20, within);
}

std::string scratch_directory(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, so the pattern must
    // be writable, and the pointer it returns leads into pattern, hence the copy on return. On
    // failure the result is empty.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tmrterm-" + name + ".XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}
