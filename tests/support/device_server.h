// ser2net serving one end of a socat pseudo-terminal pair on 127.0.0.1,
// as a serial device server in front of a line: the terminal reaches the
// server, the server drives the near end, and what it sends on the line
// arrives at the far end, where the test (or the simulated controller)
// sits. Each instance has its own directory, configuration and TCP port.
#pragma once

#include <sys/types.h>

#include <string>

class DeviceServer {
public:
    // How the server speaks: RFC 2217 (it sets the line as asked) or plain
    // Telnet (it refuses the COM-port option).
    enum class Mode { rfc2217, telnet };

    explicit DeviceServer(Mode mode = Mode::rfc2217);
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Both programs are on this machine.
    static bool available();

    // Makes the line and starts the server; false when either did not come up.
    bool start();
    // Ends the server, leaving the line; start_server brings it back on the same port.
    void stop_server();
    bool start_server();

    // "rfc2217://127.0.0.1:PORT", for --device=.
    std::string device() const;
    int tcp_port() const { return port_; }
    // The end the server drives, and the far end of the line.
    const std::string& near_end() const { return near_; }
    const std::string& far_end() const { return far_; }

private:
    Mode mode_;
    std::string directory_, near_, far_, config_;
    int port_ = 0;
    pid_t socat_ = -1;
    pid_t ser2net_ = -1;
};
