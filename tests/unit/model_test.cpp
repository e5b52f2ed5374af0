// The frame's model: what its operations announce, in what order, and the
// fate of every take asked for, as a subscriber hears it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/frame.h"
#include "model/model.h"
#include "model/system_tables.h"
#include "sim/frames.h"
#include "support/controller_line.h"
#include "ui/loop_work.h"
#include "xpoint/xpoint.h"

namespace {

// Writes every event down as one line of text.
class Recorder : public model::Subscriber {
public:
    std::vector<std::string> heard;

    void take_reported(const model::TakeReported& e) override {
        heard.push_back("reported " + pair(e.output, e.input) + " before " + std::to_string(e.before) + " from " +
                        origin(e.origin));
    }
    // e.changed lists outputs and e.before is indexed by output, so "3<-0" means that output 3 had
    // input 0 until now. The new input is not part of the text.
    void map_applied(const model::MapApplied& e) override {
        std::string text = "map";
        for (std::uint8_t o : e.changed) text += " " + std::to_string(o) + "<-" + std::to_string(e.before[o]);
        heard.push_back(text);
    }
    void labels_changed(const model::LabelsChanged& e) override {
        std::string text = e.side == model::Side::inputs ? "input labels" : "output labels";
        for (std::uint8_t k : e.channels) text += " " + std::to_string(k);
        heard.push_back(text);
    }
    void link_judged(const model::LinkJudged& e) override { heard.push_back(e.up ? "link up" : "link down"); }
    void take_requested(const model::TakeRequested& e) override {
        heard.push_back("requested " + pair(e.output, e.input) + " from " + origin(e.origin));
    }
    void take_settled(const model::TakeSettled& e) override {
        // Indexed by the enum's value, so the order has to match model::TakeOutcome.
        static const char* const kOutcomes[] = {"sent", "refused", "confirmed", "never confirmed"};
        std::string text = std::string(kOutcomes[static_cast<int>(e.outcome)]) + " " + pair(e.output, e.input);
        if (!e.reason.empty()) text += " (" + std::string(e.reason) + ")";
        // The latency is written for confirmed takes only, since the others have no report to
        // measure to.
        if (e.outcome == model::TakeOutcome::confirmed) text += " in " + std::to_string(e.latency_ms) + " ms";
        heard.push_back(text);
    }
    void locks_changed(const model::LocksChanged& e) override {
        std::string text = "locks";
        for (std::uint8_t o : e.outputs) text += " " + std::to_string(o);
        heard.push_back(text);
    }

private:
    static std::string pair(int output, int input) { return std::to_string(output) + "/" + std::to_string(input); }
    static std::string origin(const model::TakeOrigin& o) {
        // Has to follow the order of model::Origin; a default TakeOrigin comes out as "terminal".
        static const char* const kOrigins[] = {"terminal", "panel", "workstation file", "network"};
        std::string text = kOrigins[static_cast<int>(o.origin)];
        return o.protocol.empty() ? text : text + " " + std::string(o.protocol);
    }
};

// Subscribes a recorder for the length of each test, so the expected lists are the full sequence
// of events since the last clear.
class Model : public ControllerLine {
protected:
    Model() { model::subscribe(recorder); }
    // The recorder is a member and dies with the fixture, so it has to leave the model's list
    // first.
    ~Model() override { model::unsubscribe(recorder); }

    // An input above 127 needs both of its bytes: 200 travels as 0x48 and 0x01, with 0x48 again as
    // the check.
    void take_report(std::uint8_t out, std::uint8_t in) {
        receive({0xFE, std::uint8_t(out >> 4), std::uint8_t(out & 0x0F), std::uint8_t(in & 0x7F), std::uint8_t(in >> 7),
                 std::uint8_t(in & 0x7F), 0xFF});
    }
    // Takes one input for each output, indexed by output; a map covers all channels, so outputs
    // left at 0 are reported as routed to input 0.
    void map_report(const std::vector<std::uint8_t>& routes) {
        receive(sim::paired_frame(sim::code::crosspoint_map, routes));
    }

    Recorder recorder;
};

}  // namespace

TEST_F(Model, EveryTakeIsFollowedFromItsRequestToItsFate) {
    struct Case {
        const char* name;
        model::TakeOrigin origin;
        int wait_ms;       // before the frame answers
        bool reported;     // the frame reports the output; else a map shows it, or nothing
        bool mapped;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"reported by the frame", {}, 150, true, false,
         {"requested 4/9 from terminal", "sent 4/9", "reported 4/9 before 0 from terminal", "confirmed 4/9 in 150 ms"}},
        {"shown by a map", {model::Origin::network, "Videohub"}, 40, false, true,
         {"requested 4/9 from network Videohub", "sent 4/9", "map 4<-0", "confirmed 4/9 in 40 ms"}},
        {"never answered", {model::Origin::workstation_file, {}}, 2000, false, false,
         {"requested 4/9 from workstation file", "sent 4/9", "never confirmed 4/9"}},
        // Its time ran out before the report, though nothing had swept yet.
        {"reported too late", {}, 2000, true, false,
         {"requested 4/9 from terminal", "sent 4/9", "never confirmed 4/9", "reported 4/9 before 0 from panel"}},
        {"shown by a map too late", {}, 2500, false, true,
         {"requested 4/9 from terminal", "sent 4/9", "never confirmed 4/9", "map 4<-0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts output 4 back on input 0, which the expected "before 0" and "4<-0" rely on in every
        // case.
        reset_system_tables();
        recorder.heard.clear();
        send_take(4, 9, c.origin);
        // A wait of exactly 2000 ms is already too long.
        term.advance(c.wait_ms);
        // A late report first settles the expired take and only then counts as a change of its
        // own, so its origin is the panel and not the terminal.
        if (c.reported) take_report(4, 9);
        if (c.mapped) {
            std::vector<std::uint8_t> routes(kChannels, 0);
            routes[4] = 9;
            map_report(routes);
        }
        // Gives the unanswered take its outcome. In the other cases it has to add nothing, since
        // each take is settled only once.
        model::settle_overdue_takes();
        EXPECT_EQ(recorder.heard, c.heard);
    }
}

// The log says them in the same order, once each.
TEST_F(Model, TakesThatRunOutTogetherAreAnnouncedInTheOrderTheyWereSent) {
    // Static, so that the lambda below can reach it without a capture; it keeps its contents
    // between runs and is therefore cleared first.
    static std::vector<std::string> logged;
    logged.clear();
    ScriptedLoopWork work;
    work.log = [](std::string_view line) { logged.emplace_back(line); };
    send_take(5, 1);
    term.advance(300);
    send_take(3, 2);
    send_take(200, 7);  // in the same millisecond: by output
    send_take(100, 6);
    // All four are overdue now, the first by 300 ms more than the rest.
    term.advance(2000);
    // Drops the request and sent lines, leaving only what the sweep announces.
    recorder.heard.clear();
    model::settle_overdue_takes();
    // The second sweep has to find nothing left, or lines would appear twice.
    model::settle_overdue_takes();
    // Ordered by the time of sending, then by output: 5 went first, and 3, 100 and 200 share a
    // millisecond although 200 was sent before 100.
    const std::vector<std::string> heard = {"never confirmed 5/1", "never confirmed 3/2", "never confirmed 100/6",
                                            "never confirmed 200/7"};
    EXPECT_EQ(recorder.heard, heard);
    // The log counts channels from one and the events from zero, so take 5/1 reads OUT 6 IN 2.
    const std::vector<std::string> log = {"TAKE OUT 6 IN 2 NOT CONFIRMED (2 s after it was sent)",
                                          "TAKE OUT 4 IN 3 NOT CONFIRMED (2 s after it was sent)",
                                          "TAKE OUT 101 IN 7 NOT CONFIRMED (2 s after it was sent)",
                                          "TAKE OUT 201 IN 8 NOT CONFIRMED (2 s after it was sent)"};
    EXPECT_EQ(logged, log);
}

TEST_F(Model, ATakeNobodyAskedForIsAPanelsAndAnInhibitedOneIsRefused) {
    // Gives the report an old input to show, so "before 3" cannot come from a cleared table.
    model::detail::writable_frame().outputs[7] = 3;
    take_report(7, 200);
    model::detail::writable_frame().inhibits[1][2] = 1;
    send_take(1, 2);
    // A refused take is not waiting for an answer, so the sweep adds no second outcome.
    model::settle_overdue_takes();
    const std::vector<std::string> heard = {"reported 7/200 before 3 from panel", "requested 1/2 from terminal",
                                            "refused 1/2 (Crosspoint Inhibited - Take Refused)"};
    EXPECT_EQ(recorder.heard, heard);
    EXPECT_EQ(model::frame().outputs[7], 200);
}

TEST_F(Model, AMapAnnouncesTheRoutesItChangedWithTheirOldInputs) {
    std::vector<std::uint8_t> routes(kChannels, 0);
    routes[3] = 30;
    routes[250] = 1;
    // Output 250 goes from 2 to 1 while the outputs already on input 0 stay as they are, so only 3
    // and 250 are listed.
    model::detail::writable_frame().outputs[250] = 2;
    map_report(routes);
    map_report(routes);  // the same again: announced, with nothing changed
    const std::vector<std::string> heard = {"map 3<-0 250<-2", "map"};
    EXPECT_EQ(recorder.heard, heard);
    EXPECT_EQ(model::frame().outputs[3], 30);
}

TEST_F(Model, LabelsAreAnnouncedAsTheChannelsThatDifferFromTheLastAnnouncement) {
    // Takes the present labels as already announced; without it, labels left from the setup could
    // count as changes.
    model::count_labels_announced();
    std::memcpy(model::detail::writable_frame().input_alphas[5], "STUDIO A", 8);
    std::memcpy(model::detail::writable_frame().output_alphas[0], "TX 1    ", 8);
    std::memcpy(model::detail::writable_frame().output_alphas[255], "TX 2    ", 8);
    model::labels_loaded();
    // The announcement before this one moved the baseline, so there is no difference and no event
    // at all, not even an empty one.
    model::labels_sent();  // nothing new since
    std::memcpy(model::detail::writable_frame().input_alphas[5], "STUDIO B", 8);
    model::labels_sent();
    // Each side has an event of its own, inputs first, and a side without changes is left out.
    const std::vector<std::string> heard = {"input labels 5", "output labels 0 255", "input labels 5"};
    EXPECT_EQ(recorder.heard, heard);
}

// A subscriber leaving in the middle of an event does not make the next one miss it.
TEST_F(Model, ASubscriberMayLeaveWhileAnEventIsAnnounced) {
    struct Leaver : model::Subscriber {
        void link_judged(const model::LinkJudged&) override { model::unsubscribe(*this); }
    };
    Leaver leaver;
    Recorder after;
    // The recorder leaves and joins again so that the leaver stands ahead of both listeners; a
    // list that closes up during the round would then skip the one right behind it.
    model::unsubscribe(recorder);
    model::subscribe(leaver);
    model::subscribe(after);
    model::subscribe(recorder);
    model::link_judged(false);
    // Goes out with the leaver already gone, which shows that the list is still whole after the
    // removal.
    model::link_judged(true);
    // A local subscriber has to be taken off the list before it goes out of scope; the leaver
    // removed itself during the first event.
    model::unsubscribe(after);
    const std::vector<std::string> heard = {"link down", "link up"};
    EXPECT_EQ(after.heard, heard);
    EXPECT_EQ(recorder.heard, heard);
}
