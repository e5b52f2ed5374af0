// Labels and links on a real line: the waits between the frames are gaps
// the far end sees, and the simulated controller stores what the terminal
// sends and gives it back when asked for the whole configuration.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "alphas/alphas_internal.h"
#include "alphas/transmission.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/system_tables.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"
#include "sim/controller.h"
#include "support/fake_line.h"
#include "support/test_support.h"
#include "xpoint/xpoint.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One frame as the far end read it, its terminator included, with the times at which its first and
// last bytes arrived.
struct Frame {
    std::vector<std::uint8_t> bytes;
    Clock::time_point first_seen, last_seen;
};

// Lateness of the far end's reads on a busy machine: a gap may look this
// much shorter, never longer than it was.
constexpr milliseconds kReadLate(20);

class AlphaWire : public TerminalTest {
protected:
    AlphaWire() {
        setup_ports();
        register_xpoint_handlers();
        register_alpha_handlers();
        char text[16];
        // Output labels count down while channels count up: channel 0 is "OUT255". Sorted order is
        // therefore the reverse of channel order, and labels stored in the wrong one of the two
        // would show.
        for (int k = 0; k < kChannels; ++k) {
            std::snprintf(text, sizeof text, "I%03d %c  ", k, 'a' + k % 26);
            std::memcpy(model::detail::writable_frame().input_alphas[k], text, kLabelChars);
            std::snprintf(text, sizeof text, "OUT%03d  ", 255 - k);
            std::memcpy(model::detail::writable_frame().output_alphas[k], text, kLabelChars);
        }
    }

    // Reads the far end until `count` frames have ended, noting when each
    // frame's first and last byte were read.
    std::vector<Frame> read_frames(int count) {
        // The last element is always the frame still being collected, so there is one more element
        // than frames ended. For a count of 5 the loop runs until there are 6, and the open one is
        // dropped at the end. After a time-out the result is shorter than asked for, which the
        // caller has to check.
        std::vector<Frame> frames(1);
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
        while (static_cast<int>(frames.size()) <= count && Clock::now() < give_up) {
            const std::vector<std::uint8_t> chunk = line.sent(10);
            // One time serves the whole chunk, so a gap can be measured only between frames that
            // arrive in different reads.
            const Clock::time_point at = Clock::now();
            for (std::uint8_t b : chunk) {
                Frame& f = frames.back();
                if (f.bytes.empty()) f.first_seen = at;
                f.bytes.push_back(b);
                // The split looks at nothing but this byte, so it holds only while no data byte in
                // the frames has the terminator's value.
                if (b == wire::terminator) {
                    f.last_seen = at;
                    frames.emplace_back();
                }
            }
        }
        frames.pop_back();
        return frames;
    }

    FakeLine line;
    // The waits have to pass in real time here, because the reader measures them on a steady
    // clock.
    RealTimeBackend clock;
};

// The simulated controller at the far end of the line, served by a thread
// while the terminal sends; its state is read once the thread has stopped.
class ServedController {
public:
    explicit ServedController(FakeLine& line) : line_(line) {}
    ~ServedController() { stop(); }
    void start() {
        // Must be set before the thread exists, or its loop could find false and end at once. A
        // second start is allowed after stop and keeps the controller's state; without a stop
        // between, assigning over a running thread would end the program.
        running_ = true;
        thread_ = std::thread([this] {
            while (running_) {
                const std::vector<std::uint8_t> in = line_.sent(5);
                if (!in.empty()) controller.receive(in.data(), in.size());
                const std::vector<std::uint8_t> out = controller.take_output();
                if (!out.empty()) line_.send(out);
            }
        });
    }
    void stop() {
        running_ = false;
        // The check lets a test call stop and the destructor call it again. After the join no
        // other thread touches the controller.
        if (thread_.joinable()) thread_.join();
    }
    // Has no lock: while the thread runs it belongs to the thread, so callers may read it only
    // after stop.
    sim::Controller controller;

private:
    FakeLine& line_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace

TEST_F(AlphaWire, TheWaitsAreGapsOnTheLine) {
    std::vector<Frame> frames;
    // Reading has to run alongside the sending. If it began afterwards, several frames could
    // arrive in one chunk and the gaps between them would be lost. Only the reader writes to
    // frames until the join.
    std::thread reader([&] { frames = read_frames(5); });
    const Clock::time_point started = Clock::now();
    transmit_alphas(43, 17, 0);
    transmit_links(43, 17, 0);
    transmit_links(43, 17, 1);
    // Taken before the join, so the reader's time is not counted, but after the last call returns,
    // so the wait behind the final link send is.
    const milliseconds took = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
    reader.join();

    ASSERT_EQ(frames.size(), 5u);
    // The first three frames come from transmit_alphas: sort table, link map, labels. Each
    // transmit_links adds one link map, for the inputs and then for the outputs.
    const std::size_t sizes[] = {515, 35, 2051, 35, 35};
    for (int f = 0; f < 5; ++f) EXPECT_EQ(frames[f].bytes.size(), sizes[f]) << "frame " << f;
    EXPECT_EQ(frames[0].bytes[0], wire::input_sort_table);
    EXPECT_EQ(frames[1].bytes[0], wire::input_link_map);
    EXPECT_EQ(frames[2].bytes[0], wire::input_labels);
    EXPECT_EQ(frames[4].bytes[0], wire::output_link_map);
    // Only a lower bound is checked, here 280 ms, since a busy machine can stretch a gap without
    // limit.
    EXPECT_GE(frames[1].first_seen - frames[0].last_seen, milliseconds(300) - kReadLate) << "after the sort table";
    EXPECT_GE(frames[2].first_seen - frames[1].last_seen, milliseconds(300) - kReadLate) << "after the link map";
    EXPECT_GE(frames[4].first_seen - frames[3].last_seen, milliseconds(200) - kReadLate) << "after a link send";
    // 600 ms are the two waits within the labels and 200 ms follow each link send, 1000 in all. No
    // allowance is made for late reads, as this is measured on the sending side.
    EXPECT_GE(took, milliseconds(600 + 200 + 200));
}

TEST_F(AlphaWire, TheControllerStoresWhatIsSentAndGivesItBack) {
    model::detail::writable_frame().input_links[0] = 1;
    model::detail::writable_frame().input_links[5] = 5;
    model::detail::writable_frame().output_links[127] = 1;
    ServedController far(line);
    far.start();
    transmit_alphas(43, 17, 0);  // F7 on the inputs
    transmit_alphas(43, 17, 1);  // F7 on the outputs
    // Changes the links after the labels have carried the first map, so the later link send has to
    // replace what the controller stored: pair 5 out, pair 6 in.
    model::detail::writable_frame().input_links[5] = 0;
    model::detail::writable_frame().input_links[6] = 1;
    transmit_links(43, 17, 0);   // F9 on the inputs
    platform::delay_ms(100);     // the last frame reaches the controller
    far.stop();

    const sim::FrameState& state = far.controller.state();
    for (int k = 0; k < kChannels; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(std::memcmp(state.input_labels[k].data(), model::frame().input_alphas[k], kLabelChars), 0) << "in channel order";
        ASSERT_EQ(std::memcmp(state.output_labels[k].data(), model::frame().output_alphas[k], kLabelChars), 0);
    }
    EXPECT_EQ(std::memcmp(state.input_link_bits.data(), model::frame().input_bit_links, 16), 0);
    // Pairs are packed eight to a byte, lowest bit first: pairs 0 and 6 give 0x01 + 0x40 = 0x41.
    // Output pair 127 is byte 15, bit 7, hence the 0x80 below.
    EXPECT_EQ(state.input_link_bits[0], 0x41) << "pairs 0 and 6 after the link send";
    EXPECT_EQ(state.output_link_bits[15], 0x80);

    // A fresh terminal asks for everything and gets the same back.
    Label inputs_sent[kChannels], outputs_sent[kChannels];
    std::uint8_t input_links_sent[kLinkPairs], output_links_sent[kLinkPairs];
    // Copies are needed because the model's own tables are cleared next; what is found in them
    // later must have come over the line.
    std::memcpy(inputs_sent, model::frame().input_alphas, sizeof inputs_sent);
    std::memcpy(outputs_sent, model::frame().output_alphas, sizeof outputs_sent);
    std::memcpy(input_links_sent, model::frame().input_links, sizeof input_links_sent);
    std::memcpy(output_links_sent, model::frame().output_links, sizeof output_links_sent);
    std::memset(model::detail::writable_frame().input_alphas, 0, sizeof model::detail::writable_frame().input_alphas);
    std::memset(model::detail::writable_frame().output_alphas, 0, sizeof model::detail::writable_frame().output_alphas);
    std::memset(model::detail::writable_frame().input_links, 0, sizeof model::detail::writable_frame().input_links);
    std::memset(model::detail::writable_frame().output_links, 0, sizeof model::detail::writable_frame().output_links);
    model::detail::writable_link().allow_mcu_links = 1;
    // Cleared so that the loop below cannot end on a value left from before the request.
    model::detail::writable_link().got_sysinfo = 0;

    // The same controller goes on with the state it stored in the first run, and that state is
    // what it now sends back.
    far.start();
    send_request(wire::configuration_request);
    const std::int64_t give_up = platform::now_ms() + 10000;
    while (model::link().got_sysinfo != 14 && platform::now_ms() < give_up) {
        // Received data is handled on this thread, so the loop has to keep calling this for the
        // tables to fill. After ten seconds it gives up, and the assertion below reports how far
        // it got.
        check_rcvd_data();
        platform::wait_for_event(20);
    }
    far.stop();
    ASSERT_EQ(model::link().got_sysinfo, 14) << "the configuration ends with the inhibit row of output 256";
    for (int k = 0; k < kChannels; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::memcmp(model::frame().input_alphas[k], inputs_sent[k], kLabelChars), 0);
        EXPECT_EQ(std::memcmp(model::frame().output_alphas[k], outputs_sent[k], kLabelChars), 0);
    }
    for (int k = 0; k < kLinkPairs; ++k) {
        EXPECT_EQ(model::frame().input_links[k], input_links_sent[k]) << "input pair " << k;
        EXPECT_EQ(model::frame().output_links[k], output_links_sent[k]) << "output pair " << k;
    }
}
