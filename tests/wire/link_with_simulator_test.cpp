#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "app/heartbeat.h"
#include "kit/system_tables.h"
#include "sim/controller.h"
#include "platform/real_time_backend.h"
#include "support/test_support.h"
#include "xpoint/xpoint.h"

namespace {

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

class LinkWithSimulator : public ::testing::Test {
protected:
    LinkWithSimulator() : simulator((scratch.path() / "line").string()) {
        reset_system_tables();
        register_xpoint_handlers();
    }
    ~LinkWithSimulator() override { reset_port(port); }

    // Runs the heartbeat and the pump as a screen loop does, until done() or the time is up.
    bool run_until(const std::function<bool()>& done, int limit_ms) {
        std::int64_t end = platform::now_ms() + limit_ms;
        while (platform::now_ms() < end) {
            do_time();
            check_rcvd_data();
            if (done()) return true;
            platform::wait_for_event(50);
        }
        return false;
    }

    ScratchDirectory scratch;
    RealTimeBackend clock;
    Simulator simulator;
};

}  // namespace

TEST_F(LinkWithSimulator, PollsAnsweredMapArrivesThenLinkLostAndRegained) {
    simulator.start();
    set_port_device(port, (scratch.path() / "line").string());
    setup_ports();

    ASSERT_TRUE(run_until([] { return got_mcu_xmap == 1 && connected == 1; }, 5000))
        << "map " << got_mcu_xmap << ", connected " << connected;
    const sim::FrameState demo = sim::demo_frame_state();
    for (int o = 0; o < kChannels; ++o) ASSERT_EQ(outputs[o], demo.crosspoints[o]) << "output " << o;

    simulator.stop();
    EXPECT_TRUE(run_until([] { return connected == 0; }, 4000)) << "the link shows NO when the controller is gone";

    simulator.start();
    EXPECT_TRUE(run_until([] { return connected == 1; }, 5000)) << "and YES again once it is back";
}
