// A fixture for the network servers against the simulated controller over
// a pseudo-terminal: the program's service on 127.0.0.1, its clients on
// real loopback sockets, read between the passes of a screen loop.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/heartbeat.h"
#include "app/network.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "net/net_service.h"
#include "net/protocols.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "serial/port_driver.h"
#include "support/simulator_process.h"
#include "support/test_support.h"

// Client: made from (port, ARGS...), with connected() and read(), the
// latter taking what has arrived without waiting.
template <typename Client, typename Clock = RealTimeBackend>
class ServedFrameTest : public ::testing::Test {
protected:
    ServedFrameTest() : simulator((scratch.path() / "line").string()) {}
    ~ServedFrameTest() override {
        clients.clear();
        net::stop_services();
        reset_port(model::settings().port);
    }

    // The protocol's service on 127.0.0.1 at a port the system chooses.
    void serve(const char* protocol) {
        std::string error;
        EXPECT_TRUE(net::start_protocol(protocol, {"127.0.0.1", 0}, error)) << error;
        port_number = net::service_views().at(0).port;
    }

    // The simulated controller on the line, until the frame's map is in and the link is up.
    void connect_frame() {
        ASSERT_TRUE(simulator.start());
        set_port_device(model::settings().port, (scratch.path() / "line").string());
        setup_ports();
        ASSERT_TRUE(run_until([] { return model::link().got_mcu_xmap == 1 && model::link().connected == 1; }, 6000));
    }

    template <typename... Args>
    Client& add_client(Args&&... args) {
        clients.push_back(std::make_unique<Client>(port_number, std::forward<Args>(args)...));
        EXPECT_TRUE(clients.back()->connected());
        run_until([] { return false; }, 5);  // accepted before the next one comes
        return *clients.back();
    }

    // One pass of a screen loop: heartbeat, the pump (and the network's
    // takes), the clients' sockets read, then the wait.
    bool run_until(const std::function<bool()>& done, int limit_ms, bool run_pump = true) {
        auto pass = [&] {
            if (run_pump) {
                do_time();
                pump_and_send_network_takes();
            }
            for (auto& c : clients) c->read();
        };
        return passes_until(pass, done, limit_ms, 10);
    }

    ScratchDirectory scratch;
    Clock clock;
    SimulatorProcess simulator;
    std::uint16_t port_number = 0;
    std::vector<std::unique_ptr<Client>> clients;
};
