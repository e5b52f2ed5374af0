// A serial line for tests: a pseudo-terminal whose far end the test holds,
// with the terminal's port pointed at the near end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FakeLine {
public:
    explicit FakeLine(std::int16_t port = 2);
    ~FakeLine();
    FakeLine(const FakeLine&) = delete;
    FakeLine& operator=(const FakeLine&) = delete;

    const std::string& device() const { return device_; }
    // Bytes the terminal has sent so far (waits up to wait_ms for the first).
    std::vector<std::uint8_t> sent(int wait_ms = 0);
    // Bytes as the controller would send them.
    void send(const std::vector<std::uint8_t>& bytes);
    // Closes the far end, as an unplugged line.
    void hang_up();

private:
    int master_ = -1;
    std::string device_;
};
