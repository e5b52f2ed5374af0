// The simulated controller, checked from the terminal's side of the line:
// the test splits and checks the bytes it answers with its own small codec.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/modem.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One frame as it stood on the wire: the control byte and everything up to
// the terminator (address bytes, data bytes, check byte).
struct WireFrame {
    uint8_t code = 0;
    Bytes body;

    // Frames with these two codes carry an output number in the first two bytes of the body, high
    // four bits first: 0x01, 0x02 is output 18. The accessors below skip those bytes, and the
    // check byte does not cover them.
    bool addressed() const { return code == 0xFE || code == 0xF8; }
    bool characters() const { return code == 0xFC || code == 0xFB || code == 0xEC; }
    // Counts the check byte as well, so a frame of n paired values gives 2n + 1: the 256-entry map
    // gives 513. An addressed frame must hold both address bytes, because the subtraction is
    // unsigned.
    size_t data_count() const { return body.size() - (addressed() ? 2 : 0); }
    // Leaves out the address and the check byte. The body must hold at least those, otherwise the
    // two iterators cross.
    Bytes data() const { return Bytes(body.begin() + (addressed() ? 2 : 0), body.end() - 1); }
    uint8_t check() const { return body.back(); }

    // Paired values decoded, or the characters of a label message.
    Bytes values() const {
        // Each value travels as its low seven bits, then its top bit, which keeps data below 0x80
        // and apart from control bytes: 0x48, 0x01 gives 0x48 | 0x80 = 200. The loop bound ignores
        // an odd byte left at the end.
        const Bytes d = data();
        if (characters()) return d;
        Bytes v;
        for (size_t i = 0; i + 1 < d.size(); i += 2)
            v.push_back(static_cast<uint8_t>((d[i] & 0x7F) | ((d[i + 1] & 1) << 7)));
        return v;
    }
    bool check_is_right() const {
        // The sum runs over the decoded values, not the bytes on the wire. For the single value
        // 200 it is 200 & 0x7F = 0x48; adding the raw pair 0x48 and 0x01 would give 0x49.
        unsigned sum = 0;
        for (uint8_t v : values()) sum += v;
        return (sum & 0x7F) == check();
    }
};

// Splits clean controller output into frames; the poll answer stands alone.
std::vector<WireFrame> split(const Bytes& bytes) {
    std::vector<WireFrame> frames;
    // The inner loop moves the same index on to the 0xFF, and the outer increment then steps over
    // it. A last frame without a terminator is still returned, so a caller that cares about whole
    // frames must look at the final byte itself.
    for (size_t i = 0; i < bytes.size(); ++i) {
        WireFrame frame;
        frame.code = bytes[i];
        if (frame.code != 0xF4) {
            while (++i < bytes.size() && bytes[i] != 0xFF) frame.body.push_back(bytes[i]);
        }
        frames.push_back(frame);
    }
    return frames;
}

// Builds what WireFrame takes apart. A negative output means no address bytes; otherwise the
// number is split into two halves and kept out of the sum. paired(0xFE, {200}, 18) gives FE 01 02
// 48 01 48 FF.
Bytes paired(uint8_t code, const Bytes& values, int output = -1) {
    Bytes out{code};
    if (output >= 0) out.insert(out.end(), {static_cast<uint8_t>(output >> 4), static_cast<uint8_t>(output & 0x0F)});
    unsigned sum = 0;
    for (uint8_t v : values) {
        out.insert(out.end(), {static_cast<uint8_t>(v & 0x7F), static_cast<uint8_t>(v >> 7)});
        sum += v;
    }
    out.insert(out.end(), {static_cast<uint8_t>(sum & 0x7F), 0xFF});
    return out;
}

// Label text goes out one byte per character, not in pairs, so 256 labels of eight characters make
// 2048 data bytes and one check byte.
Bytes characters(uint8_t code, const std::string& text) {
    Bytes out{code};
    unsigned sum = 0;
    for (char c : text) {
        out.push_back(static_cast<uint8_t>(c));
        sum += static_cast<uint8_t>(c);
    }
    out.insert(out.end(), {static_cast<uint8_t>(sum & 0x7F), 0xFF});
    return out;
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Keeps the padding blanks, so a comparison covers the full width of the label and not just its
// visible part.
std::string label_text(const sim::Label& label) {
    return std::string(label.begin(), label.end());
}

// Cuts the name to exactly eight characters: "IN " with channel 7 gives "IN 007  ", while "OUT "
// formats to nine and loses one trailing blank. The prefix needs at least three characters, or
// fewer than eight would have been written.
std::string channel_label(const char* prefix, int channel) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%03d  ", prefix, channel);
    return std::string(name, 8);
}

class SimController : public ::testing::Test {
protected:
    // Taking the output also empties it, so each call returns just what these bytes caused,
    // provided nothing was left waiting before.
    Bytes send(const Bytes& bytes) {
        controller.receive(bytes.data(), bytes.size());
        return controller.take_output();
    }
    std::vector<WireFrame> configuration() { return split(send({0xF2})); }

    // GoogleTest builds a new fixture for each test, so takes, tables and labels stored by one
    // test never reach the next.
    sim::Controller controller;
};

TEST_F(SimController, PollIsAnsweredWithTheSingleByteF4) {
    EXPECT_EQ(send({0xF5}), Bytes{0xF4});
}

TEST_F(SimController, MapRequestSendsTheMapThenBothLinkMaps) {
    send({0xF1});  // the first one also brings the equipment reports
    const std::vector<WireFrame> frames = split(send({0xF1}));
    ASSERT_EQ(frames.size(), 3u);

    EXPECT_EQ(frames[0].code, 0xF6);
    // 256 values in pairs and the check byte. This has to be an ASSERT, because the comparison
    // below walks the state's array for as long as the decoded map lasts.
    ASSERT_EQ(frames[0].data_count(), 513u);
    EXPECT_TRUE(frames[0].check_is_right());
    const Bytes map = frames[0].values();
    EXPECT_TRUE(std::equal(map.begin(), map.end(), controller.state().crosspoints.begin()));
    EXPECT_NE(std::count(map.begin(), map.end(), 0), 256) << "the demo frame starts with a routed map";

    EXPECT_EQ(frames[1].code, 0xFA);
    EXPECT_EQ(frames[2].code, 0xF9);
    for (const WireFrame& links : {frames[1], frames[2]}) {
        // Sixteen values in pairs, plus the check byte.
        EXPECT_EQ(links.data_count(), 33u);
        EXPECT_TRUE(links.check_is_right());
    }
}

TEST_F(SimController, EquipmentIsReportedOnceAfterTheLineComesUp) {
    // Each call sends a new map request and so moves the controller on. The three expectations
    // below depend on being run in this order.
    auto codes = [&] {
        std::string seen;
        for (const WireFrame& frame : split(send({0xF1}))) {
            EXPECT_TRUE(frame.check_is_right());
            char code[8];
            std::snprintf(code, sizeof code, "%02X ", frame.code);
            seen += code;
        }
        return seen;
    };
    EXPECT_EQ(codes(), "F6 FA F9 F0 E0 E5 ") << "with the first map request";
    EXPECT_EQ(codes(), "F6 FA F9 ") << "not again on the same line";
    // The equipment reports are tied to the line and not to the controller's lifetime: dropping
    // the line makes the next map request bring them again.
    controller.line_dropped();
    EXPECT_EQ(codes(), "F6 FA F9 F0 E0 E5 ") << "a terminal on the line again hears them again";
}

TEST_F(SimController, ButtonTablesNamingATemplateAbove64AreRefused) {
    // One template number for each of the 256 outputs comes first, then 64 tables of 64 entries.
    // Entry 5 of the first table is therefore value 261, which holds 261 % 251 = 10.
    Bytes values(256 + 64 * 64);
    for (size_t k = 256; k < values.size(); ++k) values[k] = static_cast<uint8_t>(k % 251);
    values[0] = 63;  // template 64: the last there is
    send(paired(0xFD, values));
    EXPECT_EQ(controller.state().output_button_templates[0], 63);
    EXPECT_EQ(controller.state().button_tables[0][5], (256 + 5) % 251);

    const auto before = controller.state().button_tables;
    // Template numbers are stored from 0, so 64 is one past the last. The changed table entry
    // after it shows that a bad template number also keeps the tables in the same frame from being
    // stored.
    values[7] = 64;
    values[256] = 99;
    send(paired(0xFD, values));
    EXPECT_EQ(controller.state().output_button_templates[7], 0) << "refused whole";
    EXPECT_EQ(controller.state().button_tables, before);
}

TEST_F(SimController, TakeIsCarriedOutAndReportedWithTheSameFrame) {
    const Bytes take{0xFE, 0x01, 0x02, 0x48, 0x01, 0x48, 0xFF};  // input 200 onto output 18
    struct Row {
        // The seven bytes arrive in one call, in seven calls, or as 3 + 3 + 1. The controller has
        // to keep a half-received frame between calls to receive.
        const char* name;
        size_t chunk;
    } rows[] = {{"whole frame", take.size()}, {"a byte at a time", 1}, {"in threes", 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new controller for each row, since a crosspoint set by the row before would make the
        // check pass without any take.
        sim::Controller fresh;
        Bytes answer;
        for (size_t i = 0; i < take.size(); i += row.chunk) {
            fresh.receive(take.data() + i, std::min(row.chunk, take.size() - i));
            const Bytes out = fresh.take_output();
            // Output is collected after every piece, so the final comparison also catches an
            // answer sent too early or sent twice.
            answer.insert(answer.end(), out.begin(), out.end());
        }
        EXPECT_EQ(fresh.state().crosspoints[18], 200);
        EXPECT_EQ(answer, take);
    }
}

TEST_F(SimController, ActiveMasksAreAppliedAndEchoed) {
    // Three pairs: 7F 01 is 0xFF, 0F 00 is 0x0F and 3F 00 is 0x3F. They add up to 333, and 333 &
    // 0x7F is the check byte 0x4D.
    const Bytes masks{0xF0, 0x7F, 0x01, 0x0F, 0x00, 0x3F, 0x00, 0x4D, 0xFF};
    EXPECT_EQ(send(masks), masks);
    EXPECT_EQ(controller.state().qmt1_8, 0xFF);
    EXPECT_EQ(controller.state().qmt9_16, 0x0F);
    EXPECT_EQ(controller.state().xy1_6, 0x3F);
}

TEST_F(SimController, ConfigurationStreamHoldsEveryTableOnceAndEndsWithTheInhibitRows) {
    const std::vector<WireFrame> frames = configuration();
    // Must stop the test on failure: with fewer than 256 frames the unsigned subtraction for
    // first_row would wrap round to a huge index.
    ASSERT_GT(frames.size(), 256u);
    for (const WireFrame& frame : frames) {
        SCOPED_TRACE(frame.code);
        EXPECT_TRUE(frame.check_is_right());
    }

    const size_t first_row = frames.size() - 256;
    for (int output = 0; output < 256; ++output) {
        const WireFrame& row = frames[first_row + output];
        SCOPED_TRACE(output);
        ASSERT_EQ(row.code, 0xF8);
        EXPECT_EQ(row.body[0], output >> 4);
        EXPECT_EQ(row.body[1], output & 0x0F);
        // 256 inputs at one bit each make 32 values, sent as 64 bytes and a check byte.
        EXPECT_EQ(row.data_count(), 65u);
    }
    EXPECT_EQ(frames.back().body[0], 0x0F);
    EXPECT_EQ(frames.back().body[1], 0x0F);

    const std::vector<sim::SalvoRecord>& records = controller.state().salvo_records;
    const size_t salvo_records = records.size();
    // Counts changes of number between neighbours, so it relies on the records of one salvo
    // standing together; a number that came back later would count as another salvo.
    size_t salvos = 0;  // runs of records with one salvo number
    for (size_t r = 0; r < salvo_records; ++r)
        if (r == 0 || records[r].number != records[r - 1].number) ++salvos;
    ASSERT_GT(salvos, 0u);
    // Sizes include the check byte. Paired tables take two bytes a value, so six values per salvo
    // record make 12 and one value per salvo makes 2; label text takes 8 bytes per label. The
    // salvo sizes are computed because they depend on what the controller starts with.
    const std::map<uint8_t, size_t> expected_counts = {
        {0xF6, 513},  {0xF0, 7},   {0xFD, 8705}, {0xFA, 33}, {0xF9, 33},
        {0xFC, 2049}, {0xFB, 2049}, {0xE9, 7},   {0xE8, 2 * salvos + 1},
        {0xEC, 8 * salvos + 1}, {0xEB, 12 * salvo_records + 1}, {0xE0, 81}, {0xE5, 681},
    };
    // emplace refuses a code that is already there, which is how a table sent twice shows up. The
    // stored index serves the order checks at the end.
    std::map<uint8_t, size_t> position;
    for (size_t i = 0; i < first_row; ++i) {
        SCOPED_TRACE(frames[i].code);
        EXPECT_TRUE(expected_counts.count(frames[i].code)) << "not a message of the retrieval";
        EXPECT_TRUE(position.emplace(frames[i].code, i).second) << "sent twice";
        // Looked up again because an unknown code only records a failure above, and at() would
        // throw for it.
        if (expected_counts.count(frames[i].code)) {
            EXPECT_EQ(frames[i].data_count(), expected_counts.at(frames[i].code));
        }
    }
    // With unknown codes and repeats already reported, equal sizes mean that no table is missing.
    EXPECT_EQ(position.size(), expected_counts.size());
    // The terminal labels salvo records as they arrive: count and labels must come first.
    EXPECT_LT(position[0xE9], position[0xEB]);
    EXPECT_LT(position[0xEC], position[0xEB]);
}

TEST_F(SimController, LabelsSentSortedAreStoredAndReturnedInChannelOrder) {
    struct Row {
        const char* name;
        uint8_t sort_code;
        uint8_t label_code;
        // A pointer to member, so the same loop body checks the input labels in one row and the
        // output labels in the other.
        std::array<sim::Label, 256> sim::FrameState::*labels;
        const char* prefix;
    } rows[] = {
        {"inputs", 0xEF, 0xFC, &sim::FrameState::input_labels, "IN "},
        {"outputs", 0xEE, 0xFB, &sim::FrameState::output_labels, "OUT "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An order that is neither channel order nor its reverse.
        Bytes sort(256);
        // 37 is odd and so shares no factor with 256, which makes the sequence visit each channel
        // exactly once: 11, 48, 85 and so on.
        for (int place = 0; place < 256; ++place) sort[place] = static_cast<uint8_t>((place * 37 + 11) % 256);
        std::string sorted_labels;
        for (int place = 0; place < 256; ++place) sorted_labels += channel_label(row.prefix, sort[place]);

        // The sort order must go first, because the label frame holds text alone. The order says
        // that the first eight characters belong to channel 11, the next eight to channel 48.
        // Neither frame is answered.
        EXPECT_TRUE(send(paired(row.sort_code, sort)).empty());
        EXPECT_TRUE(send(characters(row.label_code, sorted_labels)).empty());

        for (int channel = 0; channel < 256; ++channel)
            ASSERT_EQ(label_text((controller.state().*row.labels)[channel]), channel_label(row.prefix, channel))
                << "channel " << channel;

        std::string returned;
        for (const WireFrame& frame : configuration())
            if (frame.code == row.label_code) returned = text(frame.values());
        // Stays empty if no label frame came back. The test must end here in that case, since
        // substr throws when it starts beyond the end.
        ASSERT_EQ(returned.size(), 2048u);
        for (int channel = 0; channel < 256; ++channel)
            EXPECT_EQ(returned.substr(channel * 8, 8), channel_label(row.prefix, channel)) << "channel " << channel;
    }
}

TEST_F(SimController, TablesSentComeBackUnchangedInTheConfiguration) {
    Bytes buttons(256 + 4096);
    for (size_t i = 0; i < buttons.size(); ++i) buttons[i] = static_cast<uint8_t>(i * 7 + 3);
    // Without this the frame would name templates past 63 and be refused whole.
    for (size_t o = 0; o < 256; ++o) buttons[o] %= 64;  // templates 1 to 64
    // Input index i is bit i % 8 of byte i / 8, lowest bit first. The two bits set are the ends of
    // the row: 31 * 8 + 7 = 255.
    Bytes inhibit_row(32, 0);
    inhibit_row[0] = 0x01;   // input 1
    inhibit_row[31] = 0x80;  // input 256
    // Values 0x81 to 0x90 all have the top bit set, so the second byte of each pair matters. The
    // output map gets them reversed, so swapping the two maps would be noticed.
    Bytes links(16);
    for (int j = 0; j < 16; ++j) links[j] = static_cast<uint8_t>(0x81 + j);

    struct Row {
        const char* name;
        Bytes frame;
    } rows[] = {
        {"button tables", paired(0xFD, buttons)},
        {"input link map", paired(0xFA, links)},
        {"output link map", paired(0xF9, Bytes(links.rbegin(), links.rend()))},
        {"inhibit row of output 19", paired(0xF8, inhibit_row, 18)},
        {"active masks", paired(0xF0, {0x05, 0x80, 0x21})},
    };
    // Everything is sent before the one retrieval, so a table that overwrote another would be
    // noticed too.
    for (const Row& row : rows) send(row.frame);
    const std::vector<WireFrame> frames = configuration();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const WireFrame sent = split(row.frame)[0];
        // Comparing whole bodies covers address and check byte as well, which is what picks output
        // index 18 out of the 256 inhibit rows.
        const bool found = std::any_of(frames.begin(), frames.end(), [&](const WireFrame& f) {
            return f.code == sent.code && f.body == sent.body;
        });
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(controller.state().inhibits[18][0], 1);
    EXPECT_EQ(controller.state().inhibits[18][255], 1);
    EXPECT_EQ(controller.state().inhibits[18][1], 0);
}

TEST_F(SimController, SalvosSentInLabelOrderAreReturnedLabelledRunByRun) {
    // Two salvos, numbers 4 and 9, as the terminal sends them: tables in label
    // order ("ALPHA" is salvo 9), records in salvo-number order.
    const Bytes records = {4, 20, 1, 2, 0, 0x01,  4, 20, 3, 4, 0, 0x01,  9, 30, 5, 6, 7, 0x10};
    // The 3 and the 2 agree with the three records and two salvos that follow.
    send(paired(0xE9, {0, 3, 2}));
    // Position links this frame, the number list 0xED and the label text: the first entry of each
    // belongs to salvo 9, the second to salvo 4. The controller needs 0xED to match labels with
    // the runs of records.
    send(paired(0xE8, {30, 20}));
    send(paired(0xED, {9, 4}));
    send(paired(0xEB, records));
    send(characters(0xEC, "ALPHA   BRAVO   "));

    // Keeps the last frame for each code. That suits the salvo messages, which come once; the 256
    // inhibit rows collapse into one entry that is not used here.
    std::map<uint8_t, WireFrame> got;
    for (const WireFrame& frame : configuration()) got[frame.code] = frame;
    EXPECT_EQ(got[0xE9].values(), (Bytes{0, 3, 2}));
    EXPECT_EQ(got[0xEB].values(), records);
    // The terminal gives label j to the j-th run of records: salvo 4 first.
    EXPECT_EQ(text(got[0xEC].values()), "BRAVO   ALPHA   ");
    // Reordered along with the labels: 20 belongs to salvo 4, whose records now come first.
    EXPECT_EQ(got[0xE8].values(), (Bytes{20, 30}));
}

TEST_F(SimController, FiringASalvoCarriesOutItsTakesExceptInhibitedOnes) {
    Bytes row(32, 0);
    // Bit 2 of byte 1 is input index 8 + 2 = 10, and the row is addressed to output index 6.
    // Indexes on the wire are one below the numbers in the comment.
    row[1] = 0x04;  // output 7 may not take input 11
    send(paired(0xF8, row, 6));
    // In a record the first value is the salvo number, the third the input and the fourth the
    // output. Salvo 3 has a permitted take, an inhibited one and a record ending in 0x10 that
    // brings no take report; the last record belongs to salvo 5 and must not fire.
    send(paired(0xEB, {3, 0, 9, 5, 0, 0x01,  3, 0, 10, 6, 0, 0x01,  3, 0, 0, 0, 2, 0x10,  5, 0, 1, 5, 0, 0x01}));
    const uint8_t before = controller.state().crosspoints[6];

    const std::vector<WireFrame> reports = split(send(paired(0xE7, {3})));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 0xFE);
    // Output 5 as 0, 5, then input 9 as the pair 9, 0, then the check byte 9.
    EXPECT_EQ(reports[0].body, (Bytes{0x00, 0x05, 9, 0, 9}));
    EXPECT_EQ(controller.state().crosspoints[5], 9);
    EXPECT_EQ(controller.state().crosspoints[6], before);
}

TEST_F(SimController, BrokenFramesAreDroppedAndReceptionGoesOn) {
    // Each row breaks one rule. In the wrong-length take the values 200 and 0 still add up to the
    // check byte 0x48, so only the length can give it away. All rows share one controller, so
    // leftovers of one would disturb the next.
    struct Row {
        const char* name;
        Bytes bytes;
    } rows[] = {
        {"wrong check byte", {0xFE, 0x01, 0x02, 0x48, 0x01, 0x49, 0xFF}},
        {"cut short by the next control byte", {0xFE, 0x01, 0x02, 0x48}},
        {"terminator straight after the control byte", {0xFE, 0xFF}},
        {"terminator before the address bytes", {0xFE, 0x01, 0xFF}},
        {"half a pair before the check byte", {0xFE, 0x01, 0x02, 0x48, 0x48, 0xFF}},
        {"take of the wrong length", {0xFE, 0x01, 0x02, 0x48, 0x01, 0x00, 0x00, 0x48, 0xFF}},
        {"stray data bytes", {0x48, 0x01, 0x48, 0xFF}},
    };
    const auto map_before = controller.state().crosspoints;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(send(row.bytes).empty());
        EXPECT_EQ(controller.state().crosspoints, map_before);
        // Shows that reception has recovered. For the frame cut short, this poll is also the
        // control byte that interrupts it.
        EXPECT_EQ(send({0xF5}), Bytes{0xF4});
    }
}

TEST(SimControllerTimed, SilenceWithholdsPollAnswers) {
    const Bytes poll{0xF5};
    const Bytes take{0xFE, 0x00, 0x03, 0x05, 0x00, 0x05, 0xFF};
    struct Step {
        int64_t at_ms;
        bool by_hand;
        bool poll_answered;
        bool take_reported;
    };
    // The silence runs from 1000 up to but not including 3000: 2999 is still mute, 3000 is not.
    // The signal row sits outside that window, so there the switch alone withholds the poll
    // answer, while takes are still reported.
    struct Row {
        const char* name;
        bool mute_all;
        std::vector<Step> steps;
    } rows[] = {
        {"polls only", false, {{500, false, true, true}, {1500, false, false, true}, {3500, false, true, true}}},
        {"no answers at all", true, {{500, false, true, true}, {2999, false, false, false}, {3000, false, true, true}}},
        {"by signal", false, {{100, true, false, true}, {200, false, true, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::ControllerOptions options;
        options.silence_from_ms = 1000;
        options.silence_for_ms = 2000;
        options.silence_mutes_all = row.mute_all;
        sim::Controller controller(options);
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.at_ms);
            // The controller has no clock of its own here; it learns the time from tick, which
            // must therefore come before the bytes that are to be judged at that time.
            controller.tick(step.at_ms);
            controller.set_silenced(step.by_hand);
            controller.receive(poll.data(), poll.size());
            // The exact comparison also shows that withheld answers are lost and not saved up:
            // after the mute period one poll brings a single F4.
            EXPECT_EQ(controller.take_output(), step.poll_answered ? Bytes{0xF4} : Bytes{});
            controller.receive(take.data(), take.size());
            EXPECT_EQ(controller.take_output(), step.take_reported ? take : Bytes{});
        }
    }
}

TEST(SimControllerTimed, RandomTakesFollowTheClockAndTheSeed) {
    sim::ControllerOptions options;
    options.seed = 42;
    options.random_take_every_ms = 100;
    sim::Controller first(options);
    sim::Controller second(options);

    // Only the first controller gets this early tick. The streams must still match below, so a
    // tick with nothing due may not use up a random number.
    first.tick(99);
    EXPECT_TRUE(first.take_output().empty());
    EXPECT_EQ(first.next_event_ms(), 100);

    Bytes reports;
    // Five ticks, each exactly on a multiple of 100 ms, for the five takes expected.
    for (int64_t t = 100; t <= 500; t += 100) {
        first.tick(t);
        second.tick(t);
        const Bytes out = first.take_output();
        EXPECT_EQ(out, second.take_output()) << "same seed, same takes";
        reports.insert(reports.end(), out.begin(), out.end());
    }
    const std::vector<WireFrame> takes = split(reports);
    EXPECT_EQ(takes.size(), 5u);
    for (const WireFrame& take : takes) {
        ASSERT_EQ(take.code, 0xFE);
        ASSERT_TRUE(take.check_is_right());
        ASSERT_EQ(take.data_count(), 3u);
    }
    const WireFrame& last = takes.back();
    // Only the last take is compared with the map, because a later take may have changed the
    // output of an earlier one. The shift binds before the or: 1, 2 gives 18.
    EXPECT_EQ(first.state().crosspoints[last.body[0] << 4 | last.body[1]], last.values()[0]);
}

TEST(SimControllerTimed, NoiseNeverFakesAPollAnswerAndDropsLoseBytes) {
    struct Row {
        const char* name;
        int noise;
        int drop;
        size_t answers;
    } rows[] = {{"all noise", 100, 0, 2000}, {"all dropped", 0, 100, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::ControllerOptions options;
        options.noise_percent = row.noise;
        options.drop_percent = row.drop;
        sim::Controller controller(options);
        Bytes out;
        // Enough noise that every byte value turns up many times over.
        for (int i = 0; i < 2000; ++i) {
            const uint8_t poll = 0xF5;
            controller.receive(&poll, 1);
            const Bytes got = controller.take_output();
            out.insert(out.end(), got.begin(), got.end());
        }
        // With noise on every poll the count must be exactly 2000: a noise byte of 0xF4 would
        // raise it, and a lost answer would lower it.
        EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), 0xF4)), row.answers);
        if (row.noise) {
            EXPECT_GT(out.size(), row.answers) << "noise went out beside the answers";
        }
    }
}

class SimModem : public ::testing::Test {
protected:
    // Returns what the modem says at once. The caller supplies the carriage return; without one,
    // as with "+++", no command line is completed.
    std::string type(const std::string& line) {
        modem.receive(reinterpret_cast<const uint8_t*>(line.data()), line.size());
        return text(modem.take_output());
    }
    // Takes a point in time and not a delay, so the values within a test must rise.
    std::string at(int64_t ms) {
        modem.tick(ms);
        return text(modem.take_output());
    }

    sim::Controller controller;
    sim::ModemOptions options;  // connect after 1500 ms, guard time 1000 ms
    // Declared last because members are initialised in order of declaration, and the modem is
    // built from the controller and the options.
    sim::Modem modem{controller, options};
};

TEST_F(SimModem, AnswersCommandsWithoutEcho) {
    const char* commands[] = {"AT\r", "ATZ\r", "AT&F\r", "ATE0\r", "ATS0=1\r", "ATH\r", "ATE0F1M1Q0V1X4&N10S6=8\r"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        EXPECT_EQ(type(command), "\r\nOK\r\n");
    }
    EXPECT_EQ(type("hello\r"), "") << "lines without AT are not for the modem";
}

TEST_F(SimModem, DialConnectsAfterTheDelayThenPassesTheLineThrough) {
    EXPECT_EQ(type("ATDT123\r"), "");
    // The clock has not been moved before the dial, so the 1500 ms count from zero; one
    // millisecond less must bring nothing.
    EXPECT_EQ(at(1499), "");
    EXPECT_EQ(at(1500), "\r\nCONNECT 9600\r\n");
    EXPECT_EQ(type("\xF5"), "\xF4");
}

TEST_F(SimModem, AnyByteWhileDialingAbandonsTheCall) {
    type("ATDP5551234\r");
    EXPECT_EQ(type("\x1B"), "\r\nNO CARRIER\r\n");
    // Well past the moment the connection would have been made, so a connect timer still running
    // would show itself.
    EXPECT_EQ(at(5000), "") << "no CONNECT after an abandoned dial";
    EXPECT_EQ(type("\xF5"), "") << "still in command mode";
}

TEST_F(SimModem, EscapeWithGuardTimeReturnsToCommandModeAndHangUpEndsTheCall) {
    type("ATDT1\r");
    at(1500);
    // Leaves 1500 ms of quiet after connecting, more than the guard time before the pluses. The
    // same 1000 ms must pass after them, so the OK is due at 4000 and not at 3999.
    at(3000);
    EXPECT_EQ(type("+++"), "");
    EXPECT_EQ(at(3999), "");
    EXPECT_EQ(at(4000), "\r\nOK\r\n");
    EXPECT_EQ(type("\xF5"), "") << "command mode: the controller hears nothing";
    // Returns to the call that was held all along. The poll byte typed just before must not spoil
    // this command.
    EXPECT_EQ(type("ATO\r"), "\r\nCONNECT 9600\r\n");
    EXPECT_EQ(type("\xF5"), "\xF4");

    // The last traffic was at 4000, so the guard time before the second escape is met. The tick to
    // 7000 completes it and takes its OK away, leaving only the answer to ATH below.
    at(6000);
    type("+++");
    at(7000);
    EXPECT_EQ(type("ATH\r"), "\r\nOK\r\n");
    EXPECT_FALSE(modem.carrier());
}

TEST(SimModemAnswer, BusyOrNoCarrierAfterTheDelayLeavesTheModemInCommandMode) {
    struct Row {
        sim::DialAnswer answer;
        const char* text;
    } rows[] = {{sim::DialAnswer::busy, "\r\nBUSY\r\n"}, {sim::DialAnswer::no_carrier, "\r\nNO CARRIER\r\n"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        sim::Controller controller;
        sim::ModemOptions options;
        options.answer = row.answer;
        sim::Modem modem(controller, options);
        const std::string dial = "ATDT5551212\r";
        modem.receive(reinterpret_cast<const uint8_t*>(dial.data()), dial.size());
        // Refusals wait for the same delay as a connection, so the test looks just before and
        // exactly at 1500 ms.
        modem.tick(1499);
        EXPECT_EQ(text(modem.take_output()), "");
        modem.tick(1500);
        EXPECT_EQ(text(modem.take_output()), row.text);
        EXPECT_FALSE(modem.carrier());
        const uint8_t poll = 0xF5;
        modem.receive(&poll, 1);
        EXPECT_EQ(text(modem.take_output()), "") << "no call: the controller hears nothing";
    }
}

TEST(SimControllerCut, ConfigurationStreamStopsAfterTheGivenFrames) {
    // Zero means no frames and not "no limit". Thirteen ends the stream just before the inhibit
    // rows, and 200 stops among them.
    for (int frames : {0, 1, 13, 200}) {
        SCOPED_TRACE(frames);
        sim::ControllerOptions options;
        options.configuration_frames = frames;
        sim::Controller controller(options);
        const uint8_t request = 0xF2;
        controller.receive(&request, 1);
        const Bytes out = controller.take_output();
        EXPECT_EQ(static_cast<int>(split(out).size()), frames);
        // split also accepts an unfinished last frame, so the terminator is checked separately;
        // back() needs output that is not empty.
        if (frames > 0) {
            EXPECT_EQ(out.back(), 0xFF) << "whole frames only";
        }
    }
}

TEST_F(SimModem, PlusesInsideTrafficAreData) {
    type("ATDT1\r");
    at(1500);
    at(1600);
    type("+++");  // only 100 ms after connecting: no guard time before
    // Long after any guard time behind the pluses, still no OK: quiet afterwards does not make up
    // for the missing quiet before.
    EXPECT_EQ(at(5000), "");
    EXPECT_TRUE(modem.on_line());
}

}  // namespace
