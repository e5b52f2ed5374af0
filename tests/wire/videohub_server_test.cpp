// The Videohub server against the simulated controller over a
// pseudo-terminal, with several clients on real sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "alphas/alphas_internal.h"
#include "alphas/transmission.h"
#include "app/heartbeat.h"
#include "app/network.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "net/net_service.h"
#include "net/protocols.h"
#include "net/videohub/videohub_server.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "support/loopback_client.h"
#include "support/served_frame_test.h"
#include "support/simulator_process.h"
#include "support/test_support.h"
#include "xpoint/xpoint.h"

namespace {

// A client on a real socket, read by the test between loop passes.
class TestClient : public LoopbackClient {
public:
    // from: the client's own address, another one of the loopback network for a second "host".
    explicit TestClient(std::uint16_t port, int receive_buffer = 0, const char* from = nullptr)
        : LoopbackClient(port, {.from = from, .receive_buffer = receive_buffer}) {}
    // Takes what has arrived; false once the server has closed the connection.
    bool read() { return read_into(text); }
    std::size_t count(const std::string& what) const {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    bool has(const std::string& what) const { return text.find(what) != std::string::npos; }
    // The text after the first occurrence of mark.
    std::string after(const std::string& mark) const {
        std::size_t at = text.find(mark);
        return at == std::string::npos ? std::string() : text.substr(at + mark.size());
    }

    std::string text;
};

// Serves both as a request and as the expected report. With the header in front and the blank line
// behind, routing(7, 2) matches only a block whose single line is "7 2", never a line within the
// full table of a dump.
std::string routing(int out, int in) {
    return "VIDEO OUTPUT ROUTING:\n" + std::to_string(out) + " " + std::to_string(in) + "\n\n";
}

// The lines of the first block with this header.
std::vector<std::string> block_lines(const std::string& text, const std::string& header) {
    std::vector<std::string> lines;
    // The line end belongs to the search, so only a header that stands at the end of its line is
    // found.
    std::size_t at = text.find(header + "\n");
    if (at == std::string::npos) return lines;
    at += header.size() + 1;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // The blank line ends the block: "INPUT LABELS:\n0 A\n1 B\n\n" gives "0 A" and "1 B". A
        // last line still without its line end is left out.
        if (end == std::string::npos || end == at) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The real clock, which a test may move on at once (the steady clock only:
// the heartbeat's seconds stay the wall clock's).
class MovableClock : public RealTimeBackend {
public:
    std::int64_t monotonic_ms() override { return RealTimeBackend::monotonic_ms() + ahead_ms; }
    std::int64_t ahead_ms = 0;
};

// Takes as the layer hands them to the line, for tests of their order.
std::vector<std::pair<int, int>> handed;
void record_take(const model::TakeRequested& e) { handed.emplace_back(e.output, e.input); }

std::string routing_block(int first, int count, int input) {
    std::string block = "VIDEO OUTPUT ROUTING:\n";
    for (int o = first; o < first + count; ++o) block += std::to_string(o) + " " + std::to_string(input) + "\n";
    return block + "\n";
}

// What the service logs (--log), as the tests read it.
std::vector<std::string> logged;

bool was_logged(const std::string& part) {
    // Any part of any line will do, as client lines hold port numbers that differ from run to run.
    for (const std::string& line : logged)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

class VideohubServer : public ServedFrameTest<TestClient, MovableClock> {
protected:
    VideohubServer() {
        logged.clear();
        net::set_event_log([](std::string_view line) { logged.emplace_back(line); });
        reset_system_tables();
        register_xpoint_handlers();
        register_alpha_handlers();
        net::stop_services();
        net::set_allow_list({});
        serve("Videohub");
    }
    ~VideohubServer() override {
        net::set_event_log(nullptr);
        net::set_max_per_address(net::kDefaultMaxPerAddress);
        net::set_take_rate(19200.0 / 10 / 7);
        handed.clear();
    }

    // Counts from the start of each connection, so times = 2 waits for a second occurrence. With
    // no clients it is true at once.
    bool all_have(const std::string& what, std::size_t times = 1) {
        for (auto& c : clients)
            if (c->count(what) < times) return false;
        return true;
    }

    // This block closes the dump, so everything before it has arrived as well.
    bool all_dumped() { return all_have("END PRELUDE:\n\n"); }
};

}  // namespace

TEST_F(VideohubServer, DumpInOrderFromTheTerminalsTables) {
    connect_frame();
    std::memcpy(model::detail::writable_frame().input_alphas[2], "A\x1b" "B     ", 8);
    std::memcpy(model::detail::writable_frame().output_alphas[255], "PGM OUT ", 8);
    TestClient& c = add_client();
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 3000));

    const char* order[] = {"PROTOCOL PREAMBLE:\nVersion: 2.8\n\n", "VIDEOHUB DEVICE:\nDevice present: true\n",
                           "INPUT LABELS:\n", "OUTPUT LABELS:\n", "VIDEO OUTPUT LOCKS:\n", "VIDEO OUTPUT ROUTING:\n",
                           "CONFIGURATION:\nTake Mode: false\n\n", "END PRELUDE:\n\n"};
    std::size_t last = 0;
    for (const char* header : order) {
        SCOPED_TRACE(header);
        std::size_t at = c.text.find(header);
        ASSERT_NE(at, std::string::npos);
        EXPECT_GE(at, last);
        last = at;
    }
    EXPECT_EQ(c.text.find("PROTOCOL PREAMBLE:"), 0u) << "the preamble comes first";
    for (const char* line : {"Video inputs: 256\n", "Video processing units: 0\n", "Video outputs: 256\n",
                             "Video monitoring outputs: 0\n", "Serial ports: 0\n", "Unique ID: ", "Friendly name: "})
        EXPECT_TRUE(c.has(line)) << line;

    std::vector<std::string> inputs = block_lines(c.text, "INPUT LABELS:");
    std::vector<std::string> outs = block_lines(c.text, "OUTPUT LABELS:");
    std::vector<std::string> locks = block_lines(c.text, "VIDEO OUTPUT LOCKS:");
    std::vector<std::string> routes = block_lines(c.text, "VIDEO OUTPUT ROUTING:");
    ASSERT_EQ(inputs.size(), 256u);
    ASSERT_EQ(outs.size(), 256u);
    ASSERT_EQ(locks.size(), 256u);
    ASSERT_EQ(routes.size(), 256u);
    EXPECT_EQ(inputs[2], "2 A?B") << "trailing blanks trimmed, an ESC shown as ?";
    EXPECT_EQ(outs[255], "255 PGM OUT");
    EXPECT_EQ(locks[0], "0 U");
    for (int o = 0; o < 256; ++o) EXPECT_EQ(routes[static_cast<std::size_t>(o)], std::to_string(o) + " " + std::to_string(model::frame().outputs[o]));
}

TEST_F(VideohubServer, RoutingAckedAtOnceAndSeenByEveryClientOnlyOnceTheFrameReportsIt) {
    connect_frame();
    TestClient& a = add_client();
    TestClient& b = add_client();
    TestClient& c = add_client();
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 3000));
    const std::uint8_t before7 = model::frame().outputs[7];
    ASSERT_NE(before7, 2);
    ASSERT_NE(model::frame().outputs[8], 3);

    a.send("VIDEO OUTPUT ROUTING:\n7 2\n8 3\n\n");
    // Without the loop's pump pass nothing goes to the frame: the ACK comes, the routes do not.
    ASSERT_TRUE(run_until([&] { return a.has("ACK\n\n"); }, 2000, false));
    EXPECT_EQ(net::takes_waiting(), 2u);
    EXPECT_EQ(model::frame().outputs[7], before7);
    EXPECT_FALSE(b.after("END PRELUDE:\n\n").find("7 2") != std::string::npos);

    ASSERT_TRUE(run_until([&] { return all_have(routing(7, 2)) && all_have(routing(8, 3)); }, 3000));
    EXPECT_EQ(model::frame().outputs[7], 2);
    EXPECT_EQ(model::frame().outputs[8], 3);
    EXPECT_LT(a.text.find("ACK\n\n"), a.text.find(routing(7, 2)));
    EXPECT_EQ(c.count("NAK"), 0u);

    // The operator's take reaches every client the same way.
    send_take(9, 4);
    ASSERT_TRUE(run_until([&] { return all_have(routing(9, 4)); }, 3000));
}

// A whole routing table in one block: every line becomes a take, in order, none dropped.
TEST_F(VideohubServer, AllOutputsInOneBlock) {
    connect_frame();
    TestClient& a = add_client();
    TestClient& b = add_client();
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 3000));
    std::string block = "VIDEO OUTPUT ROUTING:\n";
    auto wanted = [](int o) { return (o * 7 + 3) % 256; };
    for (int o = 0; o < 256; ++o) block += std::to_string(o) + " " + std::to_string(wanted(o)) + "\n";
    a.send(block + "\n");
    auto all_routed = [&] {
        for (int o = 0; o < 256; ++o)
            if (model::frame().outputs[o] != wanted(o)) return false;
        return true;
    };
    ASSERT_TRUE(run_until(all_routed, 5000));
    ASSERT_TRUE(run_until([&] {
        for (int o = 0; o < 256; ++o)
            if (!b.has(routing(o, wanted(o)))) return false;
        return true;
    }, 3000));
    EXPECT_EQ(a.count("ACK\n\n"), 1u);
    EXPECT_EQ(net::service_views().at(0).stats.takes_sent, 256u);
    // In the order of the block: each output's report after the one before it.
    std::size_t last = 0;
    for (int o = 0; o < 256; ++o) {
        std::size_t at = b.text.find(routing(o, wanted(o)), last);
        ASSERT_NE(at, std::string::npos) << o;
        last = at;
    }
}

TEST_F(VideohubServer, BadRequestsAnswerNakAndSendNothing) {
    connect_frame();
    model::detail::writable_frame().inhibits[5][6] = 1;
    TestClient& a = add_client();
    TestClient& b = add_client();
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 3000));
    const std::string long_line(1100, '1');
    const char* good_then_bad = "VIDEO OUTPUT ROUTING:\n10 11\n256 0\n\n";
    const std::string requests[] = {
        "VIDEO OUTPUT ROUTING:\n256 1\n\n", "VIDEO OUTPUT ROUTING:\n1 256\n\n", "VIDEO OUTPUT ROUTING:\nx 1\n\n",
        "VIDEO OUTPUT ROUTING:\n1\n\n",     "VIDEO OUTPUT ROUTING:\n1 2 3\n\n", "VIDEO OUTPUT ROUTING:\n5 6\n\n",
        good_then_bad,                      "INPUT LABELS:\n3 NEW\n\n",         "OUTPUT LABELS:\n3 NEW\n\n",
        "VIDEO OUTPUT ROUTING:\n" + long_line + "\n\n", "VIDEO OUTPUT LOCKS:\n3 X\n\n",
    };
    std::size_t naks = 0;
    for (const std::string& request : requests) {
        SCOPED_TRACE(request.substr(0, 40));
        a.send(request);
        ++naks;
        ASSERT_TRUE(run_until([&] { return a.count("NAK\n\n") == naks; }, 2000));
    }
    EXPECT_EQ(net::takes_waiting(), 0u);
    EXPECT_EQ(a.count("ACK\n\n"), 0u);
    // Blocks not understood (a header of something this router lacks,
    // misspelt, in lower case) are refused; the next request is answered in turn.
    a.send("MONITORING OUTPUT LABELS:\n0 x\n\nSOMETHING ELSE:\n\r\nvideo output routing:\n1 2\n\n"
           "VIDEO OUTPUT ROUTNIG:\n1 2\n\nPING:\r\n\r\n");
    ASSERT_TRUE(run_until([&] { return a.count("ACK\n\n") == 1; }, 2000));
    naks += 4;
    EXPECT_EQ(a.count("NAK\n\n"), naks);
    const std::string answers = "NAK\n\nNAK\n\nNAK\n\nNAK\n\nACK\n\n";
    EXPECT_EQ(a.text.substr(a.text.size() - std::min(a.text.size(), answers.size())), answers) << "in order";
    // Nothing reached the frame: no routing block went out after the dump.
    run_until([] { return false; }, 400);
    EXPECT_EQ(b.after("END PRELUDE:\n\n").find("VIDEO OUTPUT ROUTING:"), std::string::npos);
    EXPECT_NE(model::frame().outputs[10], 11);
    EXPECT_EQ(net::service_views().at(0).stats.naks, naks);

    // A client that leaves in the middle of a block takes nothing with it.
    {
        TestClient leaving(port_number);
        ASSERT_TRUE(run_until([&] { leaving.read(); return leaving.has("END PRELUDE:\n\n"); }, 3000));
        leaving.send("VIDEO OUTPUT ROUTING:\n10 11\n");
    }
    ASSERT_TRUE(run_until([] { return net::client_count() == 2; }, 2000));
    a.send("PING:\n\n");
    ASSERT_TRUE(run_until([&] { return a.count("ACK\n\n") == 2; }, 2000));
    EXPECT_EQ(net::takes_waiting(), 0u);
}

TEST_F(VideohubServer, RequestsSplitOrManyInOneReadAnsweredInOrder) {
    connect_frame();
    TestClient& a = add_client();
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 3000));
    const std::string text = "PING:\n\nVIDEO OUTPUT ROUTING:\n20 1\n\nVIDEO OUTPUT ROUTING:\n300 1\n\nPING:\n\n";
    // The first 12 bytes go singly: all 7 of the first PING block and then "VIDEO", so the splits
    // fall within a header, between line ends and between two blocks.
    for (std::size_t at = 0; at < 12; ++at) {
        a.send(text.substr(at, 1));
        run_until([] { return false; }, 5, false);
    }
    // The remainder of the second block and two whole requests arrive together.
    a.send(text.substr(12));
    ASSERT_TRUE(run_until([&] { return a.count("ACK\n\n") == 3 && a.has("NAK\n\n"); }, 2000));
    std::string answers = a.after("END PRELUDE:\n\n");
    // rfind from position 0 tests for a prefix: the four answers must come first and in the order
    // of the requests, the NAK belonging to output 300.
    EXPECT_EQ(answers.rfind("ACK\n\nACK\n\nNAK\n\nACK\n\n", 0), 0u) << answers.substr(0, 60);

    // A header alone asks for its block again, behind an ACK.
    a.send("VIDEO OUTPUT ROUTING:\n\n");
    // The line for output 0 right after the header tells the full table from the single report for
    // output 20.
    ASSERT_TRUE(run_until([&] { return a.count("ACK\n\nVIDEO OUTPUT ROUTING:\n0 ") == 1; }, 2000));
}

// Labels that change (received, sent, loaded) go out as a delta of the changed lines only.
TEST_F(VideohubServer, ChangedLabelsGoOutAsADelta) {
    connect_frame();
    TestClient& a = add_client();
    TestClient& b = add_client();
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 3000));
    std::memcpy(model::detail::writable_frame().input_alphas[5], "STUDIO A", 8);
    std::memcpy(model::detail::writable_frame().output_alphas[200], "TX 1    ", 8);
    std::memcpy(model::detail::writable_frame().output_alphas[201], "TX\x07 2   ", 8);
    model::labels_loaded();
    ASSERT_TRUE(run_until([&] { return all_have("OUTPUT LABELS:\n200 TX 1\n201 TX? 2\n\n"); }, 2000));
    EXPECT_TRUE(all_have("INPUT LABELS:\n5 STUDIO A\n\n"));
    // Nothing changed since: nothing more goes out.
    model::labels_loaded();
    run_until([] { return false; }, 200);
    EXPECT_EQ(a.count("INPUT LABELS:"), 2u);
    EXPECT_EQ(b.count("OUTPUT LABELS:"), 2u);
}

TEST_F(VideohubServer, LocksAsTwoClientsSeeThem) {
    connect_frame();
    TestClient& a = add_client();
    TestClient& b = add_client(0, "127.0.0.2");
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 3000));

    a.send("VIDEO OUTPUT LOCKS:\n4 O\n\n");
    ASSERT_TRUE(run_until([&] { return a.has("ACK\n\nVIDEO OUTPUT LOCKS:\n4 O\n\n") && b.has("VIDEO OUTPUT LOCKS:\n4 L\n\n"); },
                          2000));
    EXPECT_EQ(net::lock_holder(4), "127.0.0.1");
    // A second connection of the same address holds it too.
    TestClient& c = add_client();
    ASSERT_TRUE(run_until([&] { return c.has("END PRELUDE:\n\n"); }, 3000));
    EXPECT_EQ(block_lines(c.text, "VIDEO OUTPUT LOCKS:").at(4), "4 O");

    // The other address may neither route nor unlock it, only force it.
    const std::uint8_t before = model::frame().outputs[4];
    for (const char* refused : {"VIDEO OUTPUT ROUTING:\n4 9\n\n", "VIDEO OUTPUT LOCKS:\n4 U\n\n",
                                "VIDEO OUTPUT LOCKS:\n4 O\n\n"}) {
        SCOPED_TRACE(refused);
        std::size_t naks = b.count("NAK\n\n");
        b.send(refused);
        ASSERT_TRUE(run_until([&] { return b.count("NAK\n\n") == naks + 1; }, 2000));
    }
    // Its holder routes it.
    a.send(routing(4, 9));
    ASSERT_TRUE(run_until([&] { return all_have(routing(4, 9)); }, 3000));
    EXPECT_NE(before, 9);
    // The operator is not bound by network locks.
    send_take(4, 10);
    ASSERT_TRUE(run_until([&] { return all_have(routing(4, 10)); }, 3000));

    b.send("VIDEO OUTPUT LOCKS:\n4 F\n\n");
    ASSERT_TRUE(run_until([&] { return all_have("VIDEO OUTPUT LOCKS:\n4 U\n\n"); }, 2000));
    EXPECT_EQ(net::lock_holder(4), "");
    // Every change of hands is logged, outputs numbered as on the screens.
    bool locked = false, forced = false;
    for (const std::string& line : logged) {
        locked |= line.rfind("VIDEOHUB CLIENT 127.0.0.1:", 0) == 0 && line.ends_with(" LOCKED OUT 5");
        forced |= line.rfind("VIDEOHUB CLIENT 127.0.0.2:", 0) == 0 && line.ends_with(" FORCED FREE OUT 5 (HELD BY 127.0.0.1)");
    }
    EXPECT_TRUE(locked);
    EXPECT_TRUE(forced);
    b.send("VIDEO OUTPUT LOCKS:\n4 O\n\n");
    ASSERT_TRUE(run_until([&] { return b.has("VIDEO OUTPUT LOCKS:\n4 O\n\n") && a.has("VIDEO OUTPUT LOCKS:\n4 L\n\n"); }, 2000));
}

// A hung frame (its process stopped, the line silent): the link goes NO,
// a routing request is refused with NAK at once, and nothing of it runs
// once the frame answers again.
TEST_F(VideohubServer, DuringAnOutageRoutingIsRefusedAndNeverRunsLate) {
    connect_frame();
    TestClient& a = add_client();
    TestClient& b = add_client();
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 3000));
    const std::uint8_t actual = model::frame().outputs[7];
    const int wanted = actual == 2 ? 3 : 2;

    simulator.freeze();
    ASSERT_TRUE(run_until([&] { return all_have("VIDEOHUB DEVICE:\nDevice present: false\n"); }, 6000));
    a.send(routing(7, wanted) + "PING:\n\n");
    ASSERT_TRUE(run_until([&] { return a.has("NAK\n\nACK\n\n"); }, 2000));
    EXPECT_EQ(a.count("ACK\n\n"), 1u) << "the PING's alone";
    EXPECT_EQ(net::takes_waiting(), 0u);

    simulator.thaw();
    ASSERT_TRUE(run_until([&] { return all_have("END PRELUDE:\n\n", 2); }, 8000));
    run_until([] { return false; }, 1500);
    EXPECT_EQ(model::frame().outputs[7], actual) << "the refused take never reached the frame";
    EXPECT_EQ(net::service_views().at(0).stats.takes_sent, 0u);
    EXPECT_EQ(b.count(routing(7, wanted)), 0u);
    std::string again = b.after("Device present: false\n");
    EXPECT_EQ(again.find("PROTOCOL PREAMBLE:"), std::string::npos);
    for (const char* header : {"VIDEOHUB DEVICE:\nDevice present: true\n", "INPUT LABELS:\n", "OUTPUT LABELS:\n",
                               "VIDEO OUTPUT LOCKS:\n", "VIDEO OUTPUT ROUTING:\n", "CONFIGURATION:\n"})
        EXPECT_NE(again.find(header), std::string::npos) << header;
    EXPECT_EQ(block_lines(again, "VIDEO OUTPUT ROUTING:").size(), 256u);
}

TEST_F(VideohubServer, LinkLossSaysDeviceAbsentAndItsReturnResendsEverything) {
    connect_frame();
    TestClient& a = add_client();
    TestClient& b = add_client();
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 3000));

    simulator.stop();
    ASSERT_TRUE(run_until([&] { return all_have("VIDEOHUB DEVICE:\nDevice present: false\n"); }, 5000));
    EXPECT_EQ(a.count("Device present: false"), 1u);

    ASSERT_TRUE(simulator.start());
    ASSERT_TRUE(run_until([&] { return all_have("END PRELUDE:\n\n", 2); }, 8000));
    std::string again = b.after("Device present: false\n");
    EXPECT_EQ(again.find("PROTOCOL PREAMBLE:"), std::string::npos);
    for (const char* header : {"VIDEOHUB DEVICE:\nDevice present: true\n", "INPUT LABELS:\n", "OUTPUT LABELS:\n",
                               "VIDEO OUTPUT LOCKS:\n", "VIDEO OUTPUT ROUTING:\n", "CONFIGURATION:\n"})
        EXPECT_NE(again.find(header), std::string::npos) << header;
    EXPECT_EQ(block_lines(again, "VIDEO OUTPUT ROUTING:").size(), 256u);
}

TEST_F(VideohubServer, SlowClientIsDroppedWhileTheOthersKeepTheirUpdates) {
    connect_frame();
    TestClient& fast = add_client();
    // The small receive buffer fills soon, so the answers pile up on the server's side.
    TestClient slow(port_number, 4096);  // not read by the loop
    ASSERT_TRUE(run_until([&] { return fast.has("END PRELUDE:\n\n"); }, 3000));
    // The slow client asks for the labels again and again and reads nothing.
    std::string requests;
    // Numbers, blanks and line ends of 256 label lines alone make 1170 bytes, so each round of 100
    // requests asks for at least 117000 bytes and about nine rounds exceed 1 MB; 60 leave room for
    // what the sockets hold.
    for (int k = 0; k < 100; ++k) requests += "INPUT LABELS:\n\n";
    bool dropped = false;
    for (int round = 0; round < 60 && !dropped; ++round) {
        slow.send(requests);
        // Short runs in between let the server read the requests and queue its answers.
        dropped = run_until([] { return net::service_views().at(0).stats.dropped == 1; }, 50);
    }
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(was_logged(" DROPPED, OVER 1 MB UNREAD"));
    EXPECT_EQ(net::client_count(), 1);
    send_take(12, 13);
    ASSERT_TRUE(run_until([&] { return fast.has(routing(12, 13)); }, 3000));
}

TEST_F(VideohubServer, ThirtyThirdClientAndClientsNotAllowedAreRefused) {
    connect_frame();
    // Eight from each of four hosts: every place taken.
    const char* hosts[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
    for (int k = 0; k < net::kMaxClients; ++k) add_client(0, hosts[k % 4]);
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 5000));
    TestClient extra(port_number, 0, "127.0.0.5");
    ASSERT_TRUE(run_until([&] { return !extra.read(); }, 3000)) << "closed at once";
    EXPECT_TRUE(extra.text.empty());
    EXPECT_EQ(net::service_views().at(0).stats.refused, 1u);
    EXPECT_EQ(net::client_count(), net::kMaxClients);

    clients.clear();
    net::AllowList elsewhere;
    std::string error;
    ASSERT_TRUE(elsewhere.parse("10.0.0.0/8", error));
    net::set_allow_list(elsewhere);
    TestClient outsider(port_number);
    ASSERT_TRUE(run_until([&] { return !outsider.read(); }, 3000));
    EXPECT_TRUE(outsider.text.empty());
    EXPECT_EQ(net::service_views().at(0).stats.refused, 2u);
    EXPECT_TRUE(was_logged("VIDEOHUB CLIENT 127.0.0.1:")) << "connections are logged";
    EXPECT_TRUE(was_logged(" REFUSED, 32 CLIENTS CONNECTED"));
    // Within a second of the first refusal, the next is told in the second's summary.
    EXPECT_TRUE(run_until([] { return was_logged("VIDEOHUB 1 MORE CLIENT REFUSED (NOT ALLOWED), THE LAST 127.0.0.1:"); }, 2000));
    EXPECT_TRUE(was_logged(" LEFT"));
}

// A dial or a retrieval holds the line (no polling): requests are answered,
// their takes wait, and go out once the line is free again.
TEST_F(VideohubServer, TakesWaitWhileTheLineIsHeld) {
    connect_frame();
    TestClient& a = add_client();
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 3000));
    const std::uint8_t before = model::frame().outputs[40];
    model::detail::writable_link().ok_poll = 0;
    a.send(routing(40, before == 41 ? 42 : 41));
    ASSERT_TRUE(run_until([&] { return a.has("ACK\n\n"); }, 2000));
    a.send("PING:\n\n");
    ASSERT_TRUE(run_until([&] { return a.count("ACK\n\n") == 2; }, 2000)) << "still answering";
    run_until([] { return false; }, 500);
    EXPECT_EQ(net::takes_waiting(), 1u);
    EXPECT_EQ(model::frame().outputs[40], before);
    model::detail::writable_link().ok_poll = 1;
    ASSERT_TRUE(run_until([&] { return model::frame().outputs[40] != before; }, 3000));
    EXPECT_EQ(net::takes_waiting(), 0u);
}

// A bulk send's pauses keep the service answering; the take it was asked
// for waits for the end of the send and goes out then.
TEST_F(VideohubServer, TakesAskedDuringABulkSendWaitForItsEnd) {
    connect_frame();
    std::atomic<bool> dumped{false}, go{false}, acked{false}, send_over{false};
    std::atomic<bool> ack_before_end{false};
    std::thread client([&] {
        TestClient c(port_number);
        auto read_until = [&](const std::string& what, int limit_ms) {
            for (int waited = 0; waited < limit_ms && !c.has(what); waited += 5) {
                c.read();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return c.has(what);
        };
        dumped = read_until("END PRELUDE:\n\n", 5000);
        while (dumped && !go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::string request = routing(30, 31);
        ::send(c.fd(), request.data(), request.size(), MSG_NOSIGNAL);
        acked = read_until("ACK\n\n", 3000);
        ack_before_end = acked && !send_over;
    });
    ASSERT_TRUE(run_until([&] { return dumped.load(); }, 5000));
    go = true;
    std::int64_t started = platform::now_ms();
    transmit_alphas(10, 10, 0);  // the input labels: frames with pauses between them
    std::int64_t took = platform::now_ms() - started;
    send_over = true;
    client.join();
    EXPECT_TRUE(ack_before_end) << "answered during the send, which took " << took << " ms";
    EXPECT_EQ(net::takes_waiting(), 1u) << "and the take waited";
    ASSERT_TRUE(run_until([] { return model::frame().outputs[30] == 31; }, 3000));
}

// A client that leaves a block unfinished for 10 s is closed and counted,
// however it drips; one that finishes its blocks, or only listens, stays.
TEST_F(VideohubServer, AClientThatLeavesABlockUnfinishedForTenSecondsIsClosed) {
    connect_frame();
    TestClient& dripping = add_client();
    TestClient& slow_but_done = add_client();
    TestClient& listening = add_client();
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 3000));

    dripping.send("VIDEO OUTPUT ROUTING:\n1");
    slow_but_done.send("PING:\n");
    run_until([] { return false; }, 50);
    clock.ahead_ms += 6000;
    dripping.send(" 2\n");  // more of the same block: its clock runs on
    slow_but_done.send("\n");  // the block ends
    run_until([] { return false; }, 50);
    slow_but_done.send("PING:\n");  // a new block, a new clock
    run_until([] { return false; }, 50);
    clock.ahead_ms += 3400;  // with the real time passed, about 9.6 s in
    run_until([] { return false; }, 50);
    EXPECT_FALSE(dripping.closed) << "not yet 10 s";
    clock.ahead_ms += 600;
    ASSERT_TRUE(run_until([&] { return dripping.closed; }, 1000));
    run_until([] { return false; }, 100);
    EXPECT_FALSE(slow_but_done.closed);
    EXPECT_FALSE(listening.closed);
    EXPECT_EQ(net::client_count(), 2);
    EXPECT_EQ(net::service_views().at(0).stats.stalled, 1u);
    EXPECT_TRUE(was_logged(" CLOSED, A REQUEST UNFINISHED FOR 10 S"));
    EXPECT_EQ(net::takes_waiting(), 0u) << "the unfinished block asked for nothing";
}

TEST_F(VideohubServer, OneAddressHoldsEightPlacesAtMost) {
    connect_frame();
    for (int k = 0; k < net::kDefaultMaxPerAddress; ++k) add_client();
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 3000));
    TestClient ninth(port_number);
    ASSERT_TRUE(run_until([&] { return !ninth.read(); }, 3000)) << "closed at once";
    EXPECT_TRUE(ninth.text.empty());
    EXPECT_TRUE(was_logged(" REFUSED, 8 CLIENTS FROM THIS ADDRESS"));
    // Another address still finds room.
    TestClient& elsewhere = add_client(0, "127.0.0.2");
    ASSERT_TRUE(run_until([&] { return elsewhere.has("END PRELUDE:\n\n"); }, 3000));
    EXPECT_EQ(net::client_count(), net::kDefaultMaxPerAddress + 1);
    EXPECT_EQ(net::service_views().at(0).stats.refused, 1u);
    // --max-per-address=9 lets one more in.
    net::set_max_per_address(9);
    TestClient& ninth_again = add_client();
    ASSERT_TRUE(run_until([&] { return ninth_again.has("END PRELUDE:\n\n"); }, 3000));
}

// A host outside --allow that keeps connecting costs one line of the log a
// second, however often it tries.
TEST_F(VideohubServer, RefusalsAreSummarisedOnceASecond) {
    connect_frame();
    net::AllowList elsewhere;
    std::string error;
    ASSERT_TRUE(elsewhere.parse("10.0.0.0/8", error));
    net::set_allow_list(elsewhere);
    constexpr int kTries = 300;
    const std::int64_t began = platform::now_ms();
    for (int k = 0; k < kTries; ++k) {
        TestClient outsider(port_number);
        run_until([] { return false; }, 1, false);
    }
    ASSERT_TRUE(run_until([] { return net::service_views().at(0).stats.refused == kTries; }, 3000));
    run_until([] { return false; }, 2200);
    const std::int64_t seconds = (platform::now_ms() - began) / 1000 + 1;
    std::vector<std::string> lines;
    for (const std::string& line : logged)
        if (line.find("REFUSED") != std::string::npos) lines.push_back(line);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_LE(static_cast<std::int64_t>(lines.size()), 1 + seconds) << "the first, then a line a second at most";
    EXPECT_NE(lines[0].find("VIDEOHUB CLIENT 127.0.0.1:"), std::string::npos);
    EXPECT_NE(lines[0].find(" REFUSED, NOT ALLOWED"), std::string::npos);
    long summarised = 0;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        SCOPED_TRACE(lines[k]);
        EXPECT_NE(lines[k].find(" REFUSED (NOT ALLOWED), THE LAST 127.0.0.1:"), std::string::npos);
        summarised += std::stol(lines[k].substr(std::string("VIDEOHUB ").size()));
    }
    EXPECT_EQ(summarised, kTries - 1) << "every refusal counted";
}

// The clients take turns: a burst of one client does not hold back
// another's single take, and neither can fill the queue for the other.
TEST_F(VideohubServer, ABurstOfOneClientDoesNotHoldBackAnothersTake) {
    connect_frame();
    RequestedTakes recorder(record_take);
    net::set_take_rate(100);  // 200 takes fit the 2 s a queued take may wait
    TestClient& a = add_client();
    TestClient& b = add_client(0, "127.0.0.2");
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 3000));

    model::detail::writable_link().ok_poll = 0;  // the line held: both requests queue before anything goes
    a.send(routing_block(0, 200, 1));
    ASSERT_TRUE(run_until([&] { return a.has("ACK\n\n"); }, 2000));
    a.send(routing_block(0, 1, 2));  // more than 2 s at the line's rate
    ASSERT_TRUE(run_until([&] { return a.has("NAK\n\n"); }, 2000));
    b.send(routing(250, 3));  // still room for another client's take
    ASSERT_TRUE(run_until([&] { return b.has("ACK\n\n"); }, 2000));
    EXPECT_EQ(net::takes_waiting(), 201u);

    model::detail::writable_link().ok_poll = 1;
    ASSERT_TRUE(run_until([] { return handed.size() == 201; }, 5000));
    EXPECT_EQ(handed[0], std::make_pair(0, 1));
    EXPECT_EQ(handed[1], std::make_pair(250, 3)) << "B's take at its first turn, not behind A's 200";
    for (int k = 1; k < 200; ++k) EXPECT_EQ(handed[static_cast<std::size_t>(k) + 1], std::make_pair(k, 1)) << k;
}

// The queue is paced to the line, so what goes to the line directly (the
// poll, the operator's takes) never waits behind it.
TEST_F(VideohubServer, TheOperatorsTakeGoesBeforeQueuedNetworkTakes) {
    connect_frame();
    net::set_take_rate(100);
    TestClient& a = add_client();
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 3000));
    a.send(routing_block(0, 200, 5));
    ASSERT_TRUE(run_until([&] { return a.has("ACK\n\n"); }, 2000));
    const int wanted = model::frame().outputs[240] == 6 ? 7 : 6;
    send_take(240, static_cast<std::int16_t>(wanted));
    ASSERT_TRUE(run_until([&] { return model::frame().outputs[240] == wanted; }, 3000));
    EXPECT_GT(net::takes_waiting(), 100u) << "most of the client's takes still wait their turn on the line";
}

// Out of descriptors, accept fails while the connection waits in the
// backlog: the listener rests instead of waking the loop at once forever,
// and takes the client once descriptors are free again.
TEST_F(VideohubServer, AFailingAcceptRestsTheListener) {
    connect_frame();
    TestClient& first = add_client();
    ASSERT_TRUE(run_until([&] { return all_dumped(); }, 3000));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int spare = ::dup(0);  // the next descriptor number: what is open below it stays open
    ASSERT_GE(spare, 0);
    ::close(spare);
    TestClient waiting(port_number);  // takes the last descriptor the limit leaves
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(spare + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int wakeups_before = clock.source_wakeups;
    run_until([] { return false; }, 1000);
    const int wakeups = clock.source_wakeups - wakeups_before;
    const std::uint64_t failures = net::service_views().at(0).stats.accept_failures;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_GE(failures, 2u);
    EXPECT_LE(failures, 6u) << "rests of 100, 200, 400 ms...";
    EXPECT_LT(wakeups, 60) << "the loop does not spin on the readable listener";
    EXPECT_TRUE(was_logged("VIDEOHUB CANNOT ACCEPT A CLIENT (Too many open files), TRYING AGAIN LATER"));
    ASSERT_TRUE(run_until([&] { waiting.read(); return waiting.has("END PRELUDE:\n\n"); }, 3000));
    EXPECT_TRUE(was_logged("VIDEOHUB ACCEPTING AGAIN"));
    EXPECT_FALSE(first.closed);
}
