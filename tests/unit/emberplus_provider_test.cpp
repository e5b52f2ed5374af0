// One consumer's session with the frame's Ember+ tree, over a fake frame:
// browsing in both forms, connections and their answers, subscriptions,
// keep-alives, and what damaged or oversized input does.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "net/emberplus/provider.h"
#include "support/ember_consumer.h"

namespace {

using emberplus::Bytes;
using emberplus::TakeAnswer;
using ember_test::get_directory;
using ember_test::Path;
using ember_test::SeenConnection;
using ember_test::SeenElement;
using ember_test::SeenMessage;
namespace glow = emberplus::glow;

// Dispositions as the plain numbers that stand on the wire, to compare with what the test consumer
// has read.
constexpr int kTally = 0, kPending = 2, kLocked = 3;

// Stands in for the real frame. Tests set its fields directly and then tell the provider of the
// change themselves; the fake notifies nobody.
struct FakeFrame : emberplus::Device {
    int routes[256] = {};
    bool locks[256] = {};
    bool inhibited[256][256] = {};
    bool up = true;
    std::map<int, std::string> target_names, source_names;
    // The takes that were accepted, as (target, source) in order of arrival. Those turned down are
    // not recorded.
    std::vector<std::pair<int, int>> takes;

    FakeFrame() {
        // Gives each target a different source, as 3 and 256 have no common factor: target 7 has
        // 21, target 9 has 27, and target 200 has 600 % 256 = 88. The expected answers below rely
        // on these values.
        for (int k = 0; k < 256; ++k) routes[k] = (k * 3) % 256;
    }
    int routed_source(int t) const override { return routes[t]; }
    std::string target_label(int t) const override {
        auto f = target_names.find(t);
        // Labels count from 1 while targets count from 0, so target 4 is "MON 5" unless a test has
        // given it a name.
        return f != target_names.end() ? f->second : "MON " + std::to_string(t + 1);
    }
    std::string source_label(int s) const override {
        auto f = source_names.find(s);
        return f != source_names.end() ? f->second : "CAM " + std::to_string(s + 1);
    }
    bool locked(int t) const override { return locks[t]; }
    bool link_up() const override { return up; }
    // The lock is looked at first, so a target both locked and inhibited answers locked. A queued
    // take leaves routes as it was: the route would change later, and until a test changes it the
    // provider still sees the old one.
    TakeAnswer take(int t, int s) override {
        if (locks[t]) return TakeAnswer::locked;
        if (inhibited[t][s] || !up) return TakeAnswer::refused;
        takes.emplace_back(t, s);
        return TakeAnswer::queued;
    }
    std::string description() const override { return "tmrterm on testhost"; }
    std::string product() const override { return "tmrterm"; }
    std::string version() const override { return "9.9"; }
};

// Holds one provider and one frame for the length of a test, so subscriptions, counters and
// half-received frames carry over from one send() to the next.
class Consumer {
public:
    // What the provider answers to bytes, as messages.
    std::vector<SeenMessage> send(const Bytes& bytes) {
        Bytes out;
        provider.receive(bytes, frame, out);
        return read(out);
    }
    // Decodes what the provider wrote with a new Stream each time, so out has to hold whole
    // frames. Anything it cannot read fails the test here, and keep-alive answers are added to a
    // running count, as they are not messages.
    std::vector<SeenMessage> read(const Bytes& out) {
        ember_test::Stream s;
        s.feed(out);
        EXPECT_EQ(s.bad, 0);
        keep_alives += s.keep_alive_responses;
        // The Stream is a local about to go, so its messages are moved out instead of copied.
        return std::move(s.messages);
    }
    // For requests that must get exactly one message. It checks with EXPECT because ASSERT cannot
    // be used in a function that returns a value, and it returns an empty message on failure, so
    // that the caller's next check fails without indexing an empty vector.
    SeenMessage one(const Bytes& bytes) {
        auto got = send(bytes);
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? SeenMessage{} : got[0];
    }
    FakeFrame frame;
    emberplus::Provider provider;
    int keep_alives = 0;
};

const Path kRoot{1}, kIdentity{1, 1}, kRouter{1, 2}, kLabels{1, 2, 1}, kTargets{1, 2, 1, 1}, kSources{1, 2, 1, 2},
    kLink{1, 1, 3};

}  // namespace

TEST(EmberProvider, TheTreeIsBrowsedInBothForms) {
    // Both request forms must get the same answers, so the whole walk runs twice, each time with a
    // new consumer.
    for (bool qualified : {false, true}) {
        SCOPED_TRACE(qualified ? "qualified" : "nested");
        Consumer c;
        // The root has no path to qualify, so this request has the same form in both runs.
        SeenMessage top = c.one(get_directory({}, false));
        const SeenElement* root = top.at(kRoot);
        ASSERT_TRUE(root);
        EXPECT_EQ(root->identifier, "tmrterm");
        EXPECT_EQ(root->description, "tmrterm on testhost");

        // Each child answers as a qualified element of its own.
        SeenMessage m = c.one(get_directory(kRoot, qualified));
        // The children and nothing else: the node that was asked about is not repeated in its own
        // answer.
        ASSERT_EQ(m.elements.size(), 2u);
        ASSERT_TRUE(m.at(kIdentity));
        EXPECT_TRUE(m.at(kIdentity)->qualified);
        EXPECT_EQ(m.at(kIdentity)->identifier, "identity");
        ASSERT_TRUE(m.at(kRouter));
        // The type is the plain matrix type even for a qualified element; the form is kept apart
        // in the qualified flag.
        EXPECT_EQ(m.at(kRouter)->type, glow::type::matrix);

        m = c.one(get_directory(kIdentity, qualified));
        ASSERT_TRUE(m.at({1, 1, 1}) && m.at({1, 1, 2}) && m.at(kLink));
        EXPECT_EQ(m.at({1, 1, 1})->identifier, "product");
        EXPECT_EQ(m.at({1, 1, 1})->text, "tmrterm");
        EXPECT_EQ(m.at({1, 1, 2})->text, "9.9");
        EXPECT_EQ(m.at(kLink)->identifier, "link");
        EXPECT_EQ(m.at(kLink)->flag, true);
        EXPECT_EQ(m.at(kLink)->access, 1) << "read-only";

        // Unlike the nodes above, a matrix answers with itself, contents and all its connections,
        // along with its child.
        m = c.one(get_directory(kRouter, qualified));
        const SeenElement* matrix = m.at(kRouter);
        ASSERT_TRUE(matrix);
        EXPECT_TRUE(matrix->qualified);
        EXPECT_EQ(matrix->identifier, "router");
        EXPECT_EQ(matrix->matrix_type, 0) << "oneToN";
        EXPECT_EQ(matrix->addressing, 0) << "linear";
        EXPECT_EQ(matrix->target_count, 256);
        EXPECT_EQ(matrix->source_count, 256);
        EXPECT_EQ(matrix->label_paths, (std::vector<Path>{kLabels}));
        ASSERT_TRUE(m.at(kLabels)) << "its child, the labels node";
        EXPECT_EQ(m.at(kLabels)->identifier, "labels");
        // An ASSERT, since the loop below indexes the connections by target. It also fixes their
        // order: entry t is target t.
        ASSERT_EQ(matrix->connections.size(), 256u);
        for (int t = 0; t < 256; ++t)
            ASSERT_EQ(matrix->connections[t], (SeenConnection{t, {static_cast<std::uint32_t>(c.frame.routes[t])}, kTally}));

        m = c.one(get_directory(kLabels, qualified));
        ASSERT_TRUE(m.at(kTargets) && m.at(kSources));
        EXPECT_EQ(m.at(kTargets)->identifier, "targets");
        EXPECT_EQ(m.at(kSources)->identifier, "sources");

        // The last number of a label's path counts from 0 and the text from 1, so the path ending
        // in 255 reads "MON 256" or "CAM 256".
        for (bool targets : {true, false}) {
            m = c.one(get_directory(targets ? kTargets : kSources, qualified));
            for (std::uint32_t n = 0; n < 256; ++n) {
                Path p = targets ? kTargets : kSources;
                p.push_back(n);
                const SeenElement* label = m.at(p);
                ASSERT_TRUE(label) << ember_test::path_text(p);
                ASSERT_EQ(label->text, (targets ? "MON " : "CAM ") + std::to_string(n + 1));
                ASSERT_EQ(label->parameter_type, 3) << "string";
            }
        }
        // A request on a single label, which has no children, is answered with the label itself.
        EXPECT_EQ(c.one(get_directory({1, 2, 1, 2, 9}, qualified)).at({1, 2, 1, 2, 9})->text, "CAM 10");
    }
}

// The answer gives the source asked for only when the take was queued. In the other cases it gives
// the route the target has, three times its number: the locked target 7 answers 21, not the 12
// requested.
TEST(EmberProvider, AConnectionIsAnsweredPendingOrWithTheRouteItHas) {
    Consumer c;
    c.frame.locks[7] = true;
    c.frame.inhibited[8][3] = true;
    struct Case {
        const char* name;
        int target;
        std::vector<std::uint32_t> sources;
        glow::Operation op;
        SeenConnection answer;
    } cases[] = {
        {"absolute, queued", 5, {10}, glow::Operation::absolute, {5, {10}, kPending}},
        {"connect, queued", 6, {11}, glow::Operation::connect, {6, {11}, kPending}},
        {"locked by another", 7, {12}, glow::Operation::absolute, {7, {21}, kLocked}},
        {"inhibited", 8, {3}, glow::Operation::absolute, {8, {24}, kTally}},
        {"disconnect", 9, {27}, glow::Operation::disconnect, {9, {27}, kTally}},
        {"two sources", 10, {1, 2}, glow::Operation::absolute, {10, {30}, kTally}},
        {"no source", 11, {}, glow::Operation::absolute, {11, {33}, kTally}},
        {"a source the frame does not have", 12, {256}, glow::Operation::absolute, {12, {36}, kTally}},
    };
    for (const Case& k : cases) {
        // The same connection is sent in both forms to the same consumer. The second answer equals
        // the first because the fake frame does not carry out what it queued.
        for (bool qualified : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (qualified ? ", qualified" : ", nested"));
            SeenMessage m = c.one(ember_test::connect(kRouter, k.target, k.sources, qualified, k.op));
            ASSERT_TRUE(m.at(kRouter));
            EXPECT_EQ(m.at(kRouter)->connections, (std::vector<SeenConnection>{k.answer}));
        }
    }
    // Two queued cases in two forms each. Disconnects, requests without exactly one source, and
    // source 256 leave no trace here.
    EXPECT_EQ(c.frame.takes, (std::vector<std::pair<int, int>>{{5, 10}, {5, 10}, {6, 11}, {6, 11}}));
    // A message with the matrix still comes back, but its list of connections is empty. The
    // vector's at(0) throws if there is no message at all.
    EXPECT_TRUE(c.send(ember_test::connect(kRouter, 300, {1}, false)).at(0).at(kRouter)->connections.empty())
        << "a target the frame does not have is not answered";
    // Agrees with the list above: takes that were locked or refused are not counted.
    EXPECT_EQ(c.provider.counters().takes, 4u);
}

TEST(EmberProvider, OnlyASubscribedConsumerHearsOfChanges) {
    Consumer c;
    // The same two numbers serve as targets for the connections and as sources for the labels.
    const std::uint8_t changed[] = {5, 200};
    // Runs one change notice with a buffer of its own and decodes what came out. An empty result
    // means that the provider wrote nothing for this consumer.
    auto updates = [&](auto&& send_change) {
        Bytes out;
        send_change(out);
        return c.read(out);
    };
    auto connections = [&] {
        return updates([&](Bytes& out) { c.provider.connections_changed(changed, c.frame, out); });
    };
    auto labels = [&] {
        return updates([&](Bytes& out) { c.provider.labels_changed(emberplus::Side::sources, changed, c.frame, out); });
    };
    auto link = [&] { return updates([&](Bytes& out) { c.provider.link_changed(c.frame, out); }); };

    // Nothing has been asked for yet, so each of the three notices must stay silent.
    EXPECT_TRUE(connections().empty());
    EXPECT_TRUE(labels().empty());
    EXPECT_TRUE(link().empty());

    // There is no subscribe command here: getDirectory on the matrix is enough to be told of its
    // connections from then on.
    c.send(get_directory(kRouter, true));
    c.frame.routes[5] = 77;
    c.frame.locks[200] = true;
    auto got = connections();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].at(kRouter));
    // The update carries the two changed targets and not all 256. Target 200 has kept its route,
    // 88, and is reported for its new lock, which shows in the disposition.
    EXPECT_EQ(got[0].at(kRouter)->connections,
              (std::vector<SeenConnection>{{5, {77}, kTally}, {200, {static_cast<std::uint32_t>(c.frame.routes[200])}, kLocked}}));

    // One label subscribed to, then the whole side.
    c.send(ember_test::command({1, 2, 1, 2, 200}, glow::command::subscribe, false));
    c.frame.source_names[5] = "NEW 5";
    c.frame.source_names[200] = "NEW 200";
    got = labels();
    ASSERT_EQ(got.size(), 1u);
    // Both names changed, but source 5 was not subscribed to and has to be left out of the
    // message.
    EXPECT_FALSE(got[0].at({1, 2, 1, 2, 5}));
    ASSERT_TRUE(got[0].at({1, 2, 1, 2, 200}));
    EXPECT_EQ(got[0].at({1, 2, 1, 2, 200})->text, "NEW 200");
    // getDirectory on the sources node subscribes to every label below it, so source 5 is now
    // reported too.
    c.send(get_directory(kSources, false));
    got = labels();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].at({1, 2, 1, 2, 5})->text, "NEW 5");

    // The link parameter is a child of identity, so listing that node also subscribes to it.
    c.send(get_directory(kIdentity, false));
    c.frame.up = false;
    got = link();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].at(kLink));
    EXPECT_EQ(got[0].at(kLink)->flag, false);

    // The subscriptions were made by getDirectory, and unsubscribe ends them all the same, in
    // either form. Leaving the sources node also ends the single subscription to label 200, since
    // the label notice below, which names 200, gives nothing.
    c.send(ember_test::command(kRouter, glow::command::unsubscribe, false));
    c.send(ember_test::command(kSources, glow::command::unsubscribe, true));
    c.send(ember_test::command(kLink, glow::command::unsubscribe, true));
    EXPECT_TRUE(connections().empty());
    EXPECT_TRUE(labels().empty());
    EXPECT_TRUE(link().empty());
}

TEST(EmberProvider, KeepAlivesAreAnsweredAndValuesCannotBeSet) {
    Consumer c;
    Bytes alive;
    emberplus::s101::append_keep_alive_request(alive);
    emberplus::s101::append_keep_alive_request(alive);
    emberplus::s101::append_keep_alive_response(alive);  // an answer to nothing: left alone
    // Answers to keep-alives are frames without a message, so the list is empty and the count on
    // the next line is what shows them: two requests, two answers.
    EXPECT_TRUE(c.send(alive).empty());
    EXPECT_EQ(c.keep_alives, 2);

    // Setting a value gets the real one back, so the consumer's display is put right. Path
    // 1.2.1.1.4 is target 4, still "MON 5".
    SeenMessage m = c.one(ember_test::set_string({1, 2, 1, 1, 4}, "HACKED", true));
    ASSERT_TRUE(m.at({1, 2, 1, 1, 4}));
    EXPECT_EQ(m.at({1, 2, 1, 1, 4})->text, "MON 5");
    EXPECT_EQ(c.provider.counters().refused, 1u);
}

TEST(EmberProvider, SplitInputGetsTheSameAnswers) {
    Bytes wire;
    for (const Bytes& b : {get_directory({}, false), get_directory(kRouter, false), get_directory(kTargets, true),
                           ember_test::connect(kRouter, 5, {10}, true)})
        wire.insert(wire.end(), b.begin(), b.end());
    // The reference answer, with the input given in one call. The split runs start from a new
    // consumer with an equal frame, so a difference can come from the cuts alone.
    Consumer whole;
    Bytes whole_out;
    whole.provider.receive(wire, whole.frame, whole_out);
    // Pieces of 1, 2 and 7 bytes cut inside headers and CRCs; 333 makes pieces that can end one
    // frame and begin the next. The last piece is whatever is left.
    for (std::size_t piece : {1u, 2u, 7u, 333u}) {
        SCOPED_TRACE(piece);
        Consumer split;
        Bytes out;
        for (std::size_t at = 0; at < wire.size(); at += piece)
            split.provider.receive({wire.data() + at, std::min(piece, wire.size() - at)}, split.frame, out);
        // Compares raw bytes, so the order of the answers and the way they are split into frames
        // must match as well as their content.
        EXPECT_EQ(out, whole_out);
    }
}

TEST(EmberProvider, DamagedInputIsDroppedAndCountedAndOnlyAFloodClosesTheConsumer) {
    Consumer c;
    Bytes bad = get_directory(kRoot, false);
    bad[bad.size() - 4] ^= 0x10;  // in the message: the CRC no longer matches
    EXPECT_TRUE(c.send(bad).empty());
    // A good frame whose message is not BER.
    EXPECT_TRUE(c.send(ember_test::framed(Bytes{0x60, 0x7F, 0x6B, 0x00})).empty());
    // One for the frame with the wrong CRC and one for the message that does not decode: both
    // layers add to the same counter.
    EXPECT_EQ(c.provider.counters().dropped, 2u);
    EXPECT_FALSE(c.provider.should_close());
    // Neither fault has upset the session: the same provider answers the next good request.
    EXPECT_EQ(c.send(get_directory(kRoot, false)).size(), 1u) << "still served";

    // A BOF and then 70000 bytes in all without an EOF, more than a frame may hold. Closing must
    // not wait for an end that may never come.
    Bytes flood{emberplus::s101::BOF};
    flood.resize(70000, 0x20);
    EXPECT_TRUE(c.send(flood).empty());
    EXPECT_TRUE(c.provider.should_close());
}

// A consumer that sends its whole copy of the matrix with a connection (its
// children, the labels with their values, included) is asked for the
// connection only; a label value it changed is answered with the real one.
TEST(EmberProvider, AConnectionSentWithTheConsumersCopyOfTheSubtreeIsTaken) {
    namespace ber = emberplus::ber;
    // The copy is sent once with the label as the frame has it and once with another text. In both
    // runs the connection must be taken.
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "a label changed in the copy" : "the copy as sent");
        Consumer c;
        ber::Writer w;
        glow::begin_root(w);
        glow::begin_entry(w);
        const std::uint32_t matrix[] = {1, 2};
        glow::begin_element(w, glow::type::matrix, matrix, true);
        // The children come before the connections here, so the provider cannot count on meeting
        // the connection first.
        glow::begin_children(w);  // labels, targets, target 4 with its value
        const Path labels{1, 2, 1}, targets{1, 2, 1, 1}, label{1, 2, 1, 1, 4};
        // Opens labels and, inside it, targets, and leaves both open for the parameter written
        // next. They are in the nested form below a qualified matrix.
        for (const Path* p : {&labels, &targets}) {
            glow::begin_entry(w);
            glow::begin_element(w, glow::type::node, *p, false);
            glow::begin_children(w);
        }
        glow::begin_entry(w);
        glow::begin_element(w, glow::type::parameter, label, false);
        glow::begin_contents(w);
        // Field 2 of a parameter's contents is its value, which is what makes this look like an
        // attempt to set the label.
        w.context_utf8(2, changed ? "MINE" : "MON 5");
        // Closes the contents; the two ends after it close the parameter and its entry.
        glow::end_two(w);
        w.end();
        w.end();
        // Closes targets, then labels: for each the children pair, the node and its entry.
        for (int k = 0; k < 2; ++k) {
            glow::end_two(w);
            w.end();
            w.end();
        }
        glow::end_two(w);
        w.begin(emberplus::ber::context(5));
        w.begin(emberplus::ber::sequence());
        glow::begin_entry(w);
        w.begin(emberplus::ber::application(glow::type::connection));
        // Target 5 from source 10, with no operation given. It is still treated as a take, as the
        // pending answer below shows.
        w.context_integer(0, 5);
        const std::uint32_t source[] = {10};
        w.context_relative_oid(1, source);
        w.end();
        w.end();
        glow::end_two(w);
        w.end();
        w.end();
        glow::end_root(w);
        ASSERT_TRUE(w.complete());
        auto got = c.send(ember_test::framed(w.bytes()));
        // The unchanged label gets no answer at all. A changed one gets a message of its own ahead
        // of the connection's, which is why the connection is looked up in back() and the label in
        // got[0].
        ASSERT_EQ(got.size(), changed ? 2u : 1u);
        ASSERT_TRUE(got.back().at(kRouter));
        EXPECT_EQ(got.back().at(kRouter)->connections, (std::vector<SeenConnection>{{5, {10}, kPending}}));
        if (changed) {
            ASSERT_TRUE(got[0].at(label));
            EXPECT_EQ(got[0].at(label)->text, "MON 5");
        }
    }
}

TEST(EmberProvider, AFrameBegunAndNotEndedIsAnUnfinishedRequest) {
    Consumer c;
    // Zero means that no frame is open.
    EXPECT_EQ(c.provider.unfinished_request(), 0u);
    const Bytes request = get_directory(kRoot, false);
    // All but the EOF: the whole request has arrived, but it cannot count as finished until its
    // end is seen.
    c.send(Bytes(request.begin(), request.end() - 1));
    const std::uint64_t open = c.provider.unfinished_request();
    EXPECT_NE(open, 0u);
    // The single missing byte completes the frame, and the number goes back to 0.
    c.send(Bytes(request.end() - 1, request.end()));
    EXPECT_EQ(c.provider.unfinished_request(), 0u);
    c.send(Bytes(request.begin(), request.begin() + 3));
    EXPECT_NE(c.provider.unfinished_request(), 0u);
    // The number differs from one open request to the next, so a caller that looks from time to
    // time can tell one request stuck open from two that came in turn.
    EXPECT_NE(c.provider.unfinished_request(), open) << "a new request, a new number";
}

TEST(EmberProvider, ATakeNeverConfirmedIsAnsweredWithTheActualRouteEvenUnsubscribed) {
    Consumer c;
    // Queued and answered as pending. The consumer has sent no getDirectory, so it is subscribed
    // to nothing, and the route of target 9 stays 27.
    c.one(ember_test::connect(kRouter, 9, {4}, true));
    Bytes out;
    // Writes the answer without regard to subscriptions: a consumer told "pending" would otherwise
    // never learn that its take came to nothing.
    c.provider.send_actual(9, c.frame, out);
    auto got = c.read(out);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].at(kRouter));
    // Source 27 and not the 4 asked for, as a plain tally: this closes the pending answer.
    EXPECT_EQ(got[0].at(kRouter)->connections, (std::vector<SeenConnection>{{9, {27}, kTally}}));
}
