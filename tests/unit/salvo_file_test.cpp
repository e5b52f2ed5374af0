// SALVO.DAT operations byte for byte, their failures, and reading records back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "platform/test_backend.h"
#include "salvo/salvo.h"
#include "salvo/salvo_data.h"
#include "salvo/salvo_internal.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

// The plain values of one record, from which bytes_of() makes what the file should hold and
// salvo_of() what the program is given.
struct Rec {
    int number;
    // Must be at least eight characters, filled with blanks, because both helpers below copy eight
    // without looking for an end.
    const char* label = "LABEL   ";
    int key = 0, input = 0, output = 0, relay = 0, control = 0;
};

Bytes bytes_of(std::initializer_list<Rec> records) {
    Bytes out;
    for (const Rec& r : records) {
        // A record is 14 bytes with nothing between the fields: the number, the label, then key,
        // input, output, relay and control.
        out.push_back(static_cast<unsigned char>(r.number));
        for (int k = 0; k < 8; ++k) out.push_back(static_cast<unsigned char>(r.label[k]));
        for (int v : {r.key, r.input, r.output, r.relay, r.control}) out.push_back(static_cast<unsigned char>(v));
    }
    return out;
}

SALVO salvo_of(const Rec& r) {
    // Zeroed first, so the action flags stay 0 and only the control byte says what the record
    // does.
    SALVO s{};
    s.number = static_cast<std::uint8_t>(r.number);
    std::memcpy(s.label, r.label, 8);
    s.key = static_cast<std::uint8_t>(r.key);
    s.input = static_cast<std::uint8_t>(r.input);
    s.output = static_cast<std::uint8_t>(r.output);
    s.relay = static_cast<std::uint8_t>(r.relay);
    s.control = static_cast<std::uint8_t>(r.control);
    return s;
}

Bytes with_tail(Bytes bytes, int tail) {
    // Up to 13 such bytes make an incomplete record. 0xEE stands out in a comparison if any of
    // them survive or shift a record.
    for (int k = 0; k < tail; ++k) bytes.push_back(0xEE);
    return bytes;
}

// The whole text as shown. Its length also sets how much of the top row message() reads.
constexpr const char* kOpenError = "Error Opening SALVO.DAT file. Hit Any Key To Continue";

class SalvoFile : public TerminalTest {
protected:
    // Runs an operation as a screen would, with the cursor in the top left
    // corner; a key is at hand when a failure message is expected.
    void run(const std::function<void()>& operation, bool message_expected = false) {
        // The message appears at the cursor, and message() looks for it from this corner.
        con::go_to(1, 1);
        // Queued before the operation starts, because the message waits for a key and the
        // operation would not return without one.
        if (message_expected) term.key(' ');
        term.run(operation);
    }
    // What the one-line message left on the top row, if anything.
    static std::string message() { return platform::screen_text(1, 1, static_cast<int>(std::strlen(kOpenError))); }
};

}  // namespace

TEST_F(SalvoFile, OperationsByteForByte) {
    // Two records share number 5, so the table can tell a position from a salvo number:
    // delete_salvo() and overwrite_salvo() count records from 1, while update_salvo_record()
    // changes both 5s.
    const Bytes three_five_five_seven =
        bytes_of({{3, "THREE   ", 1}, {5, "FIVE A  ", 2, 10, 11}, {5, "FIVE B  ", 2, 12, 13}, {7, "SEVEN   ", 3}});
    struct Case {
        const char* name;
        std::optional<Bytes> before;  // nullopt: no file
        std::function<void()> operation;
        Bytes after;
        int count;                        // number_of_salvos afterwards
        std::optional<int> stale = {};  // number_of_salvos before, when not the file's count
    };
    const SALVO new_five = salvo_of({5, "NEW FIVE", 9, 1, 2, 3, 0x11});
    // With the 5-byte tail the file is 47 bytes, which holds three whole records, and the insert
    // must write the fourth at byte 42, over the tail. The stale counts show that the file's own
    // length decides: an insert with a count of 0 still keeps all four records and sets the count
    // to 5. Where a position is past the file nothing is written, and the count stays even at
    // 65535.
    const Case cases[] = {
        {"insert into no file", std::nullopt, [&] { insert_salvo(&new_five); }, bytes_of({{5, "NEW FIVE", 9, 1, 2, 3, 0x11}}), 1},
        {"insert into an empty file", Bytes{}, [&] { insert_salvo(&new_five); }, bytes_of({{5, "NEW FIVE", 9, 1, 2, 3, 0x11}}), 1},
        {"a partial tail is counted out", with_tail(bytes_of({{3}, {5}, {7}}), 5), count_salvos,
         with_tail(bytes_of({{3}, {5}, {7}}), 5), 3},
        {"a partial tail is dropped, never misaligning an appended record", with_tail(bytes_of({{3}, {5}, {7}}), 5),
         [] { const SALVO s = salvo_of({9}); insert_salvo(&s); }, bytes_of({{3}, {5}, {7}, {9}}), 4},
        {"5 goes after the last 5", three_five_five_seven, [&] { insert_salvo(&new_five); },
         bytes_of({{3, "THREE   ", 1}, {5, "FIVE A  ", 2, 10, 11}, {5, "FIVE B  ", 2, 12, 13}, {5, "NEW FIVE", 9, 1, 2, 3, 0x11},
                   {7, "SEVEN   ", 3}}),
         5},
        {"1 goes first", three_five_five_seven, [] { const SALVO s = salvo_of({1, "ONE     "}); insert_salvo(&s); },
         bytes_of({{1, "ONE     "}, {3, "THREE   ", 1}, {5, "FIVE A  ", 2, 10, 11}, {5, "FIVE B  ", 2, 12, 13}, {7, "SEVEN   ", 3}}),
         5},
        {"9 is appended", three_five_five_seven, [] { const SALVO s = salvo_of({9, "NINE    "}); insert_salvo(&s); },
         bytes_of({{3, "THREE   ", 1}, {5, "FIVE A  ", 2, 10, 11}, {5, "FIVE B  ", 2, 12, 13}, {7, "SEVEN   ", 3}, {9, "NINE    "}}),
         5},
        {"delete the first", three_five_five_seven, [] { delete_salvo(1); },
         bytes_of({{5, "FIVE A  ", 2, 10, 11}, {5, "FIVE B  ", 2, 12, 13}, {7, "SEVEN   ", 3}}), 3},
        {"delete the last", three_five_five_seven, [] { delete_salvo(4); },
         bytes_of({{3, "THREE   ", 1}, {5, "FIVE A  ", 2, 10, 11}, {5, "FIVE B  ", 2, 12, 13}}), 3},
        {"delete the only record", bytes_of({{3}}), [] { delete_salvo(1); }, Bytes{}, 0},
        {"delete outside the records does nothing", three_five_five_seven, [] { delete_salvo(5); }, three_five_five_seven, 4},
        {"overwrite in place", three_five_five_seven, [] { const SALVO s = salvo_of({5, "CHANGED ", 4, 20, 21}); overwrite_salvo(3, &s); },
         bytes_of({{3, "THREE   ", 1}, {5, "FIVE A  ", 2, 10, 11}, {5, "CHANGED ", 4, 20, 21}, {7, "SEVEN   ", 3}}), 4},
        {"relabel touches only its number's label and key", three_five_five_seven, [] { update_salvo_record(5, "RENAMED ", 40); },
         bytes_of({{3, "THREE   ", 1}, {5, "RENAMED ", 40, 10, 11}, {5, "RENAMED ", 40, 12, 13}, {7, "SEVEN   ", 3}}), 4},
        {"writing a first record never empties a file that holds some", three_five_five_seven,
         [&] { write_salvo(0, &new_five); }, three_five_five_seven, 4},
        {"a stale count of 0: the insert keeps every record", three_five_five_seven,
         [] { const SALVO s = salvo_of({9, "NINE    "}); insert_salvo(&s); },
         bytes_of({{3, "THREE   ", 1}, {5, "FIVE A  ", 2, 10, 11}, {5, "FIVE B  ", 2, 12, 13}, {7, "SEVEN   ", 3}, {9, "NINE    "}}),
         5, 0},
        {"a stale count of 2: the delete cuts record 2, not the last", three_five_five_seven, [] { delete_salvo(2); },
         bytes_of({{3, "THREE   ", 1}, {5, "FIVE B  ", 2, 12, 13}, {7, "SEVEN   ", 3}}), 3, 2},
        {"a stale count of 65535: positions past the file are ignored", three_five_five_seven, [] { delete_salvo(9); },
         three_five_five_seven, 65535, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A row without a file must not find the one the row before it left.
        fs::remove("SALVO.DAT");
        if (c.before) write_file_bytes("SALVO.DAT", *c.before);
        count_salvos();
        // Set after count_salvos(), which would otherwise put the true count back.
        if (c.stale) number_of_salvos = static_cast<std::uint16_t>(*c.stale);
        run(c.operation);
        EXPECT_EQ(read_file_bytes("SALVO.DAT"), c.after);
        EXPECT_EQ(number_of_salvos, c.count);
        // Without a queued key these rows expect no message at all.
        EXPECT_NE(message(), kOpenError) << "no failure was shown";
    }
}

TEST_F(SalvoFile, NamesMatchWithoutRegardToCase) {
    // The file exists only in lower case while the program asks for SALVO.DAT. A second file under
    // that spelling would split the records between the two.
    write_file_bytes("salvo.dat", bytes_of({{3}}));
    const SALVO s = salvo_of({4});
    run([&] { insert_salvo(&s); });
    EXPECT_EQ(read_file_bytes("salvo.dat"), bytes_of({{3}, {4}}));
    // Counts the entries of the scratch directory.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1) << "no second spelling made";
}

namespace {

// Runs check() where file permissions hold: as root, in a child that has
// given them up. True when check() held.
bool holds_without_privileges(const std::function<bool()>& check) {
    // Root may write whatever the permission bits say, so the failures wanted here would not
    // happen. Any other user runs the check in this process.
    if (::geteuid() != 0) return check();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first, since after setuid() the process has no right to change it. The
        // status 2 makes a failure here count as a failed check.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives false, just as one that exits with 1 or 2. The exit status
    // is all that comes back: variables the check sets, and test failures it records, stay in the
    // child.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Each operation runs against a file that cannot be written and against a directory where no file
// can be created or replaced. Both must end in the message, with the bytes and the count
// untouched.
TEST_F(SalvoFile, FailuresLeaveFileAndCountAsTheyWere) {
    const Bytes before = bytes_of({{3, "THREE   ", 1}, {5, "FIVE    ", 2}});
    const SALVO s = salvo_of({4, "FOUR    "});
    struct Operation {
        const char* name;
        std::function<void()> run;
    };
    const Operation operations[] = {
        {"insert", [&] { insert_salvo(&s); }},
        {"delete", [] { delete_salvo(1); }},
        {"overwrite", [&] { overwrite_salvo(2, &s); }},
        {"relabel", [] { update_salvo_record(3, "RENAMED ", 7); }},
        {"editor save", [&] { save_salvo_record(s, SalvoSave::move, 1); }},
    };
    enum class Setting { read_only_file, read_only_directory };
    for (Setting setting : {Setting::read_only_file, Setting::read_only_directory}) {
        for (const Operation& op : operations) {
            SCOPED_TRACE(std::string(setting == Setting::read_only_file ? "read-only file: " : "read-only directory: ") + op.name);
            // Undoes the read-only directory of an earlier round, without which the old file could
            // not be removed.
            fs::permissions(scratch.path(), fs::perms::all);
            fs::remove("SALVO.DAT");
            write_file_bytes("SALVO.DAT", before);
            // The file stays readable in both settings, because the check reads it back, possibly
            // as another user. In the directory setting the file itself may be written, so the
            // failure has to come from the directory.
            fs::permissions("SALVO.DAT", setting == Setting::read_only_file ? fs::perms(0444) : fs::perms(0666));
            // Last, because the file has to be created first.
            if (setting == Setting::read_only_directory) fs::permissions(scratch.path(), fs::perms(0555));
            const bool held = holds_without_privileges([&] {
                // The file holds 2 records, so a recount on the way to the failure would show. It
                // is set inside the check so that it holds in the child as well.
                number_of_salvos = 17;  // whatever it was stays
                run(op.run, true);
                // All conditions are joined into one result, the only thing a child can hand back.
                return read_file_bytes("SALVO.DAT") == before && number_of_salvos == 17 && message() == kOpenError;
            });
            EXPECT_TRUE(held) << "the file, the count or the message";
            // Opens the directory again, so the scratch files can be removed after the last round
            // too.
            fs::permissions(scratch.path(), fs::perms::all);
        }
    }
}

TEST_F(SalvoFile, ADirectoryUnderTheNameIsNeverReplaced) {
    // A directory stands where the file should be. The insert must fail as with a file it cannot
    // open, not remove or rename what is there.
    fs::create_directory("SALVO.DAT");
    const SALVO s = salvo_of({4});
    number_of_salvos = 3;
    run([&] { insert_salvo(&s); }, true);
    EXPECT_TRUE(fs::is_directory("SALVO.DAT"));
    EXPECT_EQ(number_of_salvos, 3);
    EXPECT_EQ(message(), kOpenError);
}

TEST_F(SalvoFile, ReadingDecodesOneActionOfEachKindByPrecedence) {
    struct Case {
        int control;
        int take, sum_on, sum_off, momentary, latch, release;
    };
    // The low bits are the crosspoint actions, 0x01 take, 0x02 sum-on and 0x04 sum-off; the next
    // are the relay actions, 0x10 momentary, 0x20 latch and 0x40 release. One of each group is
    // decoded. 0x50 is momentary with release, and release wins; 0x11 has one bit in each group,
    // so both are set.
    const Case cases[] = {
        {0x03, 0, 1, 0, 0, 0, 0},  // sum-on wins over the take
        {0x05, 0, 0, 1, 0, 0, 0},
        {0x70, 0, 0, 0, 0, 1, 0},  // latch wins over release and momentary
        {0x50, 0, 0, 0, 0, 0, 1},
        {0x11, 1, 0, 0, 1, 0, 0},  // one of each kind
        {0x88, 0, 0, 0, 0, 0, 0},  // unused bits only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control 0x" << std::hex << c.control);
        // The record to be read is the second, so the read must skip 14 bytes. A read from the
        // start would give number 1.
        write_file_bytes("SALVO.DAT", bytes_of({{1}, {6, "SIX     ", 8, 9, 10, 11, c.control}}));
        count_salvos();
        SALVO s{};
        read_a_record(2, &s);
        EXPECT_EQ(s.number, 6);
        // The eight characters fill the stored label, so this also needs a NUL after them in
        // memory.
        EXPECT_STREQ(s.label, "SIX     ");
        EXPECT_EQ(s.key, 8);
        EXPECT_EQ(s.input, 9);
        EXPECT_EQ(s.output, 10);
        EXPECT_EQ(s.relay, 11);
        EXPECT_EQ(s.control, c.control) << "the stored byte is kept as it is";
        EXPECT_EQ(int(s.take), c.take);
        EXPECT_EQ(int(s.sum_on), c.sum_on);
        EXPECT_EQ(int(s.sum_off), c.sum_off);
        EXPECT_EQ(int(s.momentary), c.momentary);
        EXPECT_EQ(int(s.latch), c.latch);
        EXPECT_EQ(int(s.release), c.release);
    }
}

TEST_F(SalvoFile, ReadingOutsideTheRecordsLeavesTheRecordAsItWas) {
    // 41 bytes: two records and 13 bytes of a third, one short of a whole one.
    write_file_bytes("SALVO.DAT", with_tail(bytes_of({{1}, {2}}), 13));
    // The count would allow each position below except 0, so it must be the file's length that
    // turns them down.
    number_of_salvos = 65535;
    // Before the first record, inside the incomplete one, and far past the end.
    for (std::uint16_t position : {0, 3, 65535}) {
        SCOPED_TRACE(position);
        // Filled beforehand, so that a record that was cleared or partly read would show.
        SALVO s = salvo_of({77, "KEEP ME "});
        read_a_record(position, &s);
        EXPECT_EQ(s.number, 77);
        EXPECT_STREQ(s.label, "KEEP ME ");
    }
}

TEST_F(SalvoFile, TheEditorFieldsMakeTheRecord) {
    struct Case {
        const char* name;
        // Strings rather than plain pointers, so that a NUL inside a field counts towards its
        // length and is copied.
        std::string key, number, output;  // what each field holds, NULs included
        int stored_key, stored_number, stored_output;
    };
    // The fields show numbers from 1 and the record stores them from 0: 17 becomes 16, and 256
    // becomes 255, which just fits a byte. In the last row the key's leading NUL is passed over
    // and 5 gives 4, "1 5" ends at the blank and gives 0, and 12 gives 11.
    const Case cases[] = {
        {"empty fields give 0", "", "", "", 0, 0, 0},
        {"1 gives 0", "1", "1", "1", 0, 0, 0},
        {"0 gives 0 too", "0", "0", "0", 0, 0, 0},
        {"shown numbers less one", "17", "128", "256", 16, 127, 255},
        {"999 is held at 255", "999", "5", "5", 255, 4, 4},
        {"an empty cell before the digits reads as a blank", std::string("\0" "5", 2), "1 5", std::string("12\0", 3), 4, 0, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields are shared by all rows. Without clearing, a shorter entry would keep the end
        // of the one before.
        std::memset(user_strings, 0, sizeof user_strings);
        std::memcpy(user_strings[0], "LABEL  X", 8);
        std::memcpy(user_strings[1], c.key.data(), c.key.size());
        std::memcpy(user_strings[2], c.number.data(), c.number.size());
        std::memcpy(user_strings[4], c.output.data(), c.output.size());
        // The toggle fields hold a mark or a blank. The marks set below in 3 and 7 are the take
        // and the latch, as the control byte at the end shows.
        for (int toggle : {3, 6, 7, 8}) user_strings[toggle][0] = ' ';
        user_strings[3][0] = kSalvoMark;
        user_strings[7][0] = kSalvoMark;
        load_salvo();
        // The blanks inside the label must come through as typed.
        EXPECT_STREQ(working_salvo->label, "LABEL  X");
        EXPECT_EQ(working_salvo->key, c.stored_key);
        EXPECT_EQ(working_salvo->number, c.stored_number);
        EXPECT_EQ(working_salvo->output, c.stored_output);
        EXPECT_EQ(working_salvo->control, salvo_control::take | salvo_control::latch);
    }
}
