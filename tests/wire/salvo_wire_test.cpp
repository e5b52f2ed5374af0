// The salvo list on a real line: the pauses between its frames measured at
// the controller's end of a pseudo-terminal, and the list sent to the
// simulated controller, fired, and fetched back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "alphas/transmission.h"
#include "app/heartbeat.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "platform/screen.h"
#include "salvo/salvo.h"
#include "salvo/salvo_data.h"
#include "salvo/salvo_internal.h"
#include "model/salvos_held.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"
#include "support/fake_line.h"
#include "support/simulator_process.h"
#include "support/test_support.h"
#include "ui/screen_kit.h"
#include "xpoint/crosspoint_geometry.h"
#include "xpoint/xpoint.h"
#include "xpoint/xpoint_internal.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One record of the salvo file. Numbers count from 0, so salvo 1 is number 0, and label must point
// to at least eight characters.
struct Rec {
    int number;
    const char* label;
    int key = 0, input = 0, output = 0, relay = 0, control = 0;
};

// Lays the records out back to back at 14 bytes each: number, eight label characters, then key,
// input, output, relay and control.
std::vector<unsigned char> file_of(const std::vector<Rec>& records) {
    std::vector<unsigned char> out;
    for (const Rec& r : records) {
        out.push_back(static_cast<unsigned char>(r.number));
        // Copies eight characters without looking for the end of the string, so shorter labels
        // have to be padded with spaces as the tests do.
        for (int k = 0; k < 8; ++k) out.push_back(static_cast<unsigned char>(r.label[k]));
        for (int v : {r.key, r.input, r.output, r.relay, r.control}) out.push_back(static_cast<unsigned char>(v));
    }
    return out;
}

// The times are those at which the reader saw the bytes, not at which they arrived. Bytes read in
// one chunk share one time.
struct Frame {
    std::vector<std::uint8_t> bytes;
    Clock::time_point first_seen, last_seen;
    Clock::duration longest_wait_inside{};  // between two reads within the frame
};

class SalvoPacing : public TerminalTest {
protected:
    // The line and clock members are built before this body runs, so setup_ports already finds
    // both in place.
    SalvoPacing() { setup_ports(); }

    std::vector<Frame> read_frames(std::size_t count) {
        // The last element is always the frame still being filled. Asking for 6 frames therefore
        // runs until there are 7 elements, the seventh having just been opened.
        std::vector<Frame> frames(1);
        Clock::time_point previous_byte_seen{};
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
        while (frames.size() <= count && Clock::now() < give_up) {
            std::vector<std::uint8_t> chunk = line.sent(20);
            if (chunk.empty()) continue;
            const Clock::time_point at = Clock::now();
            for (std::uint8_t b : chunk) {
                // Fetched anew for each byte, because emplace_back below may move the frames and
                // leave an older reference dangling.
                Frame& f = frames.back();
                if (f.bytes.empty()) f.first_seen = at;
                else f.longest_wait_inside = std::max(f.longest_wait_inside, at - previous_byte_seen);
                previous_byte_seen = at;
                f.bytes.push_back(b);
                // The terminator closes the frame. This works because a value of 255 is not sent
                // as a bare 0xFF within the data.
                if (b == 0xFF) {
                    f.last_seen = at;
                    frames.emplace_back();
                }
            }
        }
        // Drops the open frame. After a timeout this is the incomplete one, so the caller notices
        // the shortfall from the number of frames.
        frames.pop_back();
        return frames;
    }

    FakeLine line;
    RealTimeBackend clock;
};

}  // namespace

// The line goes in the middle of a send: the frame may hold part of the
// list, so nothing is recorded as sent and the list goes on saying NOT SENT.
TEST_F(SalvoPacing, ASendTheLineLosesOnTheWayRecordsNothingAsSent) {
    write_file_bytes("SALVO.DAT", file_of({{0, "NEWS    ", 0, 1, 2, 0, 0x01}, {1, "SPORT   ", 0, 3, 4, 0, 0x01}}));
    ASSERT_TRUE(create_salvo_alphas());
    std::thread cut([&] {
        read_frames(1);  // the count has gone out
        line.hang_up();
    });
    const bool whole = send_salvos(27, 4);
    cut.join();
    EXPECT_FALSE(whole);
    EXPECT_FALSE(platform::file_exists("SALVO.SNT"));
    EXPECT_TRUE(salvos_differ_from_sent()) << "NOT SENT stays";
}

TEST_F(SalvoPacing, ASecondBetweenTheFramesAndNoneInsideThem) {
    // 1000 records in 128 salvos: the largest list, 13,560 bytes.
    std::vector<Rec> records;
    // k * 128 / 1000 rises from 0 to 127 without gaps: k = 7 still gives 0 and k = 8 gives 1, so
    // each salvo has seven or eight neighbouring records. The other values run up to 255, the one
    // that could be mistaken for a terminator.
    for (int k = 0; k < 1000; ++k) records.push_back({k * 128 / 1000, "PACED   ", k % 256, k % 256, k % 256, 0, 0x01});
    write_file_bytes("SALVO.DAT", file_of(records));
    ASSERT_TRUE(create_salvo_alphas());
    ASSERT_EQ(alpha_count, 128);

    std::vector<Frame> frames;
    // The reader has to run while send_salvos is sending, or the times would say nothing about the
    // pauses. It alone writes frames until the join.
    std::thread reader([&] { frames = read_frames(6); });
    send_salvos(27, 4);
    reader.join();

    ASSERT_EQ(frames.size(), 6u);
    std::size_t total = 0;
    const std::uint8_t codes[] = {0xE9, 0xE8, 0xED, 0xEB, 0xEA, 0xEC};
    // A reader may see a frame late, which shortens the pause after it;
    // the lateness does not add up, so the pauses together are held to the full second each.
    const milliseconds pause(1000), read_late(50), plainly_no_pause(500);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(testing::Message() << "frame " << k);
        EXPECT_EQ(frames[k].bytes.front(), codes[k]);
        // The limit lies well below the one-second pause but far above ordinary scheduling delays,
        // so a pause in the wrong place stands out.
        EXPECT_LT(frames[k].longest_wait_inside, plainly_no_pause) << "no pause inside a frame";
        total += frames[k].bytes.size();
        if (k == 1) {
            EXPECT_LT(frames[1].first_seen - frames[0].last_seen, plainly_no_pause) << "the keys follow the count";
        } else if (k >= 2) {
            // A frame seen up to 50 ms late makes the next pause look shorter, so 950 ms is
            // accepted for a single one.
            EXPECT_GE(frames[k].first_seen - frames[k - 1].last_seen, pause - read_late);
        }
    }
    EXPECT_EQ(total, 13560u);
    // Spans the pauses before frames 2, 3, 4 and 5. The lateness is allowed only once for all of
    // them, so the bound is 3950 ms and not 3800.
    EXPECT_GE(frames[5].first_seen - frames[1].last_seen, 4 * pause - read_late) << "four full pauses";
}

namespace {

class SalvosWithSimulator : public TerminalTest {
protected:
    SalvosWithSimulator() : simulator((scratch.path() / "line").string()) {
        register_xpoint_handlers();
        register_alpha_handlers();
        register_salvo_handlers();
    }
    ~SalvosWithSimulator() override { reset_port(model::settings().port); }

    void connect() {
        ASSERT_TRUE(simulator.start()) << "the simulator did not come up";
        set_port_device(model::settings().port, (scratch.path() / "line").string());
        setup_ports();
        ASSERT_TRUE(run_until([] { return model::link().got_mcu_xmap == 1; }, 5000)) << "no map from the simulator";
    }

    // Runs the heartbeat and the pump as a screen loop does, until done() or the time is up.
    bool run_until(const std::function<bool()>& done, int limit_ms) {
        return passes_until([] { do_time(); check_rcvd_data(); }, done, limit_ms, 50);
    }

    RealTimeBackend clock;
    SimulatorProcess simulator;
};

}  // namespace

TEST_F(SalvosWithSimulator, AFiredSalvoComesBackAsTakesOnTheMap) {
    // Salvo 1 routes inputs 21 and 22 to outputs 11 and 12; salvo 2 input 23 to output 13.
    write_file_bytes("SALVO.DAT", file_of({{0, "FIRST   ", 0, 20, 10, 0, 0x01},
                                           {0, "FIRST   ", 0, 21, 11, 3, 0x11},
                                           {1, "SECOND  ", 1, 22, 12, 0, 0x01}}));
    connect();
    ASSERT_NE(model::frame().outputs[10], 20);
    const std::uint8_t output_12_before = model::frame().outputs[12];

    model::session().screen_active = screens::crosspoint_map;
    model::session().in_page = model::session().out_page = 0;
    xpoint_screen();
    ASSERT_TRUE(create_salvo_alphas());
    send_salvos(27, 4);
    count_salvos();
    read_a_record(1, working_salvo);
    trigger_salvo();

    EXPECT_TRUE(run_until([] { return model::frame().outputs[10] == 20 && model::frame().outputs[11] == 21; }, 5000)) << "the takes were reported";
    EXPECT_EQ(con::screen().at(xpoint_cell_column(20), xpoint_row(10)).ch, 'X');
    EXPECT_EQ(con::screen().at(xpoint_cell_column(21), xpoint_row(11)).ch, 'X');
    EXPECT_EQ(model::frame().outputs[12], output_12_before) << "salvo 2 was not fired";
}

TEST_F(SalvosWithSimulator, SentSalvosComeBackLabelledRunByRun) {
    // The labels sort in another order than the salvos stand in the file.
    const std::vector<unsigned char> file = file_of({{2, "ZULU    ", 5, 1, 2, 0, 0x01},
                                                     {2, "ZULU    ", 5, 3, 4, 7, 0x11},
                                                     {6, "ALPHA   ", 9, 0, 0, 8, 0x20},
                                                     {8, "mike    ", 1, 5, 6, 9, 0x41},
                                                     {8, "mike    ", 1, 7, 8, 0, 0x03}});
    write_file_bytes("SALVO.DAT", file);
    connect();
    ASSERT_TRUE(create_salvo_alphas());
    send_salvos(27, 4);

    model::detail::writable_link().got_sysinfo = 0;
    send_request(wire::configuration_request);
    // The inhibit rows close the stream, after the salvos.
    ASSERT_TRUE(run_until([] { return model::link().got_sysinfo == 14; }, 10000)) << "the stream stopped at " << model::link().got_sysinfo;
    EXPECT_EQ(read_file_bytes("SALVO.001"), file);
    EXPECT_EQ(number_of_salvos, 5);
    EXPECT_EQ(read_file_bytes("SALVO.DAT"), file) << "the salvo file itself is left to the retrieval";
}
