// Salvos sent versus edited: NOT SENT while SALVO.DAT differs from what the
// frame holds, the fire prompt's note, the record beside SALVO.DAT, and the
// salvo screens' refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/input_decoder.h"
#include "platform/keys.h"
#include "salvo/salvo.h"
#include "salvo/salvo_data.h"
#include "model/events.h"
#include "model/salvos_held.h"
#include "salvo_fixture.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;
namespace key = platform::key;

namespace {

class SalvoSent : public SalvoScreen {
protected:
    // working_salvo is a pointer that outlives a single test, so it is aimed at salvo1 here,
    // before the test body opens a list or reads a record.
    SalvoSent() { working_salvo = &salvo1; }
};

// Ten shade characters, as wide as " NOT SENT ", so comparing the ten cells from column 61 of row
// 4 shows that no part of the mark is left.
const std::string kNoMark(10, '\xB0');
bool not_sent_shown() { return screen_text(61, 4, 10) == " NOT SENT "; }
bool fire_note_shown() { return screen_text(27, 6, 36) == "The frame holds the last sent salvos"; }
// Builds the bytes expected on the line for firing a salvo. The number is split into its low 7
// bits and the rest, and the low part is repeated before the closing 0xFF. Number 200 would give
// 0xE7, 0x48, 0x01, 0x48, 0xFF; number 0, the one the tests fire, gives three zero bytes in the
// middle.
std::vector<std::uint8_t> fire_frame(int number) {
    return {0xE7, std::uint8_t(number & 0x7F), std::uint8_t(number >> 7), std::uint8_t(number & 0x7F), 0xFF};
}

}  // namespace

// The steps queued on term do not happen where they are written: they run in order inside the next
// run_list. Three runs follow one another here, so what the second and third show about sent or
// not sent has to come from what the first one left behind.
TEST_F(SalvoSent, NotSentAfterAnEditAndGoneAfterF7) {
    write_salvo_file({{0, "NEWS    ", 0, 1, 2, 0, 0x01}, {4, "SPORT   ", 0, 3, 4, 0, 0x01}});
    term.then([] {
        EXPECT_TRUE(not_sent_shown()) << "never sent from here";
        EXPECT_EQ(fg_at(61, 4), con::WHITE);
        EXPECT_EQ(bg_at(61, 4), con::RED);
    });
    term.key(key::f7).then([this] {
        EXPECT_EQ(screen_text(61, 4, 10), kNoMark);
        EXPECT_EQ(fg_at(61, 4), con::BLUE);
        EXPECT_EQ(bg_at(61, 4), con::LIGHTGRAY);
        EXPECT_TRUE(std::filesystem::is_regular_file("SALVO.SNT"));
        // Drops the bytes F7 sent, so that the comparison after "y" sees the fire frame alone.
        sent_bytes().clear();
    });
    // F8 after the send: no note, the salvo fires.
    term.key(key::f8).then([] { EXPECT_FALSE(fire_note_shown()); });
    term.keys("y").then([this] { EXPECT_EQ(sent_bytes(), fire_frame(0)); });
    // An edit: the input of the take changes, nothing is sent.
    term.key(key::enter);
    // Five tabs move the editor to the field that takes the 9; F10 then saves it, which changes
    // SALVO.DAT and brings the mark back.
    for (int k = 0; k < 5; ++k) term.key(key::tab);
    term.keys("9").key(key::f10).then([] { EXPECT_TRUE(not_sent_shown()); });
    term.key(key::f8).then([] {
        EXPECT_TRUE(fire_note_shown()) << "the prompt says the frame fires what was sent";
        EXPECT_EQ(fg_at(27, 6), con::WHITE);
        EXPECT_EQ(bg_at(27, 6), con::RED);
    });
    // Esc leaves the prompt without firing. The note began at column 27, so the six cells read
    // from column 26 take in five that it had covered.
    term.key(key::esc).then([] {
        EXPECT_FALSE(fire_note_shown()) << "the list comes back under the note";
        EXPECT_EQ(screen_text(26, 6, 6), "Out[3 ") << "the list's first row again";
    });
    term.key(key::f7).then([] { EXPECT_FALSE(not_sent_shown()); });
    run_list();

    // The next run still knows; a changed file shows again.
    term.then([] { EXPECT_FALSE(not_sent_shown()); });
    run_list();
    // Salvo 4 is dropped and salvo 0 goes back to its unedited form, so the file no longer matches
    // the one sent by the second F7.
    write_salvo_file({{0, "NEWS    ", 0, 1, 2, 0, 0x01}});
    term.then([] { EXPECT_TRUE(not_sent_shown()); });
    run_list();
}

// The test neither writes a salvo file nor records one as sent. With nothing to send there must be
// no mark, unlike the first test, where an existing file that was never sent shows it.
TEST_F(SalvoSent, NoFileAndNothingSentSaysNothing) {
    term.then([] { EXPECT_EQ(screen_text(61, 4, 10), kNoMark); });
    run_list();
}

// An unusable record has two effects that pull in different directions: the file counts as
// different from what was sent, yet salvo_sent still answers true, because without a usable record
// firing must stay possible. The check before the loop proves that the same SALVO.DAT matches
// while the record is good.
TEST_F(SalvoSent, ARecordThatIsNotOneOfOursCountsAsNothingSent) {
    write_salvo_file({{0, "NEWS    ", 0, 1, 2, 0, 0x01}});
    remember_salvo_file_on_frame();
    EXPECT_FALSE(salvos_differ_from_sent());
    // An empty file, a heading with nothing after it, fields that are too short, and text without
    // the heading.
    const std::vector<std::string> bad = {
        "", "tmrterm sent salvos\n", "tmrterm sent salvos\ndigest 12\nsalvos 00\n",
        std::string(300, 'x'),
    };
    for (const std::string& text : bad) {
        // Cut to 40 characters so that the 300-character case does not fill the failure message.
        SCOPED_TRACE(text.substr(0, 40));
        write_file_bytes("SALVO.SNT", std::vector<unsigned char>(text.begin(), text.end()));
        EXPECT_TRUE(salvos_differ_from_sent());
        EXPECT_TRUE(salvo_sent(0)) << "nothing known: firing is not refused";
    }
    // Garbage after a good record is not a good record either.
    remember_salvo_file_on_frame();
    // The record was just written anew because the loop left its last bad text in SALVO.SNT; one
    // extra byte is now added to a good one.
    std::vector<unsigned char> good = read_file_bytes("SALVO.SNT");
    good.push_back('z');
    write_file_bytes("SALVO.SNT", good);
    EXPECT_TRUE(salvos_differ_from_sent());
}

// The record keeps a copy of the records sent, read back only when whole:
// a short or padded copy, or a count past 1000, is no copy.
TEST_F(SalvoSent, TheFramesCopyIsKeptAndReadBackOnlyWhole) {
    write_salvo_file({{0, "NEWS    ", 0, 1, 2, 0, 0x01}, {4, "SPORT   ", 0, 3, 4, 0, 0x01}});
    remember_salvo_file_on_frame();
    salvo_records::Records copy;
    ASSERT_TRUE(salvos_on_frame(copy));
    EXPECT_EQ(copy.bytes, salvo_file()) << "record for record";
    write_salvo_file({{0, "EDITED  ", 0, 1, 2, 0, 0x01}});
    // SALVO.DAT now holds one salvo, so a count of 2 shows that the copy is read from SALVO.SNT
    // and not from the current salvo file.
    ASSERT_TRUE(salvos_on_frame(copy));
    EXPECT_EQ(copy.count(), 2) << "an edit leaves the frame's copy as it was sent";

    const std::vector<unsigned char> good = read_file_bytes("SALVO.SNT");
    const std::string text(good.begin(), good.end());
    // Marks where the text lines before the copy end. The assertion has to stop the test when the
    // line is not found, because the position is added to good.begin() further down.
    const std::size_t records_at = text.find("records 2\n");
    ASSERT_NE(records_at, std::string::npos);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> short_copy(good.begin(), good.end() - 1);
    std::vector<unsigned char> padded = good;
    padded.push_back(0);
    std::string too_many = text.substr(0, records_at) + "records 1001\n";
    // 1001 records of 14 bytes make 14014 blanks, so the length agrees with the count and the copy
    // is not refused for being short.
    too_many.append(1001 * 14, ' ');
    const Case cases[] = {
        {"a record cut short", short_copy},
        {"a byte beyond the records", padded},
        {"more records than are ever sent", {too_many.begin(), too_many.end()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file_bytes("SALVO.SNT", c.bytes);
        EXPECT_FALSE(salvos_on_frame(copy));
        EXPECT_TRUE(salvos_differ_from_sent()) << "not one of ours: NOT SENT";
    }
    // A record written before the copy was kept: the digest holds, the copy is unknown.
    write_file_bytes("SALVO.SNT", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(records_at)});
    // Puts back the two salvos that were sent, since the digest belongs to them; with EDITED still
    // in SALVO.DAT the comparison would report a difference.
    write_salvo_file({{0, "NEWS    ", 0, 1, 2, 0, 0x01}, {4, "SPORT   ", 0, 3, 4, 0, 0x01}});
    EXPECT_FALSE(salvos_differ_from_sent());
    EXPECT_FALSE(salvos_on_frame(copy));
}

// SALVO.SNT starts as a symbolic link to a file with known bytes. Remembering must take over the
// name itself: the target still reads "keep", the name is no longer a link, and the new record can
// be read back.
TEST_F(SalvoSent, TheRecordReplacesALinkAndNeverWritesThroughIt) {
    write_file_bytes("elsewhere", {'k', 'e', 'e', 'p'});
    ASSERT_EQ(::symlink("elsewhere", "SALVO.SNT"), 0);
    write_salvo_file({{0, "NEWS    ", 0, 1, 2, 0, 0x01}});
    remember_salvo_file_on_frame();
    EXPECT_EQ(read_file_bytes("elsewhere"), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(std::filesystem::is_symlink("SALVO.SNT"));
    EXPECT_FALSE(salvos_differ_from_sent());
}

// Refusal goes by the single salvo, not by the file as a whole. Salvo 6 was added after the send,
// so F8 on it shows a note and sends nothing, while salvo 0 still fires although SALVO.DAT differs
// from the record.
TEST_F(SalvoSent, FiringASalvoTheFrameWasNeverSentIsRefused) {
    write_salvo_file({{0, "NEWS    ", 0, 1, 2, 0, 0x01}});
    remember_salvo_file_on_frame();
    write_salvo_file({{0, "NEWS    ", 0, 1, 2, 0, 0x01}, {6, "LATER   ", 0, 3, 4, 0, 0x01}});
    term.key(key::down).key(key::f8).then([this] {
        EXPECT_EQ(screen_text(56, 19, 25), "Nothing To Fire: Not Sent");
        EXPECT_TRUE(sent_bytes().empty());
    });
    // The next key takes the note down; its text is 25 characters long, so 25 shade cells must be
    // back.
    term.key(key::up).then([] { EXPECT_EQ(screen_text(56, 19, 25), std::string(25, '\xB0')); });
    term.key(key::f8).keys("y").then([this] { EXPECT_EQ(sent_bytes(), fire_frame(0)); });
    run_list();
}

TEST_F(SalvoSent, TheSalvoScreensSayWhyAKeyDidNothing) {
    struct Case {
        const char* name;
        std::vector<SalvoRec> records;
        std::vector<std::uint8_t> keys;
        std::string text;
    };
    const Case cases[] = {
        {"fire with no salvo", {}, {key::f8}, "Nothing To Fire"},
        {"edit with no salvo", {}, {key::enter}, "No Salvo To Edit"},
        {"delete with no salvo", {}, {key::del}, "No Salvo To Delete"},
        {"a new salvo in a full file", numbered_salvo_records(kMaxSalvoRecords), {key::ins}, "Salvo File Is Full"},
        {"Save/New on a new record", {{0, "NEWS    "}}, {key::ins, key::f5}, "New Salvo: Save With F10"},
        {"Save/New in a full file", numbered_salvo_records(kMaxSalvoRecords), {key::enter, key::f5}, "Salvo File Is Full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file the previous case left, so that a case with an empty record list runs
        // without any SALVO.DAT.
        std::filesystem::remove("SALVO.DAT");
        if (!c.records.empty()) write_salvo_file(c.records);
        for (std::uint8_t k : c.keys) term.key(k);
        term.then([&] {
            EXPECT_EQ(screen_text(56, 19, static_cast<int>(c.text.size())), c.text);
            EXPECT_EQ(fg_at(56, 19), con::YELLOW);
            EXPECT_EQ(bg_at(56, 19), con::RED);
        });
        term.idle(2000).then([&] { EXPECT_EQ(screen_text(56, 19, 5), std::string(5, '\xB0')) << "gone after 2 s"; });
        run_list();
    }
}

// What the frame holds is the model's: F7 and a retrieval each announce the
// change once, after SALVO.SNT holds it; a salvo file that cannot be read
// changes nothing and announces nothing.
TEST_F(SalvoSent, WhatTheFrameHoldsIsAnnouncedOnceItIsKept) {
    // Notes the cause of each announcement and, from inside the callback, compares SALVO.DAT with
    // the record. Checking at that moment is what proves the order: an announcement made before
    // SALVO.SNT was written would leave kept_then false.
    struct Heard : model::Subscriber {
        std::vector<std::string> causes;
        void frame_salvos_changed(const model::FrameSalvosChanged& e) override {
            causes.push_back(e.cause == model::SalvoCause::sent ? "sent" : "retrieved");
            kept_then = !salvos_differ_from_sent();
        }
        bool kept_then = false;
    } heard;
    model::subscribe(heard);
    write_salvo_file({{0, "NEWS    ", 0, 1, 2, 0, 0x01}});
    remember_salvo_file_on_frame();
    EXPECT_EQ(heard.causes, std::vector<std::string>{"retrieved"});
    EXPECT_TRUE(heard.kept_then);

    std::filesystem::remove("SALVO.DAT");
    std::filesystem::create_directory("SALVO.DAT");  // unreadable as a file
    remember_salvo_file_on_frame();
    EXPECT_EQ(heard.causes.size(), 1u);
    // The directory has to go before write_salvo_file can create a file of that name; remove takes
    // it because it is empty.
    std::filesystem::remove("SALVO.DAT");

    write_salvo_file({{4, "SPORT   ", 0, 3, 4, 0, 0x01}});
    term.key(key::f7).then([&] {
        EXPECT_EQ(heard.causes, (std::vector<std::string>{"retrieved", "sent"}));
        EXPECT_TRUE(heard.kept_then);
    });
    run_list();
    // heard is a local object that was subscribed by reference, so it must be taken off the list
    // before it goes out of scope.
    model::unsubscribe(heard);
}
