// What the frame reports reaches every reader of the model: the clients of
// both network protocols and the workstations' status files. The terminal's
// port is on a pseudo-terminal with the simulated controller at its far end;
// a Videohub client and an SW-P-08 client (and an Ember+ consumer where a
// test needs one) sit on real sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alphas/transmission.h"
#include "app/exit_state.h"
#include "app/heartbeat.h"
#include "model/events.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "net/net_service.h"
#include "net/protocols.h"
#include "net/swp08/swp08_codec.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "server/server_files.h"
#include "sim/controller.h"
#include "sim/frames.h"
#include "support/ember_consumer.h"
#include "support/fake_line.h"
#include "support/loopback_client.h"
#include "support/test_support.h"
#include "xpoint/xpoint.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One client on a loopback socket: what it has read so far.
class Peer {
public:
    // O_NONBLOCK is added to the flags the socket already has, so a read with nothing waiting
    // returns at once and does not hold up the pass.
    explicit Peer(std::uint16_t port) : socket_(port) {
        ::fcntl(socket_.fd(), F_SETFL, ::fcntl(socket_.fd(), F_GETFL) | O_NONBLOCK);
    }
    bool connected() const { return socket_.connected(); }
    // The whole message must go in one write; a partial one fails the test, since nothing sends
    // the rest.
    void send(const Bytes& bytes) { ASSERT_EQ(::write(socket_.fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void read() { socket_.read_into(got); }
    bool has(const std::string& what) const { return got.find(what) != std::string::npos; }

    // Grows with each read. Tests clear it just before they act, so that an older answer cannot
    // satisfy a later check.
    std::string got;

private:
    LoopbackClient socket_;
};

// The SW-P-08 client's messages, decoded from what it read.
struct Messages : swp08::FrameSink {
    std::vector<Bytes> seen;
    void on_frame_event(swp08::Event event, std::span<const std::uint8_t> message) override {
        // The message is copied out of the span, and events of other kinds are left out, so the
        // size of seen counts messages alone.
        if (event == swp08::Event::message) seen.emplace_back(message.begin(), message.end());
    }
};
// Decodes the text from its beginning with a new reader each time. A message cut off at the end of
// one read is therefore seen whole on a later call, once the rest has been added.
std::vector<Bytes> messages_of(const std::string& text) {
    swp08::FrameReader reader;
    Messages sink;
    reader.feed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, sink);
    return sink.seen;
}
bool has_message(const std::string& text, const Bytes& message) {
    for (const Bytes& m : messages_of(text))
        if (m == message) return true;
    return false;
}

Bytes file_bytes(const char* name) {
    std::vector<unsigned char> bytes = read_file_bytes(name);
    return {bytes.begin(), bytes.end()};
}

// Puts the terminal, the controller at the far end of its line and the network clients in one
// thread. Nothing moves between them except in pass(), so a test changes something, runs passes
// until the effect shows and then looks at the clients, the model and the files.
class ModelFeed : public TerminalTest {
protected:
    // The order matters: tables and handlers come before the port is used, and the labels and
    // files are filled before the services start. The clients so connect to a model that is
    // already complete.
    ModelFeed() {
        reset_system_tables();
        model::settings().run_server = 1;
        register_xpoint_handlers();
        register_alpha_handlers();
        setup_ports();
        for (int k = 0; k < kChannels; ++k) {
            // "%-4d" pads on the right, so a label of up to four digits fills eight characters:
            // index 3 gives "CAM 4   ". Later code copies and compares labels at that full width.
            std::snprintf(model::detail::writable_frame().input_alphas[k], sizeof model::detail::writable_frame().input_alphas[k], "CAM %-4d", k + 1);
            std::snprintf(model::detail::writable_frame().output_alphas[k], sizeof model::detail::writable_frame().output_alphas[k], "MON %-4d", k + 1);
        }
        // Written once by hand so that the tests have files to compare with from the start.
        write_server_xpoint_file();
        write_server_alpha_file();
        std::string error;
        EXPECT_TRUE(net::start_protocol("Videohub", {"127.0.0.1", 0}, error)) << error;
        EXPECT_TRUE(net::start_protocol("SW-P-08", {"127.0.0.1", 0}, error)) << error;
        // The views come in the order the services were started: Videohub at 0, SW-P-08 at 1, and
        // the Ember+ service that one test adds at 2.
        const auto services = net::service_views();
        videohub = std::make_unique<Peer>(services.at(0).port);
        swp08 = std::make_unique<Peer>(services.at(1).port);
        EXPECT_TRUE(videohub->connected() && swp08->connected());
        // The opening dump must be over before a test begins, or parts of it could arrive after a
        // clear and pass for news.
        EXPECT_TRUE(run_until([&] { return videohub->has("END PRELUDE:\n\n"); }));
    }
    ~ModelFeed() override {
        net::stop_services();
        reset_port(model::settings().port);
    }

    // A pass of a screen loop: the wait (which serves the sockets), the
    // heartbeat when asked for, the receive pump; what the terminal sends
    // reaches the controller, whose answers come back unless held.
    void pass() {
        platform::wait_for_event(2);
        // Off unless a test sets beat. The tests that write the connected state by hand leave it
        // off, so no heartbeat runs in them.
        if (beat) do_time();
        check_rcvd_data();
        // Takes that network clients asked for are handed on here, before the line is read below,
        // so what they put on the line can reach the controller in the same pass.
        net::send_queued_takes();
        Bytes sent = line.sent();
        if (!sent.empty()) {
            controller.receive(sent.data(), sent.size());
            // The answer is taken out even while hold is set, so held answers are thrown away and
            // do not come in a burst later.
            Bytes answer = controller.take_output();
            if (!hold) line.send(answer);
        }
        // The clients are read at the end of the pass, so that a condition checked after it sees
        // what has arrived by then.
        videohub->read();
        swp08->read();
    }
    bool run_until(const std::function<bool()>& done, int limit_ms = 3000) {
        return passes_until([&] { pass(); }, done, limit_ms);
    }
    // The SW-P-08 client asks for the 8-character source names; the name of
    // source 3 (the fourth) as its first answer gives it.
    std::string swp08_source_name_4() {
        // Cleared so that the 16 messages counted below belong to this request.
        swp08->got.clear();
        swp08->send(swp08::frame(Bytes{0x64, 0x00, 0x01}));
        EXPECT_TRUE(run_until([&] { return messages_of(swp08->got).size() == 16; }));
        const auto names = messages_of(swp08->got);
        // Six bytes come before the names and each name takes eight, so the fourth lies at 30 to
        // 37 and the message needs at least 38 bytes. With less the result is empty and the
        // caller's comparison fails.
        if (names.empty() || names[0].size() < 6 + 4 * 8) return {};
        return std::string(names[0].begin() + 6 + 3 * 8, names[0].begin() + 6 + 4 * 8);
    }

    RealTimeBackend clock;
    FakeLine line;
    sim::Controller controller;
    std::unique_ptr<Peer> videohub, swp08;
    bool beat = false;
    // While set, the controller still hears the terminal but its answers are not put on the line,
    // which looks to the terminal like a dead controller.
    bool hold = false;
};

}  // namespace

TEST_F(ModelFeed, ARouteAMapChangedReachesBothProtocolsAndTheServerFile) {
    std::vector<std::uint8_t> routes(model::frame().outputs, model::frame().outputs + kChannels);
    // Picks a source that differs from the present one, whatever that is: 9, or 10 if the output
    // is on 9 already. An unchanged route would give the clients nothing to hear.
    routes[5] = model::frame().outputs[5] == 9 ? 10 : 9;
    line.send(sim::paired_frame(sim::code::crosspoint_map, routes));
    // The message expected of SW-P-08: its last two bytes are the output, 5, and the source now on
    // it.
    const Bytes connected{0x04, 0x00, 0x00, 5, routes[5]};
    ASSERT_TRUE(run_until([&] { return has_message(swp08->got, connected); })) << "SW-P-08 hears of the route";
    EXPECT_TRUE(videohub->has("VIDEO OUTPUT ROUTING:\n5 " + std::to_string(routes[5]) + "\n\n"));
    const Bytes xpoints = file_bytes("xptmap.ndf");
    // One byte comes before the routes and each output has one byte after it, so output 5 is found
    // at index 6.
    ASSERT_EQ(xpoints.size(), 1u + kChannels);
    EXPECT_EQ(xpoints[1 + 5], routes[5]);
}

TEST_F(ModelFeed, LabelsLoadedFromAFileReachBothProtocolsButNotTheFramesLabelFile) {
    // Written straight into the model, which announces nothing. The new label is there just long
    // enough to be saved in the configuration file.
    std::memcpy(model::detail::writable_frame().input_alphas[3], "STUDIO A", 8);
    ASSERT_TRUE(save_configuration_file("SYSTEM.SAV"));
    // Puts back the label that the fixture gave this input. The file's "STUDIO A" then differs
    // from the model, and loading it is what must bring the change to the clients.
    std::memcpy(model::detail::writable_frame().input_alphas[3], "CAM 4   ", 8);
    // Taken before the load, to show afterwards that the file has not changed by a byte.
    const Bytes frames_labels = file_bytes("alpha.ndf");

    const Bytes image = file_bytes("SYSTEM.SAV");
    load_configuration_image(image.data(), image.size());
    ASSERT_TRUE(run_until([&] { return videohub->has("INPUT LABELS:\n3 STUDIO A\n\n"); }));
    // Here the client asks for the names, while the Videohub client above was told of the change
    // without asking.
    EXPECT_EQ(swp08_source_name_4(), "STUDIO A");
    // The status file holds the frame's labels: these are not sent yet.
    EXPECT_EQ(file_bytes("alpha.ndf"), frames_labels);
}

TEST_F(ModelFeed, LabelsARetrievalBringsReachBothProtocolsAndTheServerFile) {
    std::vector<std::uint8_t> chars;
    for (int k = 0; k < kChannels; ++k) {
        const std::string label = k == 3 ? "STUDIO B" : model::frame().input_alphas[k];
        // Takes exactly kLabelChars characters from each label, so none may be shorter. The
        // fixture's padding sees to that for the others, and "STUDIO B" has eight.
        chars.insert(chars.end(), label.begin(), label.begin() + kLabelChars);
    }
    line.send(sim::character_frame(sim::code::input_labels, chars));
    ASSERT_TRUE(run_until([&] { return videohub->has("INPUT LABELS:\n3 STUDIO B\n\n"); }));
    // The retrieval's progress must have moved on to the input labels stage as well, not just the
    // labels themselves.
    EXPECT_EQ(model::link().got_sysinfo, static_cast<std::int16_t>(model::Stage::input_labels));
    EXPECT_EQ(swp08_source_name_4(), "STUDIO B");
    const Bytes labels = file_bytes("alpha.ndf");
    const std::string text(labels.begin(), labels.end());
    EXPECT_NE(text.find("STUDIO B"), std::string::npos) << "the workstations' label file has it";
}

TEST_F(ModelFeed, TheLinkGoingDownReachesTheVideohubClientsAndTheStatusFile) {
    // The heartbeat has to run here: the link is to come up and go down by the controller's
    // answers, not by a value the test writes.
    beat = true;
    ASSERT_TRUE(run_until([] { return model::link().connected == 1; }, 6000));
    // The status file is a single byte, 1 while the link is up and 0 once it is down.
    ASSERT_EQ(file_bytes("status.ndf"), (Bytes{1}));
    // Drops any device block sent earlier, so the one found below must come from the loss of the
    // link.
    videohub->got.clear();
    hold = true;  // the controller falls silent
    ASSERT_TRUE(run_until([] { return model::link().connected == 0; }, 6000));
    EXPECT_TRUE(run_until([&] { return videohub->has("VIDEOHUB DEVICE:\nDevice present: false\n"); }));
    EXPECT_EQ(file_bytes("status.ndf"), (Bytes{0}));
}

TEST_F(ModelFeed, AnInhibitRowReceivedRefusesThatCrosspointToEveryProtocol) {
    beat = true;
    ASSERT_TRUE(run_until([] { return model::link().connected == 1; }, 6000));
    const std::uint8_t before = model::frame().outputs[5];
    // If the output were on source 9 already, a refused take and a granted one would leave the
    // same route.
    ASSERT_NE(before, 9);
    // 32 bytes hold 256 bits, one for each input. Input 9 is bit 1 of byte 1, so that byte becomes
    // 2 and the others stay 0.
    Bytes row(32, 0);
    row[9 / 8] = 1 << (9 % 8);
    line.send(sim::addressed_frame(sim::code::inhibit_row, 5, row));
    // The row must have reached the model before a client asks, or the take would be judged
    // without it.
    ASSERT_TRUE(run_until([] { return model::view().inhibited(5, 9); }));

    videohub->got.clear();
    const std::string take = "VIDEO OUTPUT ROUTING:\n5 9\n\n";
    videohub->send(Bytes(take.begin(), take.end()));
    EXPECT_TRUE(run_until([&] { return videohub->has("NAK\n\n"); })) << "Videohub refuses it";
    swp08->got.clear();
    swp08->send(swp08::frame(Bytes{0x02, 0x00, 0x00, 5, 9}));
    // The refusal shows as the old source in the answer: output 5 with before, not with the 9 that
    // was asked for.
    EXPECT_TRUE(run_until([&] { return has_message(swp08->got, Bytes{0x03, 0x00, 0x00, 5, before}); }))
        << "SW-P-08 answers with the route the output keeps";
    {
        std::string error;
        ASSERT_TRUE(net::start_protocol("Ember+", {"127.0.0.1", 0}, error)) << error;
        Peer ember(net::service_views().at(2).port);
        ASSERT_TRUE(ember.connected());
        ember_test::Stream stream;
        // Counts the bytes already given to the decoder. The client's text keeps growing, so each
        // pass feeds just the part after this point and no message is decoded twice.
        std::size_t fed = 0;
        // pass() does not know this client, so the condition reads it. The count is the total
        // since the connection was made: 1 after the directory request, 2 after the take.
        auto answered = [&](std::size_t count) {
            return run_until([&] {
                ember.read();
                stream.feed({reinterpret_cast<const std::uint8_t*>(ember.got.data()) + fed, ember.got.size() - fed});
                fed = ember.got.size();
                return stream.messages.size() >= count;
            });
        };
        const ember_test::Path router{1, 2};
        ember.send(ember_test::get_directory(router, true));
        ASSERT_TRUE(answered(1));
        ember.send(ember_test::connect(router, 5, {9}, false));
        ASSERT_TRUE(answered(2));
        const ember_test::SeenMessage& answer = stream.messages[1];
        ASSERT_TRUE(answer.at(router));
        // One connection must be reported, output 5 with its old source alone.
        EXPECT_EQ(answer.at(router)->connections, (std::vector<ember_test::SeenConnection>{{5, {before}}}))
            << "Ember+ answers with the route the output keeps";
    }
    // Keeps the passes going for 400 ms, the result being of no interest, so that a take wrongly
    // let through would have time to reach the frame.
    run_until([] { return false; }, 400);
    EXPECT_EQ(model::frame().outputs[5], before) << "no take went to the frame";

    // The crosspoint beside it is not inhibited: the same take goes through.
    swp08->send(swp08::frame(Bytes{0x02, 0x00, 0x00, 5, 10}));
    // Input 10 is the next bit of the same row and was left at 0, which shows that the refusals
    // were for the one crosspoint and not for the whole output.
    EXPECT_TRUE(run_until([] { return model::frame().outputs[5] == 10; }));
}

namespace {

// Every take's request and fate as the model announces them, one line each.
class TakeLog final : public model::Subscriber {
public:
    // Listens from its construction to its destruction. The model is given the object itself, so
    // unsubscribing must come before it is gone.
    TakeLog() { model::subscribe(*this); }
    ~TakeLog() override { model::unsubscribe(*this); }
    void take_requested(const model::TakeRequested& e) override {
        heard.push_back("requested " + pair(e.output, e.input) + " from " + origin(e.origin));
    }
    void take_settled(const model::TakeSettled& e) override {
        // The outcome's value is the index, so these texts must keep the order of the enumeration;
        // a new outcome needs its text in the same place.
        static const char* const kOutcomes[] = {"sent", "refused", "confirmed", "never confirmed"};
        std::string text = std::string(kOutcomes[static_cast<int>(e.outcome)]) + " " + pair(e.output, e.input);
        // A reason is added in brackets when there is one, as in "refused 7/3 (Link Down)".
        if (!e.reason.empty()) text += " (" + std::string(e.reason) + ")";
        heard.push_back(text);
    }
    std::vector<std::string> heard;

private:
    static std::string pair(int output, int input) { return std::to_string(output) + "/" + std::to_string(input); }
    static std::string origin(const model::TakeOrigin& o) {
        // Indexed by the origin's value, so the order here has to follow that enumeration too.
        static const char* const kOrigins[] = {"terminal", "panel", "workstation file", "network"};
        std::string text = kOrigins[static_cast<int>(o.origin)];
        // The protocol's name follows when there is one, giving "network Videohub"; a workstation
        // file's request stands alone.
        return o.protocol.empty() ? text : text + " " + std::string(o.protocol);
    }
};

// The same text serves as a client's request and as the announcement the service sends when the
// route has changed.
std::string videohub_route(int output, int input) {
    return "VIDEO OUTPUT ROUTING:\n" + std::to_string(output) + " " + std::to_string(input) + "\n\n";
}

}  // namespace

// A network client's take and a workstation's request file both reach the
// frame as requests of the model; each asker hears what the frame did: the
// client its route, the workstations the crosspoint file.
TEST_F(ModelFeed, TakesFromTheNetworkAndAWorkstationFileReachTheFrameThroughTheModel) {
    // Set by hand, since this test runs no heartbeat to find the link up.
    model::detail::writable_link().connected = 1;
    TakeLog takes;
    // A source the output is not on yet, so that reaching it proves that the take went through.
    const int client_input = model::frame().outputs[7] == 3 ? 4 : 3;
    const std::string asked = videohub_route(7, client_input);
    videohub->got.clear();
    videohub->send(Bytes(asked.begin(), asked.end()));
    ASSERT_TRUE(run_until([&] { return model::frame().outputs[7] == client_input; })) << "the client's take reached the frame";
    EXPECT_TRUE(run_until([&] { return videohub->has(asked); }));
    // The workstations see the network client's take in their crosspoint file, at one byte past
    // the output's number.
    EXPECT_EQ(file_bytes("xptmap.ndf").at(1 + 7), client_input);

    const std::uint8_t file_input = model::frame().outputs[9] == 4 ? 5 : 4;
    // The request file holds the input first and the output second: this one asks for output 9.
    write_file_bytes("xpt00001.wcf", {file_input, 9});
    // Called directly because pass() does not look for workstation files.
    read_workstation_files();
    EXPECT_FALSE(std::filesystem::exists("xpt00001.wcf"));
    ASSERT_TRUE(run_until([&] { return model::frame().outputs[9] == file_input; })) << "the workstation's take reached the frame";
    EXPECT_EQ(file_bytes("xptmap.ndf").at(1 + 9), file_input);
    EXPECT_TRUE(run_until([&] { return videohub->has(videohub_route(9, file_input)); }));

    const std::string c = std::to_string(client_input), f = std::to_string(file_input);
    const std::vector<std::string> heard = {
        "requested 7/" + c + " from network Videohub", "sent 7/" + c, "confirmed 7/" + c,
        "requested 9/" + f + " from workstation file", "sent 9/" + f, "confirmed 9/" + f};
    // The whole list is compared, so a missing, repeated or reordered announcement fails as well
    // as a wrong one.
    EXPECT_EQ(takes.heard, heard);
}

// With the link down neither asker's take goes into the line: the client
// is refused at once, the workstation's request is taken away and refused.
TEST_F(ModelFeed, WhileTheLinkIsDownTakesFromAnywhereAreRefusedAndTheirAskersTold) {
    model::detail::writable_link().connected = 0;
    TakeLog takes;
    // Kept to show at the end that the refused takes did not touch the workstations' map.
    const Bytes frames_map = file_bytes("xptmap.ndf");
    const std::string asked = videohub_route(7, 3);
    videohub->got.clear();
    videohub->send(Bytes(asked.begin(), asked.end()));
    ASSERT_TRUE(run_until([&] { return videohub->has("NAK\n\n"); })) << "the client is told";
    write_file_bytes("xpt00001.wcf", {4, 9});
    read_workstation_files();
    EXPECT_FALSE(std::filesystem::exists("xpt00001.wcf")) << "the request is taken away, as an inhibited one is";
    // Read after both refusals; the 200 ms of passes that follow give a take that slipped through
    // time to change them.
    const int routed_7 = model::frame().outputs[7], routed_9 = model::frame().outputs[9];
    run_until([] { return false; }, 200);
    EXPECT_EQ(model::frame().outputs[7], routed_7);
    EXPECT_EQ(model::frame().outputs[9], routed_9);
    // Nothing may stay queued, or it would go out later when the link came back.
    EXPECT_EQ(net::takes_waiting(), 0u);
    EXPECT_EQ(file_bytes("xptmap.ndf"), frames_map);
    // Both askers are refused for the same cause, but the reason given to the log differs: the
    // workstation's says that the take was not sent.
    const std::vector<std::string> heard = {"requested 7/3 from network Videohub", "refused 7/3 (Link Down)",
                                            "requested 9/4 from workstation file",
                                            "refused 9/4 (Link Down - Take Not Sent)"};
    EXPECT_EQ(takes.heard, heard);
}

// A take the model's sender refuses as the network hands it over (the
// crosspoint inhibited at that moment) is the client's to hear: it gets the
// output's actual route, and the take counts as dropped, not sent.
TEST_F(ModelFeed, ANetworkTakeTheSenderRefusesIsOwedToItsClient) {
    model::detail::writable_link().connected = 1;
    struct InhibitOnRequest final : model::Subscriber {
        // Subscribes for the length of the test and inhibits a crosspoint the moment a take for it
        // is announced. That falls after the service has accepted the client's request and before
        // the sender decides, which is the gap this test is about.
        InhibitOnRequest() { model::subscribe(*this); }
        ~InhibitOnRequest() override { model::unsubscribe(*this); }
        void take_requested(const model::TakeRequested& e) override { model::detail::writable_frame().inhibits[e.output][e.input] = 1; }
    } inhibit_on_request;
    TakeLog takes;
    const int before = model::frame().outputs[7];
    const int input = before == 3 ? 4 : 3;
    const std::string asked = videohub_route(7, input);
    videohub->got.clear();
    videohub->send(Bytes(asked.begin(), asked.end()));
    // The client first gets ACK, because nothing was inhibited when it asked, and then the route
    // that the output really has, which tells it that the take failed.
    ASSERT_TRUE(run_until([&] { return videohub->has("ACK\n\n") && videohub->has(videohub_route(7, before)); }))
        << videohub->got;
    run_until([] { return false; }, 200);
    EXPECT_EQ(model::frame().outputs[7], before) << "nothing went on the line";
    const net::ServiceView videohub_service = net::service_views().at(0);
    // The take was accepted from the client but did not go on the line, so it counts under dropped
    // and leaves sent at 0.
    EXPECT_EQ(videohub_service.stats.takes_sent, 0u);
    EXPECT_EQ(videohub_service.stats.takes_dropped, 1u);
    const std::vector<std::string> heard = {"requested 7/" + std::to_string(input) + " from network Videohub",
                                            "refused 7/" + std::to_string(input) + " (Crosspoint Inhibited - Take Refused)"};
    EXPECT_EQ(takes.heard, heard);
}
