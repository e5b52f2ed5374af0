// The salvo list on the wire: what send_salvos writes, frame by frame, with
// the pauses between frames on the fake clock; the fire frame; and the
// salvo messages the controller sends, into SALVO.001.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/frame.h"
#include "model/link_state.h"
#include "platform/screen.h"
#include "platform/test_backend.h"
#include "salvo/salvo.h"
#include "salvo/salvo_data.h"
#include "salvo/salvo_internal.h"
#include "serial/receive_pump.h"
#include "sim/frames.h"
#include "support/controller_line.h"
#include "ui/screen_kit.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using sim::paired_frame;

namespace {

// One salvo record in readable form. file_of turns it into the 14 bytes of the file, and
// record_values into the six values sent on the line, which leave the label out.
struct Rec {
    int number;
    const char* label = "LABEL   ";  // 8 characters where the record goes into a file
    int key = 0, input = 0, output = 0, relay = 0, control = 0;
};

Bytes file_of(const std::vector<Rec>& records) {
    Bytes out;
    for (const Rec& r : records) {
        out.push_back(static_cast<std::uint8_t>(r.number));
        // Reads eight characters without looking for the end of the string, so a shorter label,
        // such as the empty ones used for received records, must not be passed here.
        for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(r.label[k]));
        for (int v : {r.key, r.input, r.output, r.relay, r.control}) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// Record k (from 0) of a long file: numbers rise by one every ten records.
Rec numbered(int k) { return {k / 10 % 128, "SALVO   ", k % 256, (k + 1) % 256, (k + 2) % 256, (k + 3) % 256, k % 2 ? 0x11 : 0x21}; }

std::vector<Rec> numbered_records(int count) {
    std::vector<Rec> records;
    for (int k = 0; k < count; ++k) records.push_back(numbered(k));
    return records;
}

Bytes character_frame(std::uint8_t code, const std::string& chars) {
    return sim::character_frame(code, Bytes(chars.begin(), chars.end()));
}

// Takes the records from first up to but not including last. Each gives six values, and each value
// becomes a pair on the line, so a record takes 12 wire bytes.
Bytes record_values(const std::vector<Rec>& records, int first, int last) {
    Bytes values;
    for (int k = first; k < last; ++k) {
        const Rec& r = records[k];
        for (int v : {r.number, r.key, r.input, r.output, r.relay, r.control}) values.push_back(static_cast<std::uint8_t>(v));
    }
    return values;
}

struct SentFrame {
    Bytes bytes;
    int slept_before_ms = 0;  // fake-clock pauses before its first byte
};

platform::TestBackend* backend = nullptr;
// Holds one entry for each byte in sent, at the same index: the total sleep on the fake clock when
// that byte went out. The two lists must be emptied together, or frames would pair bytes with the
// wrong times.
std::vector<int> slept_at_byte;
void note_sleep(std::uint8_t) { slept_at_byte.push_back(backend->slept_ms()); }

class SalvoTransmit : public ControllerLine {
protected:
    SalvoTransmit() {
        register_salvo_handlers();
        // note_sleep is a plain function and cannot see the fixture, so it reaches the fake clock
        // through this pointer. It is set before the hook is installed.
        backend = &term;
        slept_at_byte.clear();
        after_byte = note_sleep;
    }

    void write_salvo_file(const std::vector<Rec>& records) {
        write_file_bytes("SALVO.DAT", file_of(records));
        // Counts the records again, so that number_of_salvos matches the file just written.
        count_salvos();
    }

    // F7 on the list: the tables are built, then the list goes out.
    void send_all() {
        term.run([] {
            // The list goes out only if the label tables could be built. The two numbers place the
            // progress display: the bar test finds its first cell four columns to the right and
            // one row below them.
            if (create_salvo_alphas()) send_salvos(27, 4);
        });
    }

    // Forgets what was sent so far.
    void start_capture() {
        sent.clear();
        slept_at_byte.clear();
        // The fake clock keeps running from one case to the next, so the pause before the first
        // frame is measured from here.
        slept_base = term.slept_ms();
    }

    // Cuts the sent bytes into frames at each 0xFF. A frame's pause is the sleep added between the
    // previous terminator, or the start of the capture, and its own first byte.
    std::vector<SentFrame> frames() const {
        std::vector<SentFrame> out(1);
        int slept_before = slept_base;
        for (std::size_t k = 0; k < sent.size(); ++k) {
            if (out.back().bytes.empty()) out.back().slept_before_ms = slept_at_byte[k] - slept_before;
            out.back().bytes.push_back(sent[k]);
            if (sent[k] == 0xFF) {
                slept_before = slept_at_byte[k];
                out.emplace_back();
            }
        }
        // A new empty frame is opened after each terminator, so the last one is dropped. Bytes
        // with no terminator after them would be dropped with it.
        out.pop_back();
        return out;
    }

    int slept_base = 0;
};

}  // namespace

TEST_F(SalvoTransmit, NoFileSendsTheEmptyList) {
    send_all();
    const std::vector<SentFrame> f = frames();
    ASSERT_EQ(f.size(), 5u);
    const Bytes expected[] = {
        {0xE9, 0, 0, 0, 0, 0, 0, 0x00, 0xFF}, {0xE8, 0x00, 0xFF}, {0xED, 0x00, 0xFF}, {0xEB, 0x00, 0xFF}, {0xEC, 0x00, 0xFF},
    };
    // The pass keys follow the counts at once; each later frame waits one second. The pauses are
    // the same for an empty list as for a full one.
    const int pauses[] = {0, 0, 1000, 1000, 1000};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(f[k].bytes, expected[k]);
        EXPECT_EQ(f[k].slept_before_ms, pauses[k]);
    }
    EXPECT_FALSE(fs::exists("SALVO.DAT")) << "sending makes no file";
}

TEST_F(SalvoTransmit, SalvosGoInLabelOrderWithTheirNumbersAndKeys) {
    // Shown numbers 1, 1, 2, 3, 3, 3: three salvos, each with the label and key of its last record.
    const std::vector<Rec> records = {
        {0, "BRAVO   ", 4, 1, 2, 0, 0x01}, {0, "BRAVO   ", 5, 3, 4, 0, 0x01}, {1, "alpha   ", 6, 0, 0, 7, 0x10},
        {2, "ALPHA2  ", 7}, {2, "ALPHA2  ", 7}, {2, "ALPHA2  ", 8, 9, 9, 9, 0x41},
    };
    write_salvo_file(records);
    send_all();
    EXPECT_EQ(alpha_count, 3);
    EXPECT_EQ(num_salvo_alphas, 3);
    const std::vector<SentFrame> f = frames();
    ASSERT_EQ(f.size(), 5u);
    // The record count goes as a high and a low byte, then the number of salvos: 6 records in 3
    // salvos give 0, 6, 3.
    EXPECT_EQ(f[0].bytes, paired_frame(0xE9, {0, 6, 3}));
    EXPECT_EQ(f[1].bytes, paired_frame(0xE8, {6, 8, 5})) << "pass keys in label order";
    EXPECT_EQ(f[2].bytes, paired_frame(0xED, {1, 2, 0})) << "salvo numbers in label order";
    // The records themselves stay in file order. Only the keys, numbers and labels follow the
    // label order, which ignores case and so puts "alpha" before "ALPHA2" and "BRAVO".
    EXPECT_EQ(f[3].bytes, paired_frame(0xEB, record_values(records, 0, 6)));
    EXPECT_EQ(f[4].bytes, character_frame(0xEC, "alpha   ALPHA2  BRAVO   "));
}

TEST_F(SalvoTransmit, RecordsPastFiveHundredGoInASecondFrameAfterAPause) {
    struct Case {
        int records;
        int sent;  // what the count frame says and the record frames carry
    };
    for (const Case c : {Case{600, 600}, Case{1000, 1000}, Case{1200, 1000}}) {
        SCOPED_TRACE(c.records);
        start_capture();
        const std::vector<Rec> records = numbered_records(c.records);
        write_salvo_file(records);
        const Bytes before = read_file_bytes("SALVO.DAT");
        send_all();

        const std::vector<SentFrame> f = frames();
        ASSERT_EQ(f.size(), 6u);
        // Ten records share a salvo number, so the number of salvos is the count divided by ten,
        // rounded up: 60 for 600 records and 100 for 1000. A file of 1200 holds 120 salvos, but
        // only the 100 within the first 1000 records are sent.
        const int salvos = (c.sent + 9) / 10;
        // For 600 records the values are 2, 88 and 60, since 2 * 256 + 88 = 600.
        EXPECT_EQ(f[0].bytes, paired_frame(0xE9, {std::uint8_t(c.sent >> 8), std::uint8_t(c.sent & 0xFF), std::uint8_t(salvos)}));
        EXPECT_EQ(f[3].bytes, paired_frame(0xEB, record_values(records, 0, 500)));
        EXPECT_EQ(f[3].bytes.size(), 1u + 12 * 500 + 2) << "500 records of 12 wire bytes";
        EXPECT_EQ(f[4].bytes, paired_frame(0xEA, record_values(records, 500, c.sent)));
        // Labels go as plain characters, not pairs, so each takes 8 bytes. With the control byte,
        // the check byte and the terminator, 100 labels make 803 bytes.
        EXPECT_EQ(f[5].bytes.size(), 1u + 8 * salvos + 2) << "one label per salvo sent";
        const int pauses[] = {0, 0, 1000, 1000, 1000, 1000};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(f[k].slept_before_ms, pauses[k]) << "before frame " << k;
        EXPECT_EQ(read_file_bytes("SALVO.DAT"), before);
        EXPECT_EQ(number_of_salvos, c.records) << "the count follows the file";
    }
}

TEST_F(SalvoTransmit, TheBarFillsOneCellPerStepAndStaysFull) {
    static int filled_when_records_sent;
    // Back to a value no bar can give, so a run that sends no record frame fails instead of
    // passing on the last case's number. The variable is static because the hook's lambda captures
    // nothing.
    filled_when_records_sent = -1;
    for (const auto& [records, cells] : {std::pair{10, 10}, std::pair{26, 26}, std::pair{27, 26}, std::pair{1000, 27}}) {
        SCOPED_TRACE(records);
        sent.clear();
        write_salvo_file(numbered_records(records));
        // Looks at the bar when the record frame's terminator goes out.
        after_byte = [](std::uint8_t byte) {
            if (byte != 0xFF || sent.size() < 2) return;
            // The terminator just sent is the last byte, so the search goes back from it to the
            // byte after the previous terminator. That is the control byte of the frame now
            // ending.
            std::size_t start = sent.size() - 1;
            while (start > 0 && sent[start - 1] != 0xFF) --start;
            // A list of more than 500 records has two record frames. The hook looks at the bar for
            // both, and the second look replaces the first, so the test sees the bar after the
            // last record.
            if (sent[start] != 0xEB && sent[start] != 0xEA) return;
            int full = 0;
            for (int k = 0; k < 27; ++k) full += platform::screen_text(27 + 4 + k, 5, 1) == "\xDB";
            filled_when_records_sent = full;
        };
        send_all();
        EXPECT_EQ(filled_when_records_sent, cells);
    }
}

TEST_F(SalvoTransmit, AFileThatCannotBeReadSendsNothing) {
    // A directory under the file's name makes opening it fail, although the name exists.
    fs::create_directory("SALVO.DAT");
    con::go_to(1, 1);
    // The key is queued beforehand because the error message waits for one; the cursor is placed
    // first because the message is expected to start there.
    term.key(' ');
    send_all();
    EXPECT_TRUE(sent.empty());
    const std::string message = "Error Opening SALVO.DAT file. Hit Any Key To Continue";
    EXPECT_EQ(platform::screen_text(1, 1, static_cast<int>(message.size())), message);
}

TEST_F(SalvoTransmit, FiringSendsTheSalvoNumber) {
    // The number goes as one pair followed by the check byte. For 200 the pair is 0x48 0x01 and
    // the check is 200 & 0x7F = 0x48; for 127 the second byte of the pair is 0.
    for (const auto& [number, expected] : {std::pair{127, Bytes{0xE7, 0x7F, 0x00, 0x7F, 0xFF}},
                                          std::pair{0, Bytes{0xE7, 0x00, 0x00, 0x00, 0xFF}},
                                          std::pair{200, Bytes{0xE7, 0x48, 0x01, 0x48, 0xFF}}}) {
        SCOPED_TRACE(number);
        sent.clear();
        working_salvo->number = static_cast<std::uint8_t>(number);
        trigger_salvo();
        EXPECT_EQ(sent, expected);
    }
}

TEST_F(SalvoTransmit, ReceivedCountAndKeys) {
    // The record count arrives high byte first: 1 * 256 + 44 = 300. The third value is the number
    // of labels to expect.
    receive(paired_frame(0xE9, {1, 44, 12}));
    EXPECT_EQ(number_of_salvos, 300);
    EXPECT_EQ(num_salvo_alphas, 12);
    EXPECT_EQ(model::link().got_sysinfo, 11);

    // Cleared so that the next check can tell a message that was ignored from one that was taken.
    model::detail::writable_link().got_sysinfo = 0;
    receive(paired_frame(0xE9, {1, 44, 12, 0}));
    EXPECT_EQ(model::link().got_sysinfo, 0) << "a count of the wrong length is ignored";

    Bytes keys;
    // The keys fall from 255, so the position of each can be told from its value: the one at 127
    // is 128. Two keys more than the table holds are sent.
    for (int k = 0; k < 130; ++k) keys.push_back(static_cast<std::uint8_t>(255 - k));
    receive(paired_frame(0xE8, keys));
    EXPECT_EQ(salvo_key_table[0], 255);
    EXPECT_EQ(salvo_key_table[127], 128) << "the first 128 are kept";
    EXPECT_EQ(model::link().got_sysinfo, 10);
}

TEST_F(SalvoTransmit, ReceivedRecordsBecomeSalvo001LabelledRunByRun) {
    // Numbers 5, 5, 9 and one label: the two records of salvo 5 take it, the third stays blank.
    std::memcpy(salvo_alphas[0], "FIVE    ", 9);
    std::memcpy(salvo_alphas[1], "UNUSED  ", 9);
    // Only one label counts as received. The second table entry is filled all the same, so the
    // test would notice if it were given to salvo 9.
    num_salvo_alphas = 1;
    const std::vector<Rec> records = {{5, "", 1, 2, 3, 4, 0x11}, {5, "", 1, 5, 6, 7, 0x01}, {9, "", 2, 8, 9, 10, 0x20}};  // labels are not sent
    receive(paired_frame(0xEB, record_values(records, 0, 3)));
    EXPECT_EQ(read_file_bytes("SALVO.001"), file_of({{5, "FIVE    ", 1, 2, 3, 4, 0x11},
                                                     {5, "FIVE    ", 1, 5, 6, 7, 0x01},
                                                     {9, "        ", 2, 8, 9, 10, 0x20}}));
    EXPECT_EQ(number_of_salvos, 3);
    EXPECT_EQ(model::link().got_sysinfo, 9);
    EXPECT_FALSE(fs::exists("SALVO.DAT")) << "the salvo file itself is never touched";
}

TEST_F(SalvoTransmit, TwentyFiveDataBytesAreTwoRecords) {
    num_salvo_alphas = 0;
    // Two records and one value of a third: the part record is left out.
    Bytes values = record_values({{1, "", 2, 3, 4, 5, 6}, {7, "", 8, 9, 10, 11, 12}}, 0, 2);
    // Two records make 24 paired bytes, and the check byte brings the data to 25. That byte must
    // not start a third record, so the file has 2 * 14 = 28 bytes.
    receive(paired_frame(0xEB, values));
    EXPECT_EQ(read_file_bytes("SALVO.001").size(), 28u);
    EXPECT_EQ(number_of_salvos, 2);

    values.push_back(99);
    receive(paired_frame(0xEB, values));
    EXPECT_EQ(read_file_bytes("SALVO.001").size(), 28u);
}

// Said from inside the receive pump: a note, not a wait for a key.
TEST_F(SalvoTransmit, Salvo001ThatCannotBeWrittenIsSaidInANote) {
    // A directory already has the file's name, so the file cannot be created. The last check makes
    // sure the directory was not removed to make room.
    fs::create_directory("SALVO.001");
    // Cleared so that the 0 at the end shows that the handler did not report the records as
    // received.
    model::detail::writable_link().got_sysinfo = 0;
    receive(paired_frame(0xEB, record_values({{1}}, 0, 1)));
    const std::string message = "SALVO.001 Cannot Be Created";
    EXPECT_EQ(platform::screen_text(2, 1, static_cast<int>(message.size())), message);
    EXPECT_EQ(model::link().got_sysinfo, 0) << "the retrieval does not see salvo data that was not written";
    EXPECT_TRUE(fs::is_directory("SALVO.001"));
}
