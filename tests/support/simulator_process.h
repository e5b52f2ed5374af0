// The simulated controller (mcusim) as its own process, serving a
// pseudo-terminal that is always reached through the same link.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class SimulatorProcess {
public:
    // options: more mcusim options, e.g. {"--modem", "--connect-delay=0"}.
    explicit SimulatorProcess(std::string link, std::vector<std::string> options = {});
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Starts it and waits until its line is there; false when it did not come up.
    bool start();
    void stop();
    // A hung frame: the process stopped (SIGSTOP), its line open but silent;
    // thaw() lets it run on, with all it held.
    void freeze();
    void thaw();
    const std::string& link() const { return link_; }
    // The process, for signals (SIGUSR1 stops its answers, SIGUSR2 brings them back).
    pid_t pid() const { return pid_; }

private:
    std::string link_;
    std::vector<std::string> options_;
    pid_t pid_ = -1;
};
