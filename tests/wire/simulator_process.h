// The simulated controller as its own process, for the wire tests.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

// The simulated controller as its own process, serving a pseudo-terminal
// that is always reached through the same link.
class Simulator {
public:
    explicit Simulator(std::string link) : link_(std::move(link)) {}
    ~Simulator() { stop(); }

    void start() {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            std::string link_option = "--link=" + link_;
            ::execl(MCUSIM_PATH, MCUSIM_PATH, "--pty", link_option.c_str(), "--quiet", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        char path[256] = {};
        FILE* from = ::fdopen(out[0], "r");
        ASSERT_NE(std::fgets(path, sizeof path, from), nullptr) << "the simulator printed no path";
        std::fclose(from);
        ASSERT_TRUE(std::filesystem::exists(link_));
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    std::string link_;
    pid_t pid_ = -1;
};
