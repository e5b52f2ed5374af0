/*
 * Tests the terminal's link against a simulated controller at the far end of a line in a scratch
 * directory. The fixture resets the tables and registers the handlers, then the test starts the
 * simulator before it opens the port on that line. Passes of heartbeat and receive pump bring in
 * the map and the connected state. The simulator is then stopped and started again, and the link
 * must follow both times.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/heartbeat.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "sim/controller.h"
#include "support/simulator_process.h"
#include "support/test_support.h"
#include "xpoint/xpoint.h"

namespace {

class LinkWithSimulator : public ::testing::Test {
protected:
    // The scratch directory is declared before the simulator because the simulator's path is made
    // from it.
    LinkWithSimulator() : simulator((scratch.path() / "line").string()) {
        reset_system_tables();
        register_xpoint_handlers();
    }
    ~LinkWithSimulator() override { reset_port(model::settings().port); }

    // Runs the heartbeat and the pump as a screen loop does, until done() or the time is up.
    bool run_until(const std::function<bool()>& done, int limit_ms) {
        return passes_until([] { do_time(); check_rcvd_data(); }, done, limit_ms, 50);
    }

    ScratchDirectory scratch;
    RealTimeBackend clock;
    SimulatorProcess simulator;
};

}  // namespace

TEST_F(LinkWithSimulator, PollsAnsweredMapArrivesThenLinkLostAndRegained) {
    ASSERT_TRUE(simulator.start());
    set_port_device(model::settings().port, (scratch.path() / "line").string());
    setup_ports();

    ASSERT_TRUE(run_until([] { return model::link().got_mcu_xmap == 1 && model::link().connected == 1; }, 5000))
        << "map " << model::link().got_mcu_xmap << ", connected " << model::link().connected;
    const sim::FrameState demo = sim::demo_frame_state();
    // The map must match the simulator's demo state output by output.
    for (int o = 0; o < kChannels; ++o) ASSERT_EQ(model::frame().outputs[o], demo.crosspoints[o]) << "output " << o;

    simulator.stop();
    EXPECT_TRUE(run_until([] { return model::link().connected == 0; }, 4000)) << "the link shows NO when the controller is gone";

    ASSERT_TRUE(simulator.start());
    EXPECT_TRUE(run_until([] { return model::link().connected == 1; }, 5000)) << "and YES again once it is back";
}
