// The routing tools' pure parts: the quick take's matching and prompt, the
// undo history fed by the frame's reports, the salvo capture's records and
// the preview of a salvo's takes, and the wheel notches of the mouse.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "salvo/salvo_capture.h"
#include "salvo/salvo_records.h"
#include "support/controller_line.h"
#include "support/routing_fixture.h"
#include "support/test_support.h"
#include "xpoint/quick_take.h"
#include "xpoint/undo.h"
#include "xpoint/xpoint.h"

namespace key = platform::key;
using quick_take::Field;
using quick_take::Outcome;
using namespace routing_fixture;

namespace {

class RoutingTools : public ControllerLine {
protected:
    RoutingTools() {
        // The undo history is kept outside the fixture, so it is emptied before and after each
        // test; a route left from another test would otherwise look like an earlier one.
        undo::reset();
        name_channels();
    }
    ~RoutingTools() override { undo::reset(); }
};

}  // namespace

TEST_F(RoutingTools, MatchesByNumberThenByTheBeginningOfALabel) {
    struct Case {
        const char* name;
        const char* typed;
        std::vector<int> found;  // 0-based inputs, in Tab order
    };
    // Typed numbers count from 1 and the results from 0, so "7" finds 6. The channel with that
    // number comes first, then labels that begin with the text, in channel order. For "12" both
    // rules find input 12, whose label is "12 VTR", and it is listed once.
    const Case cases[] = {
        {"a number", "7", {6}},
        {"the first and the last number", "1", {0, 11}},  // input 1, then "12 VTR"
        {"256", "256", {255}},
        {"a label's beginning, any case", "cam", {1, 2, 40}},
        {"a longer beginning", "CAM 4", {40}},
        {"a whole label and its blanks", "CAM 2   ", {1}},
        {"a number past 256 is only a label", "300", {}},
        {"0 is no channel", "0", {}},
        {"a number whose channel's label begins with it, once", "12", {11}},
        {"nothing matches", "XYZ", {}},
        {"nothing typed names nothing", "", {}},
        {"more than a label holds", "CAM 2    X", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quick_take::matches(model::frame().input_alphas, c.typed), c.found);
    }
}

// Default labels pad their numbers ("INPUT  7"): a run of blanks is one,
// in the label and in what is typed, so "input 7" names input 7 first.
TEST_F(RoutingTools, RunsOfBlanksInLabelsMatchOneTyped) {
    // A label is exactly 8 characters with no terminator, so the copies are 8 bytes long. The
    // three labels write their numbers with two blanks, one blank and none.
    std::memcpy(model::detail::writable_frame().input_alphas[6], "INPUT  7", 8);
    std::memcpy(model::detail::writable_frame().input_alphas[69], "INPUT 70", 8);
    std::memcpy(model::detail::writable_frame().input_alphas[99], "INPUT100", 8);
    struct Case {
        const char* typed;
        std::vector<int> found;
    };
    // A run of blanks shrinks to one but does not vanish. "INPUT  7" typed with two blanks
    // therefore still finds "INPUT 70", while "input1" finds only "INPUT100" and "input " leaves
    // that label out.
    const Case cases[] = {
        {"input 7", {6, 69}},
        {"INPUT  7", {6, 69}},
        {"input 70", {69}},
        {"input1", {99}},
        {"input ", {6, 69}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(quick_take::matches(model::frame().input_alphas, c.typed), c.found);
    }
}

TEST_F(RoutingTools, PromptWalksFromDestinationToSource) {
    quick_take::Prompt prompt;
    EXPECT_EQ(prompt.field(), Field::destination);
    EXPECT_EQ(prompt.key(key::enter), Outcome::open) << "Enter with nothing typed does nothing";
    for (char c : std::string("stu")) prompt.key(static_cast<std::uint8_t>(c));
    // The first match is chosen as soon as the text is typed, without Tab. The matches here are 4,
    // 9 and 100; three Tabs go round to 4, and two Shift+Tabs go back over 100 to 9.
    EXPECT_EQ(prompt.chosen(Field::destination), 4);
    prompt.key(key::tab);
    EXPECT_EQ(prompt.chosen(Field::destination), 9) << "Tab moves to the next match";
    prompt.key(key::tab);
    EXPECT_EQ(prompt.chosen(Field::destination), 100);
    prompt.key(key::tab);
    EXPECT_EQ(prompt.chosen(Field::destination), 4) << "and round to the first";
    prompt.key(key::shift_tab);
    prompt.key(key::shift_tab);
    EXPECT_EQ(prompt.chosen(Field::destination), 9) << "Shift+Tab goes back";
    // Enter on a destination that has a match only moves to the source field. The outcome stays
    // open until a source is accepted too.
    EXPECT_EQ(prompt.key(key::enter), Outcome::open);
    EXPECT_EQ(prompt.field(), Field::source);

    for (char c : std::string("zz")) prompt.key(static_cast<std::uint8_t>(c));
    EXPECT_EQ(prompt.chosen(Field::source), -1);
    EXPECT_EQ(prompt.key(key::enter), Outcome::open) << "no match: Enter takes nothing";
    // The first two erase "zz"; the third finds the source empty and returns to the destination.
    // Its text is still there, and so is the choice made with Tab: the take at the end goes to 9,
    // not to the first match 4.
    prompt.key(key::backspace);
    prompt.key(key::backspace);
    prompt.key(key::backspace);
    EXPECT_EQ(prompt.field(), Field::destination) << "Backspace past the source's start goes back";
    EXPECT_EQ(prompt.typed(Field::destination), "stu");
    prompt.key(key::enter);
    for (char c : std::string("cam 3")) prompt.key(static_cast<std::uint8_t>(c));
    EXPECT_EQ(prompt.key(key::enter), Outcome::take);
    EXPECT_EQ(prompt.chosen(Field::destination), 9);
    EXPECT_EQ(prompt.chosen(Field::source), 2);
}

TEST_F(RoutingTools, PromptForAGivenDestinationStartsOnTheSource) {
    quick_take::Prompt prompt(199);
    EXPECT_EQ(prompt.field(), Field::source);
    // The destination is given counting from 0 and shown counting from 1, as if the user had typed
    // it.
    EXPECT_EQ(prompt.typed(Field::destination), "200");
    EXPECT_EQ(prompt.chosen(Field::destination), 199);
    EXPECT_EQ(prompt.key(key::esc), Outcome::cancelled);
}

TEST_F(RoutingTools, UndoFollowsOnlyWhatTheFrameConfirmed) {
    EXPECT_EQ(undo::question(4), "");
    // Indexed by output, with the input as the value, both counting from 0. Setting entry 4 to 1
    // puts output 5 on input 2, which is CAM 2.
    std::array<std::uint8_t, kChannels> map{};
    map[4] = 1;
    receive(map_frame(map));
    EXPECT_EQ(undo::previous_input(4), -1) << "the run's first map is no change";

    send_take(4, 2);
    EXPECT_EQ(undo::previous_input(4), -1) << "a take asked for is no change yet";
    receive(take_frame(4, 2));
    EXPECT_EQ(undo::previous_input(4), 1);
    // The input to go back to stands on the left and the present one on the right.
    EXPECT_EQ(undo::question(4), "UNDO OUT 5: CAM 2 <- CAM 3? Y/N");

    receive(take_frame(4, 2));
    EXPECT_EQ(undo::previous_input(4), 1) << "a report of the same route changes nothing";

    // This map moves two outputs at once: output 5 from input 3 to 41 and output 8 from input 1 to
    // 10. Each gets its own earlier route, while output 9, which did not change, still has none.
    map[4] = 40;
    map[7] = 9;
    receive(map_frame(map));
    EXPECT_EQ(undo::question(4), "UNDO OUT 5: CAM 3 <- cam 41? Y/N") << "one step: the route before the last change";
    // 0 is a real answer here, input 1, which is why an unknown earlier route is -1.
    EXPECT_EQ(undo::previous_input(7), 0);
    EXPECT_EQ(undo::previous_input(8), -1);
}

TEST_F(RoutingTools, TakeReportBeforeAnyMapKnowsNoEarlierRoute) {
    receive(take_frame(10, 5));
    // The first report sets the output's route, but with no map before it there is nothing to go
    // back to. The second report can name input 5 as the earlier one.
    EXPECT_EQ(undo::previous_input(10), -1);
    receive(take_frame(10, 6));
    EXPECT_EQ(undo::previous_input(10), 5);
}

namespace {

// Builds one 14-byte salvo record as the file holds it: the number, 8 label characters filled up
// with blanks, then pass key, input, output, relay and control.
Bytes record(int number, const char* label, int key, int input, int output, int relay, int control) {
    Bytes r{std::uint8_t(number)};
    std::string text(label);
    text.resize(8, ' ');
    r.insert(r.end(), text.begin(), text.end());
    for (int v : {key, input, output, relay, control}) r.push_back(std::uint8_t(v));
    return r;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

TEST_F(RoutingTools, CaptureAddsATakePerOutputAfterTheSalvosOwnRecords) {
    // Holds the input on each output at the moment of capture. Inputs 0 and 255 are the two ends
    // of the range, so neither may be taken to mean that there is no route.
    std::array<std::uint8_t, kChannels> routes{};
    routes[2] = 7;
    routes[3] = 0;
    routes[4] = 255;
    salvo_records::Records records;
    records.bytes = join({record(0, "FIRST", 3, 1, 1, 0, 0x01), record(2, "OLD", 9, 5, 6, 3, 0x10),
                          record(5, "LAST", 0, 2, 2, 0, 0x01)});
    salvo_capture::Capture capture;
    capture.number = 2;
    std::memcpy(capture.label, "NEWS    ", 8);
    capture.first_output = 4;  // either order
    capture.last_output = 2;

    // The result is the place of the first new record, counting from 1, not how many were added.
    // Here the new records follow salvos 0 and 2, so they begin at 3; the empty list below gives
    // 1, and the list of 990 records in the next test gives 991.
    EXPECT_EQ(salvo_capture::add_takes(records, capture, routes.data()), 3);
    EXPECT_EQ(records.bytes, join({record(0, "FIRST", 3, 1, 1, 0, 0x01), record(2, "NEWS", 9, 5, 6, 3, 0x10),
                                   record(2, "NEWS", 9, 7, 2, 0, 0x01), record(2, "NEWS", 9, 0, 3, 0, 0x01),
                                   record(2, "NEWS", 9, 255, 4, 0, 0x01), record(5, "LAST", 0, 2, 2, 0, 0x01)}))
        << "the salvo keeps its pass key and takes the label";

    salvo_records::Records empty;
    capture.number = 127;
    capture.first_output = capture.last_output = 255;
    // Only two bytes are written over "NEWS    ", so the old letters W and S still follow the
    // zero. The expected record has blanks there, so whatever comes after the zero must be left
    // out.
    std::memcpy(capture.label, "A\0", 2);  // a short label is filled with blanks
    EXPECT_EQ(salvo_capture::add_takes(empty, capture, routes.data()), 1);
    EXPECT_EQ(empty.bytes, record(127, "A", 0, 0, 255, 0, 0x01));
}

TEST_F(RoutingTools, CaptureNeverPassesTheFilesLimit) {
    std::array<std::uint8_t, kChannels> routes{};
    salvo_records::Records records;
    records.bytes.assign(std::size_t(990) * 14, 0);
    salvo_capture::Capture capture;
    capture.first_output = 0;
    capture.last_output = 10;  // 11 records: 1001
    // 0 means that nothing was added. The capture goes in whole or not at all: the list stays at
    // 990 records instead of being filled up to the limit.
    EXPECT_EQ(salvo_capture::add_takes(records, capture, routes.data()), 0);
    EXPECT_EQ(records.count(), 990);
    capture.last_output = 9;  // 10 records: exactly 1000
    EXPECT_EQ(salvo_capture::add_takes(records, capture, routes.data()), 991);
    EXPECT_EQ(records.count(), 1000);
}

TEST_F(RoutingTools, PreviewComparesEachTakeWithTheRouting) {
    std::array<std::uint8_t, kChannels> routes{};
    routes[4] = 1;   // STUDIO A has CAM 2
    routes[9] = 2;   // STUDIO B has CAM 3
    salvo_records::Records records;
    records.bytes = join({record(0, "OTHER", 0, 5, 5, 0, 0x01), record(1, "S", 0, 2, 4, 0, 0x01),
                          record(1, "S", 0, 2, 9, 0, 0x01), record(1, "S", 0, 0, 0, 7, 0x10),
                          record(1, "S", 0, 40, 4, 0, 0x03),  // sum-on: no take
                          record(1, "S", 0, 1, 4, 0, 0x01)});
    const salvo_capture::Preview p = salvo_capture::preview(records, 1, routes.data());
    ASSERT_EQ(p.takes.size(), 3u);
    // The takes are followed in order. Output 5 goes from input 2 to 3, a change; output 10
    // already has input 3; then output 5 goes back to input 2. Compared with the starting routes,
    // that last take would look like no change. The record of the other salvo, the relay record
    // and the sum-on record are not counted.
    EXPECT_EQ(p.changes, 2);
    EXPECT_EQ(salvo_capture::preview_lines(p, 7),
              (std::vector<std::string>{"  5 STUDIO A CAM 2    \x1A CAM 3   ", " 10 STUDIO B CAM 3     no change",
                                        "  5 STUDIO A CAM 3    \x1A CAM 2   ", "3 takes, 2 to change"}))
        << "a second take of an output starts from the first";
    // The summary and the "more" line count towards the limit, so with 3 lines only one take is
    // shown and the other two are summed up.
    EXPECT_EQ(salvo_capture::preview_lines(p, 3),
              (std::vector<std::string>{"  5 STUDIO A CAM 2    \x1A CAM 3   ", "and 2 more", "3 takes, 2 to change"}));
    EXPECT_EQ(salvo_capture::preview_lines(salvo_capture::preview(records, 9, routes.data()), 7),
              (std::vector<std::string>{"no takes in this salvo"}));
}

TEST_F(RoutingTools, WheelNotchesAreCountedAndAreNoPress) {
    // These are SGR mouse reports: button 64 is a notch up and 65 a notch down, and Ctrl adds 16,
    // which makes 81. Down counts as positive, so the four reports give 1 + 1 - 1 + 1 = 2.
    for (std::string_view report : {"\x1b[<65;10;5M", "\x1b[<65;10;5M", "\x1b[<64;10;5M", "\x1b[<81;10;5M"})
        platform::deliver_bytes(reinterpret_cast<const std::uint8_t*>(report.data()), report.size());
    platform::MouseState state = platform::read_mouse();
    EXPECT_FALSE(state.left);
    EXPECT_EQ(state.wheel, 2) << "two down, one up, one down with Ctrl";
    EXPECT_EQ(platform::read_mouse().wheel, 0) << "a notch is read once";
}
