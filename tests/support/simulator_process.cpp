/*
 * Runs the simulator as a child process and steers it by signals. start() forks, then blocks on a
 * pipe from the child's standard output until the first line shows that the link is made; stop()
 * ends the child and reaps it.
 */
#include "support/simulator_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>
#include <filesystem>

SimulatorProcess::SimulatorProcess(std::string link, std::vector<std::string> options)
    : link_(std::move(link)), options_(std::move(options)) {}

SimulatorProcess::~SimulatorProcess() { stop(); }

bool SimulatorProcess::start() {
    int out[2];
    if (::pipe(out) != 0) return false;
    std::vector<std::string> args = {MCUSIM_PATH, "--pty", "--link=" + link_, "--quiet"};
    args.insert(args.end(), options_.begin(), options_.end());
    // These pointers reach into the strings of args, which must stay unchanged until the exec.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execv(MCUSIM_PATH, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The first line it prints is the pseudo-terminal it serves, once the link is made.
    char path[256] = {};
    FILE* from = ::fdopen(out[0], "r");
    // The parent's write end is closed by now, so a child that dies without printing gives end of
    // file, not an endless wait.
    bool printed = std::fgets(path, sizeof path, from) != nullptr;
    std::fclose(from);
    return pid_ > 0 && printed && std::filesystem::exists(link_);
}

void SimulatorProcess::freeze() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void SimulatorProcess::thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void SimulatorProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);  // a frozen one must be able to end
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}
