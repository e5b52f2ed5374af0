// A controller answering at once with far more than the receive ring holds
// (a configuration stream over a pseudo-terminal or a TCP device server):
// nothing may be lost while the pump keeps up.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "model/frame.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/receive_state.h"
#include "support/fake_line.h"
#include "support/test_support.h"

namespace {

int takes_handled = 0;
int last_output = -1;
void count_take(const ReceivedFrame& frame) {
    ++takes_handled;
    last_output = ((frame.address_1 & 0x0F) << 4) | (frame.address_2 & 0x0F);
}

}  // namespace

TEST(Burst, FramesBeyondTheRingSizeAllArriveWhileThePumpKeepsUp) {
    ScratchDirectory scratch;
    reset_system_tables();
    FakeLine line;
    RealTimeBackend clock;
    setup_ports();
    register_receive_handler(0xFE, count_take);
    takes_handled = 0;

    // 3000 take frames of 7 bytes: 21000 bytes, five times the ring.
    const int frames = 3000;
    std::vector<std::uint8_t> burst;
    for (int n = 0; n < frames; ++n) {
        std::uint8_t out = static_cast<std::uint8_t>(n), in = static_cast<std::uint8_t>(n * 3);
        burst.insert(burst.end(), {0xFE, static_cast<std::uint8_t>(out >> 4), static_cast<std::uint8_t>(out & 0x0F),
                                   static_cast<std::uint8_t>(in & 0x7F), static_cast<std::uint8_t>(in >> 7),
                                   static_cast<std::uint8_t>(in & 0x7F), 0xFF});
    }
    // The far end writes as fast as the line takes it, while the pump runs.
    std::thread controller([&] { line.send(burst); });

    std::int64_t give_up = platform::now_ms() + 5000;
    while (takes_handled < frames && platform::now_ms() < give_up) {
        check_rcvd_data();
        platform::wait_for_event(50);
    }
    controller.join();
    EXPECT_EQ(takes_handled, frames);
    EXPECT_EQ(last_output, (frames - 1) & 0xFF);
    EXPECT_EQ(check_port_buf(model::settings().port), 0) << "no overflow";
    register_receive_handler(0xFE, nullptr);
    reset_port(model::settings().port);
}
