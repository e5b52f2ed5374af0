// The inhibit table on a real line: 256 rows, each followed by a pause the
// controller needs to store it, measured where the controller sits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/real_time_backend.h"
#include "platform/test_backend.h"
#include "serial/port_driver.h"
#include "support/fake_line.h"
#include "support/test_support.h"
#include "xpoint/xpoint.h"
#include "xpoint/xpoint_internal.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Frame {
    std::vector<std::uint8_t> bytes;
    Clock::time_point first_seen, last_seen;
};

class InhibitGaps : public TerminalTest {
protected:
    InhibitGaps() { setup_ports(); }

    // Reads the far end until `count` frames have ended (or the time is up),
    // noting when each frame's first and last byte were read.
    std::vector<Frame> read_frames(int count) {
        std::vector<Frame> frames(1);
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
        while (static_cast<int>(frames.size()) <= count && Clock::now() < give_up) {
            std::vector<std::uint8_t> chunk = line.sent(20);
            const Clock::time_point at = Clock::now();
            for (std::uint8_t b : chunk) {
                Frame& f = frames.back();
                if (f.bytes.empty()) f.first_seen = at;
                f.bytes.push_back(b);
                if (b == 0xFF) {
                    f.last_seen = at;
                    frames.emplace_back();
                }
            }
        }
        frames.pop_back();
        return frames;
    }

    FakeLine line;
    RealTimeBackend clock;
};

}  // namespace

TEST_F(InhibitGaps, RowsGoOutOneByOneWithTheirPauses) {
    const milliseconds pause(40);
    // The far end may read a frame a little late (a pseudo-terminal, a busy
    // machine), which makes the pause after it look that much shorter; the
    // lateness does not add up over the rows, so their sum is held to the
    // full pauses while each one only has to be plainly there.
    const milliseconds read_late(20);

    std::vector<Frame> frames;
    std::thread reader([&] { frames = read_frames(256); });
    const Clock::time_point started = Clock::now();
    send_inhibits(43, 17);
    reader.join();

    ASSERT_EQ(frames.size(), 256u);
    EXPECT_GE(frames.front().first_seen - started, milliseconds(500)) << "the wait before the first row";
    for (int o = 0; o < 256; ++o) {
        SCOPED_TRACE(testing::Message() << "output " << o);
        const Frame& f = frames[o];
        ASSERT_EQ(f.bytes.size(), 69u);
        EXPECT_EQ(f.bytes[0], 0xF8);
        EXPECT_EQ(f.bytes[1], o >> 4);
        EXPECT_EQ(f.bytes[2], o & 0x0F);
        if (o > 0) {
            EXPECT_GE(f.first_seen - frames[o - 1].last_seen, pause - read_late) << "a pause after every row";
        }
    }
    EXPECT_GE(frames.back().first_seen - frames.front().last_seen, 255 * pause - read_late)
        << "the pauses add up to the full 40 ms each";
}
