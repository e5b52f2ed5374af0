// A backend on the real clock for tests and benchmarks that talk to real processes over a
// line: waits poll the platform's wait sources, sleeps really sleep, and
// the screen is kept in the grid only. It stands in for the backend in use
// while it lives.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/backend.h"

class RealTimeBackend : public platform::Backend {
public:
    RealTimeBackend();
    ~RealTimeBackend() override;

    void present(const con::Screen&) override {
        if (on_present) on_present();
    }
    void wait(int timeout_ms) override;
    std::int64_t monotonic_ms() override;
    std::int64_t wall_ms() override;
    void sleep_ms(int ms) override;
    void pause(int ms) override;
    void restore_terminal() override {}
    [[noreturn]] void exit_process(int status) override;

    int source_wakeups = 0;             // waits that a wait source ended
    std::function<void()> after_sleep;  // runs at the end of every sleep
    // Runs whenever the program shows the screen (before every wait and
    // pause): a test looks at the grid and answers with press_key from here.
    std::function<void()> on_present;
    // A key as if typed; the wait that follows returns at once to take it.
    void press_key(std::uint8_t code);

private:
    platform::Backend* previous_;
    bool key_pressed_ = false;
};
