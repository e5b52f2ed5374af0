#include "platform/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"

extern char** environ;

namespace platform {
namespace {

std::string destination;
// A spooler takes a report at once; one that hangs must not hang the terminal.
int command_timeout_ms = kPrintTimeoutMs;

constexpr std::string_view kFilePrefix = "file:";
constexpr const char* kSpooler = "lpr";

PrintResult printed() { return {true, ""}; }
PrintResult failed(std::string reason) { return {false, std::move(reason)}; }

bool write_all(int fd, std::string_view text) {
    // A command that ends without reading must not end the terminal too.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    bool ok = true;
    while (ok && !text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else text.remove_prefix(static_cast<std::size_t>(n));
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
    return ok;
}

// Appended to a regular file only: a FIFO nobody reads would hang the
// print, and a link is not followed.
PrintResult print_to_file(const std::string& path, std::string_view text) {
    InPlaceFile file = open_in_place(path, O_WRONLY | O_CREAT | O_APPEND);
    if (file.found == InPlace::linked) return failed("file: a link, never written to");  // the box's line holds 31
    if (file.found == InPlace::refused && errno == 0) return failed("file: not a regular file");
    if (file.found != InPlace::opened) return failed(std::string("file: ") + std::strerror(errno));
    bool ok = write_all(file.fd, text);
    const int write_error = errno;
    if (::close(file.fd) != 0 && ok) return failed(std::string("file: ") + std::strerror(errno));
    if (!ok) return failed(std::string("file: ") + std::strerror(write_error));
    return printed();
}

// Waits for the command to end, at most command_timeout_ms; one still
// running then is stopped and counts as failed. `name` names it in the reason.
PrintResult wait_for_command(pid_t pid, const std::string& name) {
    int status = 0;
    for (int waited = 0;; waited += 10) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return printed();
            if (WIFEXITED(status)) return failed(name + " ended with status " + std::to_string(WEXITSTATUS(status)));
            return failed(name + " ended by signal " + std::to_string(WTERMSIG(status)));
        }
        if (done < 0 && errno != EINTR) return failed(name + " was lost: " + std::strerror(errno));
        // A command still running when the program is told to end is left to finish.
        if (termination_requested()) return failed(name + " was still running when the program ended");
        if (waited >= command_timeout_ms) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return failed(name + " was stopped after " + std::to_string(command_timeout_ms / 1000) + " s");
        }
        struct timespec pause {0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

PrintResult print_through_command(const std::string& command, std::string_view text) {
    std::vector<std::string> words;
    std::istringstream split(command);
    for (std::string word; split >> word;) words.push_back(word);
    if (words.empty()) return failed("no printer command given");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string name = words[0].substr(words[0].rfind('/') + 1);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return failed(name + " could not start: " + std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The terminal ignores SIGPIPE; the command gets it back, as from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipe_signal, none;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[0]);
    if (spawned != 0) {
        ::close(pipe_fds[1]);
        if (spawned == ENOENT) return failed(name + " was not found");
        return failed(name + " could not start: " + std::strerror(spawned));
    }
    bool written = write_all(pipe_fds[1], text);
    ::close(pipe_fds[1]);
    PrintResult ended = wait_for_command(pid, name);
    if (ended && !written) return failed(name + " did not take the whole report");
    return ended;
}

}  // namespace

void set_printer(std::string d, int timeout_ms) {
    destination = std::move(d);
    command_timeout_ms = timeout_ms;
}

const std::string& printer() { return destination; }

PrintResult print_text(std::string_view text) {
    if (destination.rfind(kFilePrefix, 0) == 0) return print_to_file(destination.substr(kFilePrefix.size()), text);
    return print_through_command(destination.empty() ? kSpooler : destination, text);
}

}  // namespace platform
