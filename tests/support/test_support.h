// What most tests share: a test backend installed, the tables at their
// start values, the shipped data found, and a private working directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/events.h"
#include "platform/real_time_backend.h"
#include "platform/screen.h"
#include "platform/test_backend.h"
#include "ui/loop_work.h"

// A fresh, empty current directory for the test's lifetime.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

class TerminalTest : public ::testing::Test {
protected:
    TerminalTest();
    ~TerminalTest() override;

    ScratchDirectory scratch;
    platform::TestBackend term;
};

// The work of every loop as a test scripts it: each part set runs at its
// step, the others do nothing. Handed to the loops while it lives.
struct ScriptedLoopWork final : loop_work::Work {
    std::function<void()> beat;
    std::function<int()> pump;
    std::function<void()> reader;
    std::function<void()> keeper;
    std::function<void(std::string_view line)> log;

    ScriptedLoopWork() { loop_work::hand_over(this); }
    ~ScriptedLoopWork() override { loop_work::hand_over(nullptr); }
    ScriptedLoopWork(const ScriptedLoopWork&) = delete;
    ScriptedLoopWork& operator=(const ScriptedLoopWork&) = delete;

    void heartbeat() override {
        if (beat) beat();
    }
    int receive_pump() override { return pump ? pump() : 0; }
    void workstation_reader() override {
        if (reader) reader();
    }
    void link_keeper() override {
        if (keeper) keeper();
    }
    void log_event(std::string_view line) override {
        if (log) log(line);
    }
};

// Calls `heard` with every take asked of the frame's model from away from
// the screens (model::request_take), as the take sender is offered it,
// while it lives.
class RequestedTakes final : public model::Subscriber {
public:
    explicit RequestedTakes(std::function<void(const model::TakeRequested&)> heard);
    ~RequestedTakes() override;
    RequestedTakes(const RequestedTakes&) = delete;
    RequestedTakes& operator=(const RequestedTakes&) = delete;
    void carry_out_take(const model::TakeRequested& e) override { heard_(e); }

private:
    std::function<void(const model::TakeRequested&)> heard_;
};

// Rows 1 to 24 of the screen are as in before (row 25 belongs to the heartbeat).
bool same_above_row_25(const con::Screen& before);
// The same, but for the LINK DOWN marker's cells on row 1, which a dialog
// run with the link down may have drawn, or taken down as the link came up.
bool same_above_row_25_but_link_marker(const con::Screen& before);
bool same_screen_but_link_marker(const con::Screen& before);

// Runs on_screen whenever the program shows the screen (it answers with
// clock.press_key). Past limit_ms the test has failed, and Esc is pressed
// at every showing until the program has left its screens.
void watch_screen(RealTimeBackend& clock, std::function<void()> on_screen, int limit_ms = 20000);

// A screen loop as a test runs it: pass(), then done() looked at, then the
// wait for an event (wait_ms, none when 0), until done() holds (true) or
// limit_ms have gone by on the platform's clock (false).
bool passes_until(const std::function<void()>& pass, const std::function<bool()>& done, int limit_ms, int wait_ms = 0);

// Reads a file of the scratch directory.
std::vector<unsigned char> read_file_bytes(const std::filesystem::path& path);
void write_file_bytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);
