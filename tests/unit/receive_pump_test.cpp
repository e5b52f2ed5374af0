// The receive pump fed through the port driver's ring, as the receive side
// of the device fills it: frames across calls, every way a frame is dropped,
// and the result each call returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/tmrterm.h"
#include "model/frame.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/receive_state.h"
#include "serial/serial_device.h"
#include "serial/wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What a handler found when the pump called it.
struct HandlerCall {
    std::uint8_t code;
    std::uint8_t address_1;
    std::uint8_t address_2;
    Bytes data;  // the frame's data bytes, the check byte last
};

// Filled by record_call while the pump runs, in the order the handlers are called. It outlives a
// single test, so the fixture's constructor empties it, and the tests that loop over cases empty
// it again for each case.
std::vector<HandlerCall> calls;

void record_call(const ReceivedFrame& frame) {
    // The data bytes are copied out, so an entry stays as the handler saw it even after the pump
    // fills its buffer with the next frame.
    calls.push_back({frame.code, frame.address_1, frame.address_2, Bytes(frame.data.begin(), frame.data.end())});
}

// True when the receive state is the one between frames. 0xFF marks the control code, both address
// bytes and the last byte as empty, which works because 0xFF is the terminator and cannot be a
// code or an address. The check sum and the byte count start from 0 instead.
bool is_idle() {
    return receive_state().ctl_char == 0xFF && receive_state().address_1 == 0xFF && receive_state().address_2 == 0xFF && receive_state().rx_buf == 0xFF &&
           receive_state().check_sum == 0 && receive_state().temp_buffer_count == 0;
}

// Every control code gets the recording handler; the pump keeps only those
// of the codes the controller sends.
class ReceivePumpTest : public ::testing::Test {
protected:
    ReceivePumpTest() {
        reset_system_tables();
        reset_port_driver();
        set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize);
        clear_all_buffers();
        calls.clear();
        // The loop stops at 0xFE because 0xFF ends a frame and is no code of its own.
        for (int code = 0x80; code <= 0xFE; ++code) register_receive_handler(code, record_call);
    }
    ~ReceivePumpTest() override {
        // The registered handlers live outside the fixture, so they are taken out here; otherwise
        // record_call would stay registered after the test that wanted it.
        for (int code = 0x80; code <= 0xFE; ++code) register_receive_handler(code, nullptr);
        reset_port_driver();
    }

    // Puts the bytes into the ring and runs the pump once; the pump must
    // leave the ring empty.
    std::int16_t pump(const Bytes& bytes) {
        // The bytes go in as one piece, so a caller may pass no more than the ring holds;
        // ring_sized cuts longer input. The result is that of a single check_rcvd_data call, which
        // therefore has to consume everything. A ring that is not empty is reported without
        // stopping the test, so the caller still compares the result.
        port_received(model::settings().port, bytes.data(), bytes.size());
        std::int16_t result = check_rcvd_data();
        EXPECT_EQ(check_port_hw(model::settings().port), 0) << "the ring was not drained";
        return result;
    }
};

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A label frame of n characters whose check byte is right.
Bytes character_frame(std::uint8_t code, int n) {
    Bytes frame{code};
    std::uint8_t sum = 0;
    for (int k = 0; k < n; ++k) {
        // The characters stay between 0x20 and 0x7E, so none can be mistaken for a control byte,
        // which has the top bit set. For n = 3 they are 0x20, 0x27 and 0x2E; they add up to 0x75,
        // which is also the check byte, since masking with 0x7F changes nothing there.
        std::uint8_t c = static_cast<std::uint8_t>(0x20 + (k * 7) % 0x5F);
        frame.push_back(c);
        sum = static_cast<std::uint8_t>(sum + c);
    }
    return frame + Bytes{static_cast<std::uint8_t>(sum & 0x7F), 0xFF};
}

// A crosspoint map frame opened and n zero data bytes, not yet ended.
Bytes zero_frame(int n) { return Bytes{wire::crosspoint_map} + Bytes(n, 0x00); }

// Splits bytes into pieces the 4000-byte ring can hold.
std::vector<Bytes> ring_sized(const Bytes& bytes) {
    std::vector<Bytes> pieces;
    // A frame of 20002 bytes gives five pieces of 4000 and a last one of 2, which is why the long
    // cases below list six results.
    for (std::size_t at = 0; at < bytes.size(); at += kPortInputBufferSize) {
        std::size_t end = std::min(bytes.size(), at + kPortInputBufferSize);
        pieces.emplace_back(bytes.begin() + at, bytes.begin() + end);
    }
    return pieces;
}

struct ExpectedCall {
    std::uint8_t code;
    std::uint8_t address_1, address_2;
    // Counts the check byte too: a take with the single pair 0x48 0x01 reaches its handler with 3
    // data bytes. The address bytes are not among them.
    int count;
    Bytes data;  // checked when not empty
};

// Frames dropped, by reason: bad check, too long, interrupted, stray bytes, line error, not taken.
using Drops = std::array<std::uint64_t, kDropReasons>;
// Builds an expected counter array with one reason raised. Calls nest to combine reasons:
// drops(interrupted, 1, drops(stray, 2)) expects one interrupted frame and two stray bytes, with
// the other reasons at 0.
Drops drops(DropReason reason, std::uint64_t count, Drops more = {}) {
    more[static_cast<int>(reason)] += count;
    return more;
}
constexpr Drops kNoDrops{};
using enum DropReason;

struct PumpCase {
    std::string name;
    std::vector<Bytes> pump_calls;   // the bytes waiting at each call of the pump
    std::vector<std::int16_t> results;  // what each call returns
    std::vector<ExpectedCall> handled;  // each also counts as a frame accepted
    Drops dropped;
    // Compared with both the link's got_poll_response flag and the polls_answered counter, so a
    // case can expect only 0 or 1 here.
    std::int16_t poll_response = 0;
    // False for a case that ends with a frame still open. The next case is not disturbed by it,
    // since the test clears the buffers before each one.
    bool idle_after = true;
};

// The pair 0x48 0x01 stands for 0x48 + 0x80 = 200, and 200 & 0x7F gives the check byte 0x48. The
// address bytes 0x01 and 0x02 are not part of the sum; with them it would be 0x4B.
const Bytes take_frame{0xFE, 0x01, 0x02, 0x48, 0x01, 0x48, 0xFF};
// The three pairs give 0xFF, 0x0F and 0x3F. Their sum is 0x14D, and the low seven bits make the
// check byte 0x4D.
const Bytes masks_frame{0xF0, 0x7F, 0x01, 0x0F, 0x00, 0x3F, 0x00, 0x4D, 0xFF};

// A call returns what its last deciding byte set: 1 while a frame is open, 99 after a drop, or the
// frame's own number once handled. A poll response decides nothing, so after an open take the
// result stays 1. The crosspoint map's own number is also 1, so for that code the handled list
// tells an open frame from a finished one. In the label case the characters of STUDIO 1 add up to
// 553, and 553 & 0x7F is 0x29.
std::vector<PumpCase> pump_cases() {
    return {
        {"take across three calls", {{0xFE, 0x01}, {0x02, 0x48}, {0x01, 0x48, 0xFF}}, {1, 1, 0},
         {{0xFE, 1, 2, 3, {0x48, 0x01, 0x48}}}, kNoDrops},
        {"take with check byte 0x49", {{0xFE, 0x01, 0x02, 0x48, 0x01, 0x49, 0xFF}}, {99}, {}, drops(bad_check, 1)},
        {"poll response inside a take: frame dropped, its rest stray",
         {{0xFE, 0x01, 0x02, 0x48, 0x01, 0xF4}, {0x48, 0xFF}}, {1, 99}, {}, drops(interrupted, 1, drops(stray, 2)), 1},
        {"poll response alone leaves the result at 0", {{0xF4}}, {0}, {}, kNoDrops, 1},
        {"active masks opened inside a take", {Bytes{0xFE, 0x01, 0x02, 0x48} + masks_frame}, {2},
         {{0xF0, 0, 0, 7, {0x7F, 0x01, 0x0F, 0x00, 0x3F, 0x00, 0x4D}}}, drops(interrupted, 1)},
        {"a new control byte drops the open frame", {{0xFE, 0x01, 0x02, 0x48, 0xF6}}, {1}, {}, drops(interrupted, 1),
         0, false},
        {"salvo trigger has no handler in the terminal", {{0xE7, 0x48, 0x01, 0x48, 0xFF}}, {99}, {},
         drops(not_taken, 1)},
        {"stray data bytes", {{0x48, 0x01}}, {99}, {}, drops(stray, 2)},
        {"terminator with no frame open", {{0xFF}}, {99}, {}, drops(stray, 1)},
        {"terminator right after the control byte", {{0xF6, 0xFF}}, {99}, {}, drops(bad_check, 1)},
        {"terminator right after a take's control byte", {{0xFE, 0xFF}}, {99}, {}, drops(bad_check, 1)},
        {"terminator after one address byte", {{0xFE, 0x01, 0xFF}}, {99}, {}, drops(bad_check, 1)},
        {"terminator after both address bytes", {{0xFE, 0x01, 0x02, 0xFF}}, {99}, {}, drops(bad_check, 1)},
        {"salvo label STUDIO 1: the check byte is not summed",
         {{0xEC, 0x53, 0x54, 0x55, 0x44, 0x49, 0x4F, 0x20, 0x31, 0x29, 0xFF}}, {8}, {{0xEC, 0, 0, 9, {}}}, kNoDrops},
        {"only bit 0 of a pair's second byte counts", {{0xF0, 0x7F, 0x7F, 0x0F, 0x02, 0x3F, 0x7E, 0x4D, 0xFF}},
         {2}, {{0xF0, 0, 0, 7, {}}}, kNoDrops},
        {"an odd payload sums the check byte into a pair", {{0xF6, 0x10, 0x00, 0x05, 0x15, 0xFF}}, {1},
         {{0xF6, 0, 0, 4, {}}}, kNoDrops},
        {"two frames in one call: the last result stands", {take_frame + masks_frame}, {2},
         {{0xFE, 1, 2, 3, {}}, {0xF0, 0, 0, 7, {}}}, kNoDrops},
        {"a frame after stray bytes", {Bytes{0x12, 0x34} + masks_frame}, {2}, {{0xF0, 0, 0, 7, {}}},
         drops(stray, 2)},
        {"input labels, 2048 characters", {character_frame(0xFC, 2048)}, {6}, {{0xFC, 0, 0, 2049, {}}}, kNoDrops},
        {"input labels, 2047 characters still reach the handler", {character_frame(0xFC, 2047)}, {6},
         {{0xFC, 0, 0, 2048, {}}}, kNoDrops},
        // 20000 data bytes are the most a frame holds; the one beyond drops it.
        {"20000 data bytes, the check byte last", ring_sized(zero_frame(19999) + Bytes{0x00, 0xFF}),
         {1, 1, 1, 1, 1, 1}, {{0xF6, 0, 0, 20000, {}}}, kNoDrops},
        {"20001 data bytes", ring_sized(zero_frame(20001)), {1, 1, 1, 1, 1, 99}, {}, drops(too_long, 1)},
        {"the rest of a frame that grew too long is stray", ring_sized(zero_frame(20001) + Bytes{0x00, 0xFF}),
         {1, 1, 1, 1, 1, 99}, {}, drops(too_long, 1, drops(stray, 2))},
    };
}

}  // namespace

TEST_F(ReceivePumpTest, FramesAndDroppedBytes) {
    for (const PumpCase& c : pump_cases()) {
        SCOPED_TRACE(c.name);
        // The state is shared by the whole table, so each case starts from cleared buffers, an
        // empty call list and zeroed counters. The poll flag needs its own reset because
        // clear_all_buffers leaves it alone.
        clear_all_buffers();
        calls.clear();
        model::detail::writable_link().got_poll_response = 0;
        reset_link_counters();

        std::vector<std::int16_t> results;
        std::uint64_t bytes = 0;
        for (const Bytes& piece : c.pump_calls) {
            results.push_back(pump(piece));
            // Every byte put into the ring counts as received, including stray bytes, terminators
            // and the bytes of dropped frames.
            bytes += piece.size();
            EXPECT_LE(receive_state().temp_buffer_count, kReceiveBufferSize);
        }
        EXPECT_EQ(results, c.results);

        // The counters each case moves, and no other.
        EXPECT_EQ(Drops(std::to_array(model::link_counters().frames_dropped)), c.dropped);
        // The counters are indexed by the code without its top bit, so 0xFE is counted at 126.
        // Comparing all 128 entries also catches a frame counted under the wrong code.
        std::uint64_t accepted[128] = {};
        for (const ExpectedCall& call : c.handled) ++accepted[call.code & 0x7F];
        EXPECT_TRUE(std::equal(std::begin(accepted), std::end(accepted), std::begin(model::link_counters().frames_accepted)));
        EXPECT_EQ(model::link_counters().polls_answered, static_cast<std::uint64_t>(c.poll_response));
        EXPECT_EQ(model::link_counters().bytes_received, bytes);

        // This has to stop the test on a mismatch, because the loop below uses the same index for
        // both lists.
        ASSERT_EQ(calls.size(), c.handled.size());
        for (std::size_t k = 0; k < calls.size(); ++k) {
            EXPECT_EQ(calls[k].code, c.handled[k].code) << "call " << k;
            EXPECT_EQ(calls[k].address_1, c.handled[k].address_1) << "call " << k;
            EXPECT_EQ(calls[k].address_2, c.handled[k].address_2) << "call " << k;
            EXPECT_EQ(calls[k].data.size(), static_cast<std::size_t>(c.handled[k].count)) << "call " << k;
            if (!c.handled[k].data.empty()) {
                EXPECT_EQ(calls[k].data, c.handled[k].data) << "call " << k;
            }
        }
        EXPECT_EQ(model::link().got_poll_response, c.poll_response);
        EXPECT_EQ(is_idle(), c.idle_after);
    }
}

// Each code the controller sends, built as the senders build frames, gives
// its own result once its handler has seen it.
TEST_F(ReceivePumpTest, EveryDispatchedCodeReturnsItsResult) {
    // Pairs a control code with the number check_rcvd_data returns after that code's handler has
    // run.
    struct Dispatch {
        std::uint8_t code;
        std::int16_t result;
    };
    const Dispatch dispatches[] = {
        {0xFE, 0}, {0xF6, 1},  {0xF0, 2},  {0xFD, 3},  {0xFA, 4},  {0xF9, 5},  {0xFC, 6},  {0xFB, 7},
        {0xEC, 8}, {0xEB, 9}, {0xE8, 10}, {0xE9, 11}, {0xE0, 12}, {0xE5, 13}, {0xF8, 14},
    };
    // Static, so that the sink's lambda can reach it without a capture. It therefore keeps its
    // bytes from one code to the next and is emptied at the start of each round.
    static Bytes frame;
    set_byte_sink([](std::uint8_t byte) { frame.push_back(byte); });
    for (const Dispatch& d : dispatches) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int(d.code));
        frame.clear();
        calls.clear();
        FrameSender sender;
        if (wire::has_address_bytes(d.code)) {
            // Output 0xA7 does not fit in seven bits, so the test fails if either address byte is
            // lost or the two are put together wrongly.
            sender.begin(d.code, 0xA7);
        } else {
            sender.begin(d.code);
        }
        // The values sit on both sides of the seven-bit limit: 0x80 and 0xFF need the second byte
        // of a pair, 0x7F just does without it. Character messages have no second byte, so their
        // values are masked first.
        const Bytes payload{0x00, 0x7F, 0x80, 0xFF, 0x41};
        for (std::uint8_t value : payload) {
            if (wire::is_character_message(d.code)) {
                sender.character(value & 0x7F);
            } else {
                sender.paired(value);
            }
        }
        sender.end();

        EXPECT_EQ(pump(frame), d.result);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].code, d.code);
        if (wire::has_address_bytes(d.code)) {
            EXPECT_EQ(wire::address_output(calls[0].address_1, calls[0].address_2), 0xA7);
        } else {
            // A code without address bytes hands its handler zeros, not the 0xFF that marks an
            // address as empty in the receive state.
            EXPECT_EQ(calls[0].address_1, 0);
            EXPECT_EQ(calls[0].address_2, 0);
        }
        if (wire::is_character_message(d.code)) {
            // The masked characters add up to 0x13F, which leaves 0x3F as the check byte. The
            // paired form below sums the full values to 0x23F and so ends in the same check byte.
            EXPECT_EQ(calls[0].data, (Bytes{0x00, 0x7F, 0x00, 0x7F, 0x41, 0x3F}));
        } else {
            EXPECT_EQ(calls[0].data, (Bytes{0x00, 0x00, 0x7F, 0x00, 0x00, 0x01, 0x7F, 0x01, 0x41, 0x00, 0x3F}));
        }
        EXPECT_TRUE(is_idle());
    }
    // Takes the sink out again, so that bytes sent by later tests do not land in this test's
    // static frame.
    set_byte_sink(nullptr);
}

// The driver reports a damaged byte after the bytes received before it.
TEST_F(ReceivePumpTest, LineErrorDropsThePartialFrameAndLeavesTheResult) {
    reset_link_counters();
    const Bytes take_start{0xFE, 0x01, 0x02, 0x48};
    port_received(model::settings().port, take_start.data(), take_start.size());
    // Reported after the four bytes are in the ring and before the pump runs, so one call meets
    // both the open take and the error. The pump helper cannot do this, since it only puts in
    // bytes.
    port_line_error(model::settings().port, line_status::parity_error);
    EXPECT_EQ(check_rcvd_data(), 1) << "the result of the last byte before the error";
    EXPECT_TRUE(is_idle());
    EXPECT_EQ(model::link_counters().frames_dropped[static_cast<int>(DropReason::line_error)], 1u);

    EXPECT_EQ(pump({0x01, 0x48, 0xFF}), 99) << "the rest of the take is stray";
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(model::link_counters().frames_dropped[static_cast<int>(DropReason::stray)], 3u);

    port_line_error(model::settings().port, line_status::framing_error);
    // With no bytes waiting, nothing sets a result, so the error alone leaves it at 0.
    EXPECT_EQ(check_rcvd_data(), 0);
    EXPECT_EQ(model::link_counters().frames_dropped[static_cast<int>(DropReason::line_error)], 1u)
        << "no frame was open: only the error itself is counted";
    EXPECT_EQ(model::link_counters().framing_errors, 1u);
    EXPECT_EQ(pump(masks_frame), 2) << "the next frame is received whole";
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ReceivePumpTest, CataloguedCodeWithoutItsHandlerIsDiscarded) {
    register_receive_handler(wire::take, nullptr);
    // The frame is well formed and its code is one the pump dispatches, so only the missing
    // handler can cause the 99. Putting the handler back and sending the same bytes gives 0.
    EXPECT_EQ(pump(take_frame), 99);
    EXPECT_TRUE(calls.empty());
    register_receive_handler(wire::take, record_call);
    EXPECT_EQ(pump(take_frame), 0);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ReceivePumpTest, NothingWaitingReturnsZeroAndKeepsTheOpenFrame) {
    EXPECT_EQ(pump({0xFE, 0x01}), 1);
    // The pump is called with an empty ring. Its 0 is the same number a finished take returns, so
    // a caller cannot tell the two apart by the result alone. The second address is still 0xFF
    // because that byte has not arrived.
    EXPECT_EQ(check_rcvd_data(), 0);
    EXPECT_EQ(receive_state().ctl_char, 0xFE);
    EXPECT_EQ(receive_state().address_1, 0x01);
    EXPECT_EQ(receive_state().address_2, 0xFF);
}

TEST_F(ReceivePumpTest, ClearingFillsTheBufferAndTouchesNothingElse) {
    model::session().loop = 7;
    model::detail::writable_link().got_poll_response = 1;
    // Leaves a crosspoint map open with three data bytes, so the clearing has a control code, a
    // count and buffer contents to wipe.
    pump({0xF6, 0x12, 0x34, 0x56});
    clear_all_buffers();
    EXPECT_TRUE(is_idle());
    // Stops at the first wrong byte, so a clearing that fails does not print one message for each
    // byte of the buffer.
    for (int k = 0; k < kReceiveBufferSize; ++k) ASSERT_EQ(receive_state().temp_recv_buffer[k], 0xFF) << "byte " << k;
    EXPECT_EQ(model::session().loop, 7);
    EXPECT_EQ(model::link().got_poll_response, 1);
}
