// The real program run headless as a service manager runs it: in a
// directory of its own, standard input and output on /dev/null, standard
// error in a file, and a notification socket of the test's own where its
// sd_notify datagrams arrive.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A datagram socket standing in for the service manager's NOTIFY_SOCKET.
class NotifyListener {
public:
    explicit NotifyListener(std::string path);
    ~NotifyListener();
    const std::string& path() const { return path_; }

    struct Message {
        std::chrono::steady_clock::time_point at;
        std::string text;  // "READY=1\nSTATUS=link NO, ..."
    };
    // Waits until a datagram containing `part` arrives (those before it are
    // kept in `received`); false when none does within the time.
    bool wait_for(const std::string& part, std::chrono::milliseconds within);
    // Takes whatever arrives for this long.
    void collect(std::chrono::milliseconds during);
    std::vector<Message> received;

private:
    bool receive_one(std::chrono::milliseconds within);
    std::string path_;
    int fd_ = -1;
};

class HeadlessProcess {
public:
    // Runs TMRTERM_PATH --headless with the arguments in directory, with
    // these extra environment entries ("NAME=value").
    HeadlessProcess(std::string directory, std::vector<std::string> arguments, std::vector<std::string> environment = {});
    ~HeadlessProcess();
    bool start();
    pid_t pid() const { return pid_; }
    void signal(int sig) const;
    // Waits for the process to end; its exit status, or -1 when it did not end in time (it is killed then).
    int wait_for_exit(std::chrono::milliseconds within);
    std::string error_output() const;  // what it wrote on standard error
    const std::string& directory() const { return directory_; }

private:
    std::string directory_;
    std::vector<std::string> arguments_, environment_;
    pid_t pid_ = -1;
};

// Connects to 127.0.0.1:port and reads what the server sends within the
// time, until it closes or has sent `enough` bytes; "" when refused.
std::string read_from_port(int port, std::size_t enough, std::chrono::milliseconds within);
// Connects, sends `request`, and reads as read_from_port does.
std::string exchange(int port, const std::string& request, std::size_t enough, std::chrono::milliseconds within);
// GET path from 127.0.0.1:port over HTTP/1.0: the whole answer, status
// line first; "" when refused or silent.
std::string http_get(int port, const std::string& path, std::chrono::milliseconds within);
// A fresh directory under the system's temporary one.
std::string scratch_directory(const std::string& name);
