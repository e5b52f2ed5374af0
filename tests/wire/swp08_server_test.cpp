// The router control protocol server on the network service, with clients
// on real sockets, the terminal's port on a pseudo-terminal and the
// simulated controller at its far end. The controller's answers are held
// back where a test must see what the clients have before the frame
// reports a take.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/frame.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "net/net_service.h"
#include "net/protocols.h"
#include "net/swp08/swp08_codec.h"
#include "net/swp08/swp08_server.h"
#include "net/videohub/videohub_server.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "sim/controller.h"
#include "support/fake_line.h"
#include "support/loopback_client.h"
#include "support/test_support.h"
#include "xpoint/xpoint.h"

namespace {

using swp08::Bytes;

// An ACK or a NAK takes an entry of its own in a client's record, next to the messages, so one
// comparison of vectors checks both the content and the order of what arrived.
const Bytes kAck{swp08::ACK};
const Bytes kNak{swp08::NAK};

// One client: what it reads is split into ACKs ({0x06}), NAKs ({0x15}) and
// messages.
class Client : swp08::FrameSink {
public:
    // The server runs on the test's own thread, inside pass(). The socket is made non-blocking
    // because a client waiting in a call of its own would keep the server from ever answering it.
    Client(int port, const char* from) : socket_(static_cast<std::uint16_t>(port), {.from = from}) {
        ::fcntl(socket_.fd(), F_SETFL, ::fcntl(socket_.fd(), F_GETFL) | O_NONBLOCK);
    }
    bool connected() const { return socket_.connected(); }

    // The bytes go out in one write, and a short count fails the test, as nothing sends the rest
    // later.
    void send(const Bytes& bytes) { ASSERT_EQ(::write(socket_.fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void ask(const Bytes& message) { send(swp08::frame(message)); }

    // The reader is a member, not a local, because a frame may be split over two reads; feed()
    // reports what it finds through on_frame_event().
    void read() {
        Bytes got;
        socket_.read_into(got);
        reader_.feed(got, *this);
    }
    // What arrived since the last call.
    std::vector<Bytes> take() {
        // Reading first makes the result include bytes still in the socket. The swap leaves seen_
        // empty, so the next seen() counts from zero.
        read();
        std::vector<Bytes> got;
        got.swap(seen_);
        return got;
    }
    // Unlike take() this consumes nothing, so a condition may call it on every pass and wait for a
    // number of entries. The reference shows the live record: a later read adds to it and take()
    // empties it.
    const std::vector<Bytes>& seen() {
        read();
        return seen_;
    }

private:
    // A bad frame leaves a two-byte marker instead of vanishing, so damaged output from the server
    // spoils the expected count or comparison.
    void on_frame_event(swp08::Event event, std::span<const std::uint8_t> message) override {
        if (event == swp08::Event::message) seen_.emplace_back(message.begin(), message.end());
        if (event == swp08::Event::ack) seen_.push_back(kAck);
        if (event == swp08::Event::nak) seen_.push_back(kNak);
        if (event == swp08::Event::bad_frame) seen_.push_back({0xBA, 0xD0});
    }
    LoopbackClient socket_;
    swp08::FrameReader reader_;
    std::vector<Bytes> seen_;
};

// Server, terminal and simulated controller share one thread and move only while pass() runs. A
// test therefore sends, runs passes until a condition holds, and then compares the clients'
// records, to_controller and the terminal's model.
class Swp08Server : public TerminalTest {
protected:
    Swp08Server() {
        reset_system_tables();
        register_xpoint_handlers();
        setup_ports();
        // The map has arrived: the terminal holds the controller's routing, and the link is up.
        for (int o = 0; o < kChannels; ++o) model::detail::writable_frame().outputs[o] = controller.state().crosspoints[o];
        model::detail::writable_link().connected = 1;
        // "%-4d" pads the number to four places, so each name has 8 characters: k = 255 gives "MON
        // 256 ", which the names test expects at the end of its last message.
        for (int k = 0; k < kChannels; ++k) {
            std::snprintf(model::detail::writable_frame().input_alphas[k], sizeof model::detail::writable_frame().input_alphas[k], "CAM %-4d", k + 1);
            std::snprintf(model::detail::writable_frame().output_alphas[k], sizeof model::detail::writable_frame().output_alphas[k], "MON %-4d", k + 1);
        }
        port_ = free_loopback_port();
        std::string error;
        net::ListenAddress address{"127.0.0.1", static_cast<std::uint16_t>(port_)};
        // A constructor cannot use ASSERT, which returns from the function. The result is kept in
        // started_ and each test asserts it first.
        started_ = net::start_protocol("SW-P-08", address, error);
        EXPECT_TRUE(started_) << error;
    }
    // The service outlives a fixture unless it is stopped. Stopping it here, before the members
    // go, also leaves the next test with its own service alone in service_views().
    ~Swp08Server() override {
        net::stop_services();
        reset_port(model::settings().port);
    }

    // The kernel completes a connection before the server accepts it. The 20 ms of passes let the
    // server take the client in, so that it is there for reports sent to every client. The address
    // matters where locks are involved, as they are held by address.
    std::unique_ptr<Client> connect(const char* from = "127.0.0.1") {
        auto c = std::make_unique<Client>(port_, from);
        EXPECT_TRUE(c->connected());
        run_for(20);
        return c;
    }

    // Passes of a screen loop: the wait (which serves the sockets), the
    // receive pump, the queued takes. What the terminal sends reaches the
    // controller; its answers reach the terminal unless held back.
    void pass() {
        // The order lets a request travel far in one pass: the wait serves the sockets, the pump
        // takes in earlier answers, the queued takes go on the line, and the bytes are then handed
        // to the controller.
        platform::wait_for_event(2);
        check_rcvd_data();
        net::send_queued_takes();
        Bytes sent = line.sent();
        if (!sent.empty()) {
            to_controller.insert(to_controller.end(), sent.begin(), sent.end());
            controller.receive(sent.data(), sent.size());
            Bytes answer = controller.take_output();
            held.insert(held.end(), answer.begin(), answer.end());
        }
        // Only the answers are held, never the requests: with hold set the controller has already
        // acted on a take the terminal does not yet know of. Once hold is cleared, the next pass
        // delivers everything held, in order.
        if (!hold && !held.empty()) {
            line.send(held);
            held.clear();
        }
    }
    // The limit is real time, as the fixture runs on the real clock. The result is false when it
    // runs out, so callers wrap it in ASSERT_TRUE.
    bool run_until(const std::function<bool()>& done, int limit_ms = 3000) {
        return passes_until([&] { pass(); }, done, limit_ms);
    }
    // Runs its full time whatever happens. Tests use it before checking that something did not
    // arrive, since a condition to wait for cannot show that.
    void run_for(int ms) {
        const std::int64_t end = platform::now_ms() + ms;
        while (platform::now_ms() < end) pass();
    }

    RealTimeBackend clock;
    FakeLine line;
    sim::Controller controller;
    // Everything the terminal has put on the line since the test began. It is not cleared between
    // steps, so an empty value means no take has gone out at all.
    Bytes to_controller;
    Bytes held;  // the controller's answers not yet on the line
    bool hold = false;
    int port_ = 0;
    bool started_ = false;
};

// For messages whose place among the others is not fixed; only whole, equal messages count.
std::size_t count_of(const std::vector<Bytes>& messages, const Bytes& m) {
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), m));
}

}  // namespace

TEST_F(Swp08Server, ConnectIsAcknowledgedAndBothClientsHearOfItOnlyFromTheFrame) {
    ASSERT_TRUE(started_);
    auto a = connect();
    auto b = connect();
    // The source must differ from the present route, or the later check that the model is still
    // unchanged could not hold: an output on 9 is sent to 10, any other to 9.
    const int wanted = model::frame().outputs[7] == 9 ? 10 : 9;

    hold = true;
    a->ask({0x02, 0x00, 0x00, 7, static_cast<std::uint8_t>(wanted)});
    ASSERT_TRUE(run_until([&] { return !a->seen().empty(); }));
    // The ACK and the take are waited for separately, because the ACK does not depend on the
    // frame. A filled held shows that the controller has answered and that the answer is being
    // kept back.
    ASSERT_TRUE(run_until([&] { return !held.empty(); })) << "the take reached the controller";
    EXPECT_EQ(to_controller, (Bytes{0xFE, 0x00, 0x07, static_cast<std::uint8_t>(wanted), 0x00,
                                    static_cast<std::uint8_t>(wanted), 0xFF}));
    run_for(100);
    EXPECT_EQ(a->take(), (std::vector<Bytes>{kAck})) << "the ACK alone until the frame reports the take";
    EXPECT_TRUE(b->take().empty());
    EXPECT_NE(model::frame().outputs[7], wanted);

    hold = false;
    const Bytes connected{0x04, 0x00, 0x00, 7, static_cast<std::uint8_t>(wanted)};
    // Both records were emptied above, so one entry each means the report alone: the client that
    // asked gets the same message as the other, without a second ACK.
    ASSERT_TRUE(run_until([&] { return a->seen().size() == 1 && b->seen().size() == 1; }));
    EXPECT_EQ(a->take(), (std::vector<Bytes>{connected}));
    EXPECT_EQ(b->take(), (std::vector<Bytes>{connected}));
    EXPECT_EQ(model::frame().outputs[7], wanted);
}

TEST_F(Swp08Server, InterrogateDumpAndNames) {
    ASSERT_TRUE(started_);
    auto a = connect();
    a->ask({0x01, 0x00, 0x10, 72});  // destination 200
    ASSERT_TRUE(run_until([&] { return a->seen().size() == 2; }));
    // The third byte carries the high parts of both numbers. Destination 200 is 128 + 72, giving
    // 0x10 and 72; a source of 130 would add 0x01 there and leave 2 in the last byte.
    EXPECT_EQ(a->take(), (std::vector<Bytes>{kAck, {0x03, 0x00, static_cast<std::uint8_t>(0x10 | (model::frame().outputs[200] >> 7)),
                                                     72, static_cast<std::uint8_t>(model::frame().outputs[200] & 0x7F)}}));

    a->ask({0x15, 0x00});
    // One ACK and four messages of 64 destinations each, 256 in all.
    ASSERT_TRUE(run_until([&] { return a->seen().size() == 5; }));
    auto dump = a->take();
    EXPECT_EQ(dump[0], kAck);
    for (int k = 0; k < 4; ++k) {
        const Bytes& m = dump[1 + k];
        // 5 bytes of header and 64 two-byte sources make 133. The check is fatal because the loop
        // below indexes up to m[132].
        ASSERT_EQ(m.size(), 133u);
        for (int t = 0; t < 64; ++t) {
            const int d = 64 * k + t;
            // Sources are sent high byte first. Destination 200 is k = 3, t = 8, found in m[21]
            // and m[22].
            ASSERT_EQ(m[5 + 2 * t] * 256 + m[6 + 2 * t], model::frame().outputs[d]) << "destination " << d;
        }
    }

    a->ask({0x66, 0x00, 0x01});
    // One ACK and 16 messages of 16 names. The last begins at destination 240 and ends at 255,
    // whose name is "MON 256 " because names count from one.
    ASSERT_TRUE(run_until([&] { return a->seen().size() == 17; }));
    auto names = a->take();
    const Bytes& last = names[16];
    EXPECT_EQ(Bytes(last.begin(), last.begin() + 6), (Bytes{0x6B, 0x00, 0x01, 0x00, 240, 16}));
    EXPECT_EQ(std::string(last.end() - 8, last.end()), "MON 256 ");
}

TEST_F(Swp08Server, ProtectRefusesAnotherClientsConnect) {
    ASSERT_TRUE(started_);
    // The lock table holds protects by address: the clients come from two.
    auto a = connect("127.0.0.1");
    auto b = connect("127.0.0.2");
    a->ask({0x0C, 0x00, 0x00, 12, 0x05});
    const Bytes protect_connected{0x0D, 0x00, 0x01, 0x00, 12, 0x05};
    // The client that asked gets an ACK and the report; the other gets the report alone, so it
    // learns of a protect it did not ask for.
    ASSERT_TRUE(run_until([&] { return a->seen().size() == 2 && b->seen().size() == 1; }));
    EXPECT_EQ(a->take(), (std::vector<Bytes>{kAck, protect_connected}));
    EXPECT_EQ(b->take(), (std::vector<Bytes>{protect_connected}));

    const std::uint8_t routed = model::frame().outputs[12];
    // This source always differs from the present route and stays below 128, so it fits the last
    // byte with no high part: 12 gives 13, 127 gives 0, 200 gives 73.
    b->ask({0x02, 0x00, 0x00, 12, static_cast<std::uint8_t>((routed + 1) & 0x7F)});
    ASSERT_TRUE(run_until([&] { return b->seen().size() == 2; }));
    // The frame itself was well formed, so it is ACKed; the refusal is the 0x03 tally with the
    // unchanged route in place of a 0x04 report.
    EXPECT_EQ(b->take(), (std::vector<Bytes>{kAck, {0x03, 0x00, static_cast<std::uint8_t>(routed >> 7), 12,
                                                     static_cast<std::uint8_t>(routed & 0x7F)}}));
    b->ask({0x0A, 0x00, 0x00, 12});
    ASSERT_TRUE(run_until([&] { return b->seen().size() == 2; }));
    // Entry 0 is the ACK. The answer ends in 0x05, the number the other client gave when it set
    // the protect.
    EXPECT_EQ(b->take()[1], (Bytes{0x0B, 0x00, 0x01, 0x00, 12, 0x05}));
    run_for(100);
    EXPECT_TRUE(to_controller.empty()) << "no take went to the frame";

    // Its own client's connect goes through.
    a->ask({0x02, 0x00, 0x00, 12, static_cast<std::uint8_t>((routed + 1) & 0x7F)});
    ASSERT_TRUE(run_until([&] { return b->seen().size() == 1; }));
    EXPECT_EQ(b->take()[0][0], 0x04);
}

TEST_F(Swp08Server, GroupSalvoSetsItsTakesInOrderEachReported) {
    ASSERT_TRUE(started_);
    auto a = connect();
    auto b = connect();
    const std::uint8_t first = model::frame().outputs[20] == 30 ? 31 : 30, second = model::frame().outputs[21] == 40 ? 41 : 40;
    a->ask({0x78, 0x00, 0x00, 20, first, 3});
    a->ask({0x78, 0x00, 0x00, 21, second, 3});
    // Each stored crosspoint brings an ACK and a 0x7A message that repeats it, so two bring four
    // entries.
    ASSERT_TRUE(run_until([&] { return a->seen().size() == 4; }));
    EXPECT_EQ(a->take()[3], (Bytes{0x7A, 0x00, 0x00, 21, second, 3}));
    EXPECT_TRUE(to_controller.empty()) << "stored, not set";

    a->ask({0x79, 0x00, 3});
    // The other client receives nothing but the reports, so its two entries show that both takes
    // came back from the frame.
    ASSERT_TRUE(run_until([&] { return b->seen().size() == 2; }));
    // The output is sent as two digits of base 16: 20 is 0x01 0x04 and 21 is 0x01 0x05. Comparing
    // the whole stream also proves that the takes left in the order they were stored.
    EXPECT_EQ(to_controller, (Bytes{0xFE, 0x01, 0x04, first, 0x00, first, 0xFF, 0xFE, 0x01, 0x05, second, 0x00,
                                    second, 0xFF}));
    EXPECT_EQ(b->take(), (std::vector<Bytes>{{0x04, 0x00, 0x00, 20, first}, {0x04, 0x00, 0x00, 21, second}}));
    auto answer = a->take();
    EXPECT_EQ(answer[0], kAck);
    // The middle byte is 0x00 when crosspoints were set; the last test of this file gets 0x02 when
    // every one was refused.
    EXPECT_EQ(answer[1], (Bytes{0x7B, 0x00, 3}));
    EXPECT_EQ(count_of(answer, {0x04, 0x00, 0x00, 20, first}), 1u);
}

TEST_F(Swp08Server, BadChecksumIsAnsweredNakAndNothingElse) {
    ASSERT_TRUE(started_);
    auto a = connect();
    Bytes wire = swp08::frame(Bytes{0x02, 0x00, 0x00, 3, 4});
    // The third byte from the end is the checksum, ahead of the two that close the frame. The
    // closing bytes stay intact, so the server still finds a complete frame to reject.
    wire[wire.size() - 3] ^= 0x5A;
    a->send(wire);
    ASSERT_TRUE(run_until([&] { return !a->seen().empty(); }));
    run_for(100);
    EXPECT_EQ(a->take(), (std::vector<Bytes>{kNak}));
    EXPECT_TRUE(to_controller.empty());
}

TEST_F(Swp08Server, AFloodInOneWriteIsAcknowledgedFrameByFrameWhileAnotherClientIsServed) {
    ASSERT_TRUE(started_);
    auto flood = connect();
    auto other = connect("127.0.0.2");
    Bytes wire;
    // The mask keeps the destination within 0 to 127, so the third byte can stay 0x00.
    for (int k = 0; k < 10000; ++k) swp08::append_frame(wire, Bytes{0x01, 0x00, 0x00, static_cast<std::uint8_t>(k & 0x7F)});
    // Garbage and a frame without its end behind them.
    wire.insert(wire.end(), {0x00, 0x10, 0x41, 0x10, 0x02, 0x01, 0x00});
    flood->send(wire);
    other->ask({0x01, 0x00, 0x00, 0x05});
    ASSERT_TRUE(run_until([&] { return other->seen().size() == 2; }, 5000));
    // Every request brings an ACK and a tally, 20000 entries for 10000 requests. The garbage and
    // the unfinished frame behind them must add none, as the count is compared exactly.
    ASSERT_TRUE(run_until([&] { return flood->seen().size() == 20000; }, 10000)) << flood->seen().size();
    auto got = flood->take();
    EXPECT_EQ(count_of(got, kAck), 10000u);
    EXPECT_EQ(got[0], kAck);
    EXPECT_EQ(got[1][0], 0x03);
}

TEST_F(Swp08Server, TheServiceCountsRequestsNaksAndWhatItLeftAlone) {
    ASSERT_TRUE(started_);
    auto a = connect();
    a->ask({0x01, 0x11, 0x00, 0x01});  // matrix 1, level 1
    a->ask({0x08});                    // not served: answered 0x63
    a->ask({0x01, 0x00, 0x00, 0x01});
    Bytes bad = swp08::frame(Bytes{0x01, 0x00, 0x00, 0x01});
    // This changes the byte just ahead of the checksum, so the checksum no longer fits what it
    // covers.
    bad[bad.size() - 4] ^= 0x01;
    a->send(bad);
    // The entries are one ACK for the other matrix, an ACK and 0x63 for the command not served, an
    // ACK and a tally for the good request, and one NAK: 1 + 2 + 2 + 1.
    ASSERT_TRUE(run_until([&] { return a->seen().size() == 6; }));
    const Bytes tally{0x03, 0x00, static_cast<std::uint8_t>(model::frame().outputs[1] >> 7), 0x01,
                      static_cast<std::uint8_t>(model::frame().outputs[1] & 0x7F)};
    EXPECT_EQ(a->take(), (std::vector<Bytes>{kAck, kAck, {0x63, 0x08}, kAck, tally, kNak}));
    auto views = net::service_views();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].name, "SW-P-08");
    // The damaged frame counts as a NAK and not as a request. The other matrix and the unserved
    // command count both as requests and as ignored.
    EXPECT_EQ(views[0].stats.requests, 3u);
    EXPECT_EQ(views[0].stats.naks, 1u);
    EXPECT_EQ(views[0].stats.ignored, 2u);
    EXPECT_EQ(views[0].clients, (std::vector<std::string>{"127.0.0.1"}));
}

TEST_F(Swp08Server, AClientThatNeverReadsIsDroppedAndTheOthersAreServed) {
    ASSERT_TRUE(started_);
    auto deaf = connect();
    auto other = connect();
    // Each request is answered with 16 name messages, about 2 kB: 13 MB in
    // all, more than the kernel's buffers and the 1 MB queue together.
    Bytes requests;
    for (int k = 0; k < 6000; ++k) swp08::append_frame(requests, Bytes{0x64, 0x00, 0x01});
    deaf->send(requests);
    // The deaf client's object still exists and its socket is open, so the count can fall to 1
    // only because the server closed its side.
    ASSERT_TRUE(run_until([] { return net::client_count() == 1; }, 5000)) << "the deaf client is let go";
    other->ask({0x01, 0x00, 0x00, 0x02});
    ASSERT_TRUE(run_until([&] { return other->seen().size() == 2; }));
    EXPECT_EQ(other->take()[1][0], 0x03);
    EXPECT_EQ(net::service_views()[0].stats.dropped, 1u);
}

TEST_F(Swp08Server, TakesOfTheOperatorReachEveryClient) {
    ASSERT_TRUE(started_);
    auto a = connect();
    auto b = connect();
    const std::uint8_t wanted = model::frame().outputs[130] == 3 ? 4 : 3;
    send_take(130, wanted);  // as the T key of the crosspoint map sends it
    // Output 130 is 128 + 2, hence 0x10 and 2. No ACK comes before the report, since neither
    // client asked for anything.
    const Bytes connected{0x04, 0x00, 0x10, 2, wanted};
    ASSERT_TRUE(run_until([&] { return a->seen().size() == 1 && b->seen().size() == 1; }));
    EXPECT_EQ(a->take(), (std::vector<Bytes>{connected}));
    EXPECT_EQ(b->take(), (std::vector<Bytes>{connected}));
}

TEST_F(Swp08Server, AConnectTheFrameNeverConfirmsFallsBackToTheActualRoute) {
    ASSERT_TRUE(started_);
    auto a = connect();
    auto b = connect();
    hold = true;  // the controller's report never comes
    const std::uint8_t routed = model::frame().outputs[9], wanted = routed == 3 ? 4 : 3;
    a->ask({0x02, 0x00, 0x00, 9, wanted});
    // The limit is longer than the default because the second entry comes only after the server
    // has given up waiting for the frame's report.
    ASSERT_TRUE(run_until([&] { return a->seen().size() == 2; }, 4000));
    EXPECT_EQ(a->take(), (std::vector<Bytes>{kAck, {0x03, 0x00, static_cast<std::uint8_t>(routed >> 7), 9,
                                                     static_cast<std::uint8_t>(routed & 0x7F)}}));
    EXPECT_TRUE(b->take().empty()) << "only the client that asked is told";
}

// Both servers at once: a lock taken through the Videohub protocol is a
// protect to the clients of this one, and refuses their connects.
TEST_F(Swp08Server, LocksOfTheVideohubServerAreProtects) {
    ASSERT_TRUE(started_);
    const int videohub_port = free_loopback_port();
    std::string error;
    ASSERT_TRUE(net::start_protocol("Videohub", {"127.0.0.1", static_cast<std::uint16_t>(videohub_port)}, error)) << error;
    auto probel = connect("127.0.0.1");
    // This client is used only to send: its reader understands the other protocol's frames, so the
    // Videohub text coming back is never read or checked.
    Client videohub_client(videohub_port, "127.0.0.2");
    ASSERT_TRUE(videohub_client.connected());
    run_for(50);
    const std::string lock = "VIDEO OUTPUT LOCKS:\n12 O\n\n";
    videohub_client.send(Bytes(lock.begin(), lock.end()));
    ASSERT_TRUE(run_until([&] { return probel->seen().size() == 1; }));
    // The Videohub numbers outputs from 0 as well, so its "12" is destination 12 here. The last
    // byte is 0x00 where a protect of this protocol carries the number its client gave.
    EXPECT_EQ(probel->take(), (std::vector<Bytes>{{0x0D, 0x00, 0x01, 0x00, 12, 0x00}}));

    const std::uint8_t routed = model::frame().outputs[12];
    probel->ask({0x02, 0x00, 0x00, 12, static_cast<std::uint8_t>((routed + 1) & 0x7F)});
    probel->ask({0x0C, 0x00, 0x00, 12, 0x07});
    // Both requests are refused, each with an ACK and an answer: the connect gets the actual
    // route, the protect a 0x0B showing the existing holder's 0x00 and not the 0x07 asked for.
    ASSERT_TRUE(run_until([&] { return probel->seen().size() == 4; }));
    EXPECT_EQ(probel->take(), (std::vector<Bytes>{kAck,
                                                  {0x03, 0x00, static_cast<std::uint8_t>(routed >> 7), 12,
                                                   static_cast<std::uint8_t>(routed & 0x7F)},
                                                  kAck,
                                                  {0x0B, 0x00, 0x01, 0x00, 12, 0x00}}));
    run_for(50);
    EXPECT_TRUE(to_controller.empty());
}

// The tally a client is owed for a destination: its route as the terminal holds it.
static Bytes tally_of(int destination) {
    const std::uint8_t routed = model::frame().outputs[destination];
    // For destination 200 routed to source 130 the third byte is 0x10 | 0x01 = 0x11, followed by
    // 72 and 2.
    return {0x03, 0x00, static_cast<std::uint8_t>(((destination >> 7) << 4) | (routed >> 7)),
            static_cast<std::uint8_t>(destination & 0x7F), static_cast<std::uint8_t>(routed & 0x7F)};
}

// While the link is down a connect is refused with the actual route; takes
// still queued when it goes down are dropped, their clients told the route,
// and none of them reaches the frame when it comes back.
TEST_F(Swp08Server, NoTakeIntoADeadLink) {
    ASSERT_TRUE(started_);
    auto a = connect();
    const std::uint8_t wanted = model::frame().outputs[7] == 9 ? 10 : 9;
    model::detail::writable_link().ok_poll = 0;  // a retrieval holds the line: the take waits
    a->ask({0x02, 0x00, 0x00, 7, wanted});
    // Waiting for the queue as well as the ACK makes sure the take is really waiting when the link
    // is judged down; otherwise the drop would not be what is tested.
    ASSERT_TRUE(run_until([&] { return a->seen().size() == 1 && net::takes_waiting() == 1; }));
    EXPECT_EQ(a->take(), (std::vector<Bytes>{kAck}));

    model::link_judged(false);
    ASSERT_TRUE(run_until([&] { return a->seen().size() == 1; }));
    EXPECT_EQ(a->take(), (std::vector<Bytes>{tally_of(7)})) << "the queued take dropped, the route told";
    EXPECT_EQ(net::takes_waiting(), 0u);

    // The line is freed while the link stays down, so the next refusal can only come from the
    // link.
    model::detail::writable_link().ok_poll = 1;
    a->ask({0x02, 0x00, 0x00, 8, wanted});
    ASSERT_TRUE(run_until([&] { return a->seen().size() == 2; }));
    EXPECT_EQ(a->take(), (std::vector<Bytes>{kAck, tally_of(8)})) << "refused at once";

    model::link_judged(true);
    run_for(200);
    EXPECT_TRUE(to_controller.empty()) << "nothing runs late";
    // Only the take that had been queued counts as dropped; the one refused on arrival never
    // entered the queue.
    EXPECT_EQ(net::service_views().at(0).stats.takes_dropped, 1u);
}

// A lock taken while another client's takes wait is checked again as each
// take goes on the wire: those takes are dropped, their client told the
// route once, and the others' takes go out.
TEST_F(Swp08Server, ALockTakenMeanwhileStopsTakesAlreadyQueued) {
    ASSERT_TRUE(started_);
    auto a = connect("127.0.0.1");
    auto b = connect("127.0.0.2");
    const std::uint8_t to4 = model::frame().outputs[4] == 9 ? 10 : 9, to5 = model::frame().outputs[5] == 9 ? 10 : 9;
    model::detail::writable_link().ok_poll = 0;
    // Three takes for the same output with different sources. They are queued one by one and not
    // merged, which is why four are waiting below.
    for (int k = 0; k < 3; ++k) a->ask({0x02, 0x00, 0x00, 4, static_cast<std::uint8_t>(to4 + k)});
    a->ask({0x02, 0x00, 0x00, 5, to5});
    ASSERT_TRUE(run_until([&] { return net::takes_waiting() == 4; }));
    b->ask({0x0C, 0x00, 0x00, 4, 0x02});
    // Four ACKs and the protect report for the first client; an ACK and the same report for the
    // second. Taking the first client's entries next leaves only what follows the release of the
    // line.
    ASSERT_TRUE(run_until([&] { return b->seen().size() == 2 && a->seen().size() == 5; }));
    a->take();
    EXPECT_EQ(net::lock_holder(4), "127.0.0.2");

    model::detail::writable_link().ok_poll = 1;
    ASSERT_TRUE(run_until([&] { return net::takes_waiting() == 0 && !to_controller.empty(); }));
    run_for(100);
    EXPECT_EQ(to_controller, (Bytes{0xFE, 0x00, 0x05, to5, 0x00, to5, 0xFF})) << "only the unlocked output's take";
    const auto told = a->take();
    // The three dropped takes bring a single tally, while the counter below still counts all
    // three.
    EXPECT_EQ(count_of(told, tally_of(4)), 1u);
    EXPECT_EQ(count_of(told, {0x04, 0x00, 0x00, 5, to5}), 1u);
    EXPECT_EQ(net::service_views().at(0).stats.takes_dropped, 3u);
}

// Whatever the client sends after a salvo go, refused crosspoints come back
// as their routes, and "set" only when something was set.
TEST_F(Swp08Server, AGoWhoseCrosspointsAreAllRefusedSaysNothingWasSet) {
    ASSERT_TRUE(started_);
    auto a = connect();
    a->ask({0x78, 0x00, 0x00, 20, 30, 4});
    a->ask({0x78, 0x00, 0x00, 21, 31, 4});
    ASSERT_TRUE(run_until([&] { return a->seen().size() == 4; }));
    a->take();
    // The link goes down only after both crosspoints are stored, so it is the go that meets the
    // refusal and not the storing.
    model::link_judged(false);
    a->ask({0x79, 0x00, 4});
    ASSERT_TRUE(run_until([&] { return a->seen().size() == 4; }));
    // The go is still ACKed and answered, with 0x02 for nothing set, and the actual routes follow
    // in the order in which the crosspoints were stored.
    EXPECT_EQ(a->take(), (std::vector<Bytes>{kAck, {0x7B, 0x02, 4}, tally_of(20), tally_of(21)}));
    run_for(100);
    EXPECT_TRUE(to_controller.empty());
}
