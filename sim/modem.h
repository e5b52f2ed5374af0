// A Hayes-compatible modem in front of the controller. In command mode it
// answers "AT" lines (no echo) with result codes; a dial command connects
// after a delay and from then on every byte passes straight through. "+++"
// surrounded by guard time returns to command mode with the call still up;
// ATH hangs up, ATO goes back on line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/endpoint.h"

namespace sim {

// What the far end does with a call.
enum class DialAnswer { connect, busy, no_carrier };

struct ModemOptions {
    int64_t connect_delay_ms = 1500;  // from the dial command to its answer
    DialAnswer answer = DialAnswer::connect;
    int64_t guard_ms = 1000;          // quiet time around "+++"
    int line_speed = 9600;            // reported in "CONNECT 9600"
};

class Modem : public Endpoint {
public:
    explicit Modem(Endpoint& far_end, ModemOptions options = {});

    void receive(const uint8_t* bytes, size_t n) override;
    std::vector<uint8_t> take_output() override;
    void tick(int64_t now_ms) override;
    std::optional<int64_t> next_event_ms() const override;
    // The terminal dropped the line: like losing DTR, the call ends.
    void line_dropped() override;

    bool on_line() const { return mode_ == Mode::on_line; }
    bool carrier() const { return mode_ == Mode::on_line || mode_ == Mode::escaped; }

private:
    enum class Mode {
        command,   // no call
        dialing,   // waiting for the far modem
        on_line,   // bytes pass through
        escaped,   // command mode with the call still up
    };

    void command_byte(uint8_t byte);
    void on_line_byte(uint8_t byte);
    void run_command_line(const std::string& line);
    void go_on_line();
    void hang_up();
    void result(const char* text);

    Endpoint& far_end_;
    ModemOptions options_;
    Mode mode_ = Mode::command;
    std::string line_;
    bool line_too_long_ = false;
    std::vector<uint8_t> output_;
    int64_t now_ms_ = 0;
    int64_t connect_at_ms_ = 0;
    int64_t last_byte_ms_ = 0;
    int pluses_ = 0;
    std::optional<int64_t> escape_at_ms_;
};

}  // namespace sim
