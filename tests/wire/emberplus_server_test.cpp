// The Ember+ provider against the simulated controller over a
// pseudo-terminal, with consumers on real sockets, beside the Videohub
// server where a test needs another protocol's client.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alphas/alphas_internal.h"
#include "app/heartbeat.h"
#include "app/network.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "app/options.h"
#include "net/net_service.h"
#include "net/protocols.h"
#include "net/videohub/videohub_server.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "support/ember_consumer.h"
#include "support/loopback_client.h"
#include "support/served_frame_test.h"
#include "support/simulator_process.h"
#include "support/test_support.h"
#include "xpoint/xpoint.h"

namespace {

using ember_test::Bytes;
using ember_test::Path;
using ember_test::SeenConnection;
using ember_test::SeenMessage;

// Ember+ connection dispositions as they are encoded; 1, modified, is not expected by the tests
// here.
constexpr int kTally = 0, kPending = 2, kLocked = 3;
// Each label is a parameter one level below its list: source 9 is {1, 2, 1, 2, 9}, target 255 is
// {1, 2, 1, 1, 255}.
const Path kRouter{1, 2}, kIdentity{1, 1}, kLink{1, 1, 3}, kTargets{1, 2, 1, 1}, kSources{1, 2, 1, 2};

// A client on a real socket whose bytes go to the test as they come.
class Socket : public LoopbackClient {
public:
    Socket(std::uint16_t port, const char* from, int receive_buffer = 0)
        : LoopbackClient(port, {.from = from, .receive_buffer = receive_buffer}) {}
    // What has arrived; closed once the server has let go.
    Bytes read() {
        Bytes got;
        read_into(got);
        return got;
    }
};

// Decodes what its socket receives into stream.messages. The index seen marks how far
// connections() has read, so a test can wait for messages.size() > seen to catch something new and
// then take just that.
class Consumer {
public:
    Consumer(std::uint16_t port, const char* from) : socket(port, from) {}
    bool connected() const { return socket.connected(); }
    void ask(const Bytes& request) { socket.send(request); }
    void read() { stream.feed(socket.read()); }
    // Every connection of the matrix seen since the last call, in order.
    std::vector<SeenConnection> connections() {
        // Messages without the matrix yield nothing but are passed over for good. Tests call this
        // once after the first directory answer to discard its 256 connections.
        std::vector<SeenConnection> all;
        for (; seen < stream.messages.size(); ++seen)
            if (const auto* m = stream.messages[seen].at(kRouter))
                all.insert(all.end(), m->connections.begin(), m->connections.end());
        return all;
    }
    const SeenMessage* last() const { return stream.messages.empty() ? nullptr : &stream.messages.back(); }
    Socket socket;
    ember_test::Stream stream;
    std::size_t seen = 0;
};

std::uint32_t u(int n) { return static_cast<std::uint32_t>(n); }

class EmberplusServer : public ServedFrameTest<Consumer> {
protected:
    EmberplusServer() {
        reset_system_tables();
        register_xpoint_handlers();
        register_alpha_handlers();
        // Services left running are stopped first, because the tests read service_views()[0] as
        // the Ember+ service.
        net::stop_services();
        net::set_allow_list({});
        serve("Ember+");
    }

    Consumer& add(const char* from = "127.0.0.1") { return add_client(from); }

    // Asks and waits for the answer.
    const SeenMessage* answer(Consumer& c, const Bytes& request) {
        // The first message to come after the request is taken as its answer, whatever it holds,
        // so ask only when no other report is due. Null means that nothing came within three
        // seconds.
        const std::size_t before = c.stream.messages.size();
        c.ask(request);
        if (!run_until([&] { return c.stream.messages.size() > before; }, 3000)) return nullptr;
        return &c.stream.messages[before];
    }
};

}  // namespace

TEST_F(EmberplusServer, TwoConsumersBrowseTheTreeAndItsLabels) {
    connect_frame();
    // The literal is split because a hex escape runs on through every hex digit that follows, and
    // B is one. Eight bytes are copied, without the terminator; the Esc among them must reach the
    // consumers as a question mark.
    std::memcpy(model::detail::writable_frame().input_alphas[2], "A\x1b" "B     ", 8);
    std::memcpy(model::detail::writable_frame().output_alphas[255], "PGM OUT ", 8);
    Consumer& a = add();
    Consumer& b = add();
    for (Consumer* c : {&a, &b}) {
        // The first consumer walks the tree with nested requests and the second with qualified
        // paths; both must see the same contents. The root has no path, so both ask for it in the
        // same way.
        const bool qualified = c == &b;
        SCOPED_TRACE(qualified ? "qualified" : "nested");
        const SeenMessage* m = answer(*c, ember_test::get_directory({}, false));
        ASSERT_TRUE(m && m->at({1}));
        EXPECT_EQ(m->at({1})->identifier, "tmrterm");
        EXPECT_EQ(m->at({1})->description, videohub::friendly_name());

        m = answer(*c, ember_test::get_directory(kIdentity, qualified));
        ASSERT_TRUE(m && m->at({1, 1, 2}) && m->at(kLink));
        EXPECT_EQ(m->at({1, 1, 2})->text, kVersion) << "the program's version";
        EXPECT_EQ(m->at(kLink)->flag, true);

        m = answer(*c, ember_test::get_directory(kRouter, qualified));
        ASSERT_TRUE(m && m->at(kRouter));
        ASSERT_EQ(m->at(kRouter)->connections.size(), 256u);
        for (int t = 0; t < 256; ++t)
            ASSERT_EQ(m->at(kRouter)->connections[t], (SeenConnection{t, {model::frame().outputs[t]}, kTally})) << t;

        m = answer(*c, ember_test::get_directory(kSources, qualified));
        ASSERT_TRUE(m && m->at({1, 2, 1, 2, 2}));
        EXPECT_EQ(m->at({1, 2, 1, 2, 2})->text, "A?B") << "as the Videohub clients see it";
        m = answer(*c, ember_test::get_directory(kTargets, qualified));
        ASSERT_TRUE(m && m->at({1, 2, 1, 1, 255}));
        EXPECT_EQ(m->at({1, 2, 1, 1, 255})->text, "PGM OUT");
    }

    // A label changed at the terminal reaches both.
    const std::size_t before_a = a.stream.messages.size(), before_b = b.stream.messages.size();
    std::memcpy(model::detail::writable_frame().input_alphas[9], "NEWS 1  ", 8);
    model::labels_loaded();
    // Searches only the messages from the given index on: the directory answers above may already
    // have carried the old label of source 9, which must not count.
    auto label_9 = [](const Consumer& c, std::size_t from) -> const ember_test::SeenElement* {
        for (std::size_t k = from; k < c.stream.messages.size(); ++k)
            if (const auto* e = c.stream.messages[k].at({1, 2, 1, 2, 9})) return e;
        return nullptr;
    };
    ASSERT_TRUE(run_until([&] { return label_9(a, before_a) && label_9(b, before_b); }, 2000));
    EXPECT_EQ(label_9(a, before_a)->text, "NEWS 1");
    EXPECT_EQ(label_9(b, before_b)->text, "NEWS 1");
}

// The route goes through two stages: the asking consumer gets a pending answer while the take
// waits in the queue, then both subscribed consumers get a tally once the frame's table has
// changed. Asking for the router's directory is what subscribes a and b.
TEST_F(EmberplusServer, AConnectionIsPendingAtOnceAndTallyToBothOnlyOnceTheFrameReportsIt) {
    connect_frame();
    Consumer& a = add();
    Consumer& b = add();
    Consumer& quiet = add();  // never subscribed to the matrix
    for (Consumer* c : {&a, &b}) ASSERT_TRUE(answer(*c, ember_test::get_directory(kRouter, true)));
    a.connections();
    b.connections();
    const std::uint8_t before = model::frame().outputs[5];
    // Picks a source the output does not have, so that the take is a real change: 10, or 11 if 10
    // is already routed.
    const std::uint32_t wanted = before == 10 ? 11 : 10;

    // Without the loop's pump pass nothing goes to the frame.
    a.ask(ember_test::connect(kRouter, 5, {wanted}, true));
    ASSERT_TRUE(run_until([&] { return a.stream.messages.size() > a.seen; }, 2000, false));
    EXPECT_EQ(a.connections(), (std::vector<SeenConnection>{{5, {wanted}, kPending}}));
    EXPECT_EQ(net::takes_waiting(), 1u);
    EXPECT_EQ(model::frame().outputs[5], before);
    // A condition that is never true turns run_until() into a fixed 100 ms of passes, here again
    // without the pump.
    run_until([] { return false; }, 100, false);
    EXPECT_TRUE(b.connections().empty()) << "nothing for the others before the frame's report";

    ASSERT_TRUE(run_until([&] { return model::frame().outputs[5] == wanted; }, 3000));
    ASSERT_TRUE(run_until([&] { return b.stream.messages.size() > b.seen && a.stream.messages.size() > a.seen; }, 2000));
    EXPECT_EQ(a.connections(), (std::vector<SeenConnection>{{5, {wanted}, kTally}}));
    EXPECT_EQ(b.connections(), (std::vector<SeenConnection>{{5, {wanted}, kTally}}));
    EXPECT_TRUE(quiet.stream.messages.empty());
    EXPECT_EQ(net::service_views()[0].stats.takes_sent, 1u);
}

// Neither consumer asked for this route, so each gets a single tally and no pending step. The
// second one connects from another loopback address.
TEST_F(EmberplusServer, AnOperatorsTakeReachesBoth) {
    connect_frame();
    Consumer& a = add();
    Consumer& b = add("127.0.0.2");
    for (Consumer* c : {&a, &b}) ASSERT_TRUE(answer(*c, ember_test::get_directory(kRouter, false)));
    a.connections();
    b.connections();
    const std::uint8_t wanted = model::frame().outputs[130] == 3 ? 4 : 3;
    send_take(130, wanted);  // as the T key of the crosspoint map sends it
    ASSERT_TRUE(run_until([&] { return a.stream.messages.size() > a.seen && b.stream.messages.size() > b.seen; }, 3000));
    EXPECT_EQ(a.connections(), (std::vector<SeenConnection>{{130, {wanted}, kTally}}));
    EXPECT_EQ(b.connections(), (std::vector<SeenConnection>{{130, {wanted}, kTally}}));
}

TEST_F(EmberplusServer, AVideohubClientsLockIsDispositionLockedAndRefusesTheConnection) {
    connect_frame();
    std::string error;
    // Port 0 lets the system choose a free port, which is then read back from the second service
    // view.
    ASSERT_TRUE(net::start_protocol("Videohub", {"127.0.0.1", 0}, error)) << error;
    const std::uint16_t videohub_port = net::service_views().at(1).port;
    Consumer& a = add();
    Consumer& b = add();
    for (Consumer* c : {&a, &b}) ASSERT_TRUE(answer(*c, ember_test::get_directory(kRouter, true)));
    a.connections();
    b.connections();

    Socket videohub_client(videohub_port, "127.0.0.2");
    ASSERT_TRUE(videohub_client.connected());
    run_until([] { return false; }, 50);
    // A Videohub block is a header line, its entries and an empty line that ends it; the second
    // line feed at the end is what completes the request.
    const std::string lock = "VIDEO OUTPUT LOCKS:\n12 O\n\n";
    videohub_client.send(Bytes(lock.begin(), lock.end()));
    const std::uint32_t routed = model::frame().outputs[12];
    ASSERT_TRUE(run_until([&] { return a.stream.messages.size() > a.seen && b.stream.messages.size() > b.seen; }, 2000));
    // A lock changes no route: the report carries the source output 12 already has, with the
    // locked disposition.
    EXPECT_EQ(a.connections(), (std::vector<SeenConnection>{{12, {routed}, kLocked}}));
    EXPECT_EQ(b.connections(), (std::vector<SeenConnection>{{12, {routed}, kLocked}}));

    // Asks for a source that differs from the present one, wrapping 255 to 0. The refusal is the
    // unchanged route, still locked, and no take is queued.
    const SeenMessage* m = answer(a, ember_test::connect(kRouter, 12, {u((routed + 1) % 256)}, false));
    ASSERT_TRUE(m && m->at(kRouter));
    EXPECT_EQ(m->at(kRouter)->connections, (std::vector<SeenConnection>{{12, {routed}, kLocked}}));
    EXPECT_EQ(net::takes_waiting(), 0u);
    m = answer(a, ember_test::get_directory(kRouter, true));
    ASSERT_TRUE(m && m->at(kRouter));
    EXPECT_EQ(m->at(kRouter)->connections[12].disposition, kLocked);
    EXPECT_EQ(m->at(kRouter)->connections[13].disposition, kTally);
}

TEST_F(EmberplusServer, LinkLossIsShownOnTheIdentityAndRefusesConnections) {
    connect_frame();
    Consumer& a = add();
    Consumer& b = add();
    Consumer& quiet = add();
    for (Consumer* c : {&a, &b}) {
        // Asking for the identity subscribes a consumer to the link flag; quiet never asks, so it
        // must get nothing.
        ASSERT_TRUE(answer(*c, ember_test::get_directory(kIdentity, c == &b)));
        ASSERT_TRUE(answer(*c, ember_test::get_directory(kRouter, true)));
    }
    const std::size_t seen_a = a.stream.messages.size();
    simulator.stop();
    // For b the search starts at its first message: the link was up until the simulator stopped,
    // so no earlier message reports it as down. For a it starts after the directory answers.
    auto link_down = [](Consumer& c, std::size_t from) {
        for (std::size_t k = from; k < c.stream.messages.size(); ++k)
            if (const auto* link = c.stream.messages[k].at(kLink); link && link->flag == false) return true;
        return false;
    };
    ASSERT_TRUE(run_until([&] { return link_down(a, seen_a) && link_down(b, 0); }, 5000));
    EXPECT_TRUE(quiet.stream.messages.empty()) << "not asked for, not sent";

    // While the link is down a connection is refused at once, with the route the target has.
    const std::uint32_t actual = model::frame().outputs[7];
    // Asks for source 2, or 3 if the target already has 2, so that the actual route in the answer
    // can be told from the wanted one.
    const SeenMessage* m = answer(a, ember_test::connect(kRouter, 7, {actual == 2 ? 3u : 2u}, true));
    ASSERT_TRUE(m && m->at(kRouter));
    EXPECT_EQ(m->at(kRouter)->connections, (std::vector<SeenConnection>{{7, {actual}, kTally}}));
    EXPECT_EQ(net::takes_waiting(), 0u);

    ASSERT_TRUE(simulator.start());
    ASSERT_TRUE(run_until([&] { return a.last()->at(kLink) && a.last()->at(kLink)->flag == true; }, 8000));
}

TEST_F(EmberplusServer, AConsumerThatNeverReadsIsDroppedAndTheOtherKeepsItsUpdates) {
    connect_frame();
    Consumer& other = add();
    ASSERT_TRUE(answer(other, ember_test::get_directory(kRouter, true)));
    // A bare Socket is not among the fixture's clients, so nothing empties it; the small receive
    // buffer makes the server's answers back up sooner.
    Socket deaf(port_number, "127.0.0.1", 4096);  // not read by the loop
    run_until([] { return false; }, 20);
    // One request at a time, each answered with some 13 kB of labels: the
    // answers pile up unread until they pass 1 MB.
    const Bytes request = ember_test::get_directory(kTargets, true);
    // 200 answers of some 13 kB make about 2.6 MB, well over the limit. The loop ends as soon as
    // the count is no longer 2, so the deaf socket must have been accepted before it starts, which
    // is what the 20 ms of passes above are for.
    for (int k = 0; k < 200 && net::client_count() == 2; ++k) {
        deaf.send(request);
        run_until([] { return false; }, 5);
    }
    ASSERT_TRUE(run_until([] { return net::client_count() == 1; }, 3000)) << "the deaf consumer is let go";
    EXPECT_EQ(net::service_views()[0].stats.dropped, 1u);

    // Discards the directory's connections so that the comparison below sees the new take alone.
    other.connections();
    const std::uint8_t wanted = model::frame().outputs[40] == 1 ? 2 : 1;
    send_take(40, wanted);
    ASSERT_TRUE(run_until([&] { return other.stream.messages.size() > other.seen; }, 3000));
    EXPECT_EQ(other.connections(), (std::vector<SeenConnection>{{40, {wanted}, kTally}}));
    EXPECT_EQ(other.stream.bad, 0);
}

// Unlike the deaf consumer, this one is read by the loop; it is the amount asked for in one go
// that gets it closed.
TEST_F(EmberplusServer, AFloodOfRequestsInOneWriteClosesItsConsumerAndTheOtherIsServed) {
    connect_frame();
    Consumer& other = add();
    ASSERT_TRUE(answer(other, ember_test::get_directory(kRouter, true)));
    Consumer& flood = add();
    // 200 label requests at once ask for 2.6 MB of answers.
    Bytes requests;
    for (int k = 0; k < 200; ++k) {
        const Bytes r = ember_test::get_directory(kTargets, true);
        requests.insert(requests.end(), r.begin(), r.end());
    }
    flood.ask(requests);
    ASSERT_TRUE(run_until([] { return net::client_count() == 1; }, 3000));
    EXPECT_EQ(net::service_views()[0].stats.dropped, 1u);
    const SeenMessage* m = answer(other, ember_test::get_directory({1, 1}, true));
    ASSERT_TRUE(m && m->at({1, 1, 3}));
}
