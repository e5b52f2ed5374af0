// The button tables on a real line: one frame, with a pause after each
// template's 128 data bytes for the controller to store it, measured where
// the controller sits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "buttons/buttons.h"
#include "buttons/buttons_internal.h"
#include "platform/real_time_backend.h"
#include "serial/port_driver.h"
#include "support/fake_line.h"
#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kFrameBytes = 8707;
constexpr std::size_t kFirstTemplateByte = 513;  // control byte and 256 pairs

struct Arrival {
    std::size_t bytes_before;  // bytes read before this chunk
    Clock::time_point at;
};

class ButtonGaps : public TerminalTest {
protected:
    ButtonGaps() { setup_ports(); }

    // Reads the far end until the frame's terminator (or the time is up),
    // noting when each chunk was read.
    std::vector<std::uint8_t> read_frame(std::vector<Arrival>& arrivals) {
        std::vector<std::uint8_t> bytes;
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
        while (bytes.size() < kFrameBytes && Clock::now() < give_up) {
            const std::vector<std::uint8_t> chunk = line.sent(20);
            if (chunk.empty()) continue;
            arrivals.push_back({bytes.size(), Clock::now()});
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        }
        return bytes;
    }

    FakeLine line;
    RealTimeBackend clock;
};

}  // namespace

TEST_F(ButtonGaps, APauseOf40msFollowsEveryTemplate) {
    const milliseconds pause(40);
    // The far end may read a chunk a little late, which makes the pause
    // before it look that much shorter; lateness does not add up, so the
    // sum is held to the full pauses while each one only has to be there.
    const milliseconds read_late(20);

    std::vector<Arrival> arrivals;
    std::vector<std::uint8_t> bytes;
    std::thread reader([&] { bytes = read_frame(arrivals); });
    transmit_buttons(23, 6);
    reader.join();

    ASSERT_EQ(bytes.size(), kFrameBytes);
    EXPECT_EQ(bytes.front(), 0xFD);
    EXPECT_EQ(bytes.back(), 0xFF);

    // When each byte was read: the time of the chunk that held it.
    std::vector<Clock::time_point> read_at(bytes.size());
    for (std::size_t k = 0; k < arrivals.size(); ++k) {
        const std::size_t end = k + 1 < arrivals.size() ? arrivals[k + 1].bytes_before : bytes.size();
        for (std::size_t i = arrivals[k].bytes_before; i < end; ++i) read_at[i] = arrivals[k].at;
    }
    // Before the first byte of each next template, and before the check byte.
    for (int t = 1; t <= 64; ++t) {
        SCOPED_TRACE(testing::Message() << "after template " << t);
        const std::size_t next = kFirstTemplateByte + 128 * t;
        EXPECT_GE(read_at[next] - read_at[next - 1], pause - read_late);
    }
    const std::size_t first_end = kFirstTemplateByte + 128 - 1, last_start = kFirstTemplateByte + 128 * 64;
    EXPECT_GE(read_at[last_start] - read_at[first_end], 64 * pause - read_late)
        << "the pauses add up to the full 40 ms each";
}
