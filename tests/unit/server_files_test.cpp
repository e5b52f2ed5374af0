#include "server/server_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "serial/wire.h"
#include "support/controller_line.h"
#include "support/test_support.h"
#include "ui/screen_kit.h"
#include "xpoint/xpoint.h"

namespace {

using Bytes = std::vector<unsigned char>;

class ServerFilesTest : public ControllerLine {
protected:
    ServerFilesTest() {
        model::settings().run_server = 1;
    }

    // Names only, in sorted order and in the case they have on disk, so a second file differing
    // only in case would show.
    std::set<std::string> directory() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            names.insert(entry.path().filename().string());
        return names;
    }
    // A missing file reads as no bytes, so a test that must tell missing from empty has to look at
    // the directory as well.
    Bytes file(const std::string& name) const { return read_file_bytes(scratch.path() / name); }
    void put(const std::string& name, const Bytes& bytes) const { write_file_bytes(scratch.path() / name, bytes); }
};

// The label is filled with zeros and the text copied without its terminator. The text must fit the
// label; one that fills it leaves no zero at the end.
void set_label(Label& label, const char* text) {
    std::memset(label, 0, sizeof label);
    std::memcpy(label, text, std::strlen(text));
}

// Reads a file whole as a workstation does: open, read, close. False when
// there is no such file.
bool read_as_workstation(const std::string& path, Bytes& bytes) {
    // The caller reuses one buffer, so bytes of the previous read must go even when the open
    // fails.
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is repeated; otherwise it would count as a short file.
        if (n < 0 && errno == EINTR) continue;
        // Stops at the end of the file or at an error. What was read until then is kept, and the
        // caller judges it by its length.
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return true;
}

// Sequence numbers run 0 to 254: how far `earlier` comes before `later`.
int sequence_distance(int earlier, int later) { return (later - earlier + 255) % 255; }

}  // namespace

// Workstations read the files at any moment. Each map written here has every
// output routed from the input that equals its own sequence number, so a
// reader can tell a map older than the sequence number it came with.
TEST_F(ServerFilesTest, ReadersRacingTheWriterSeeWholeFilesAndNoStaleMap) {
    const std::string xpoint_path = (scratch.path() / "xptmap.ndf").string();
    const std::string inhibit_path = (scratch.path() / "inhbt.ndf").string();
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0}, short_maps{0}, stale_maps{0}, short_inhibits{0};

    auto workstation = [&] {
        Bytes bytes;
        while (writing) {
            if (read_as_workstation(xpoint_path, bytes)) {
                ++reads;
                if (bytes.size() != 257) {
                    ++short_maps;
                } else {
                    // Bytes newer than the sequence number are fine: the
                    // next map may be on its way.
                    for (int o = 1; o <= 256; ++o)
                        if (bytes[o] != bytes[0] && sequence_distance(bytes[o], bytes[0]) < 128) {
                            ++stale_maps;
                            break;
                        }
                }
            }
            if (read_as_workstation(inhibit_path, bytes)) {
                ++reads;
                if (bytes.size() != 65536) ++short_inhibits;
            }
        }
    };
    std::vector<std::thread> workstations;
    for (int n = 0; n < 3; ++n) workstations.emplace_back(workstation);

    for (int write = 0; write < 3000; ++write) {
        std::memset(model::detail::writable_frame().outputs, server_id_num, sizeof model::detail::writable_frame().outputs);
        ASSERT_EQ(write_server_xpoint_file(), 1);
        if (write % 10 == 0) {
            std::memset(model::detail::writable_frame().inhibits, (write / 10) % 2, sizeof model::detail::writable_frame().inhibits);
            ASSERT_EQ(write_server_inhibit_file(), 1);
        }
    }
    writing = false;
    for (std::thread& t : workstations) t.join();

    EXPECT_GT(reads, 0);
    EXPECT_EQ(short_maps, 0) << "of " << reads << " reads of both files";
    EXPECT_EQ(stale_maps, 0) << "of " << reads << " reads of both files";
    EXPECT_EQ(short_inhibits, 0) << "of " << reads << " reads of both files";
}

namespace {

}  // namespace

TEST_F(ServerFilesTest, ReportedTakeUpdatesItsOutputByteAndTheSequenceNumber) {
    model::detail::writable_frame().outputs[9] = 0;
    ASSERT_EQ(write_server_xpoint_file(), 1);
    Bytes before = file("xptmap.ndf");
    ASSERT_EQ(before.size(), 257u);

    model::detail::writable_frame().outputs[9] = 5;
    EXPECT_EQ(write_server_take(9), 1);

    Bytes expected = before;
    expected[0] = 1;   // the whole write stored 0
    expected[10] = 5;  // byte 0 is the sequence number, then output 0 onward
    EXPECT_EQ(file("xptmap.ndf"), expected);
    EXPECT_EQ(server_id_num, 2);
}

TEST_F(ServerFilesTest, SequenceNumberRunsZeroTo254ThenStartsAgain) {
    // This write stores 0. It also creates the file, which a take needs.
    ASSERT_EQ(write_server_xpoint_file(), 1);
    for (int write = 1; write <= 256; ++write) {
        SCOPED_TRACE("write " + std::to_string(write));
        // Whole writes and single-output updates share the one sequence.
        ASSERT_EQ(write % 2 ? write_server_take(static_cast<std::uint8_t>(write)) : write_server_xpoint_file(), 1);
        // Write 254 stores 254, write 255 stores 0 and write 256 stores 1. The value 255 is never
        // stored.
        EXPECT_EQ(file("xptmap.ndf")[0], write % 255);
    }
}

// A take cannot make up the other 255 outputs' place in a missing file, so it reports 0 and leaves
// creation to the whole write.
TEST_F(ServerFilesTest, TakeWithoutTheCrosspointFileCreatesNothing) {
    EXPECT_EQ(write_server_take(3), 0);
    EXPECT_TRUE(directory().empty());
    EXPECT_EQ(server_id_num, 0) << "nothing was written, so the sequence stays";
}

TEST_F(ServerFilesTest, UnwritableFileLeavesTheSequenceNumber) {
    // A directory under the file's name cannot be opened for writing. The number must stay, as no
    // reader has seen a map with it.
    std::filesystem::create_directory(scratch.path() / "xptmap.ndf");
    EXPECT_EQ(write_server_xpoint_file(), 0);
    EXPECT_EQ(server_id_num, 0);
}

TEST_F(ServerFilesTest, WholeFilesHoldTheirTables) {
    model::detail::writable_frame().outputs[0] = 17;
    model::detail::writable_frame().outputs[255] = 200;
    model::detail::writable_frame().inhibits[2][3] = 1;
    model::detail::writable_frame().inhibits[255][255] = 1;
    model::detail::writable_frame().button_tables[1][2] = 77;
    model::detail::writable_frame().output_button_templates[255] = 63;
    // Channel k is labelled so that it sorts to place 255 - k. The sorted
    // tables are left stale: the writer must sort them itself.
    for (int k = 0; k < kChannels; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "IN%03d", 255 - k);
        set_label(model::detail::writable_frame().input_alphas[k], text);
        std::snprintf(text, sizeof text, "OUT%03d", 255 - k);
        set_label(model::detail::writable_frame().output_alphas[k], text);
    }
    model::detail::writable_link().connected = 1;

    ASSERT_EQ(write_server_xpoint_file(), 1);
    ASSERT_EQ(write_server_inhibit_file(), 1);
    ASSERT_EQ(write_server_alpha_file(), 1);
    ASSERT_EQ(write_server_buttons_file(), 1);
    ASSERT_EQ(write_server_status_file(), 1);

    Bytes xpoint = file("xptmap.ndf");
    ASSERT_EQ(xpoint.size(), 257u);
    EXPECT_EQ(xpoint[1], 17);
    EXPECT_EQ(xpoint[256], 200);

    Bytes inhibit = file("inhbt.ndf");
    ASSERT_EQ(inhibit.size(), 65536u);
    EXPECT_EQ(inhibit[2 * 256 + 3], 1) << "output 2, input 3";
    EXPECT_EQ(inhibit[3 * 256 + 2], 0);
    EXPECT_EQ(inhibit[65535], 1);

    Bytes alpha = file("alpha.ndf");
    ASSERT_EQ(alpha.size(), 4608u);
    EXPECT_EQ(std::string(alpha.begin(), alpha.begin() + 8), "IN000   ") << "blanks after the label's end";
    EXPECT_EQ(std::string(alpha.begin() + 8 * 255, alpha.begin() + 2048), "IN255   ");
    EXPECT_EQ(alpha[2048], 255) << "place 0 holds input 255";
    EXPECT_EQ(alpha[2048 + 255], 0);
    EXPECT_EQ(std::string(alpha.begin() + 2304, alpha.begin() + 2312), "OUT000  ");
    EXPECT_EQ(alpha[4352], 255);
    EXPECT_EQ(alpha[4607], 0);

    Bytes buttons = file("butns.ndf");
    ASSERT_EQ(buttons.size(), 4352u);
    EXPECT_EQ(buttons[1 * 64 + 2], 77) << "template 1, button 2";
    EXPECT_EQ(buttons[4096 + 255], 63) << "template of output 255";

    EXPECT_EQ(file("status.ndf"), Bytes{1});
}

// A file left at another size (an older program, a crash) is brought to its
// layout's size by the next write, as the same file: a workstation holding
// it open reads the new contents through the descriptor it has.
TEST_F(ServerFilesTest, WriteBringsAFileOfAnotherSizeToItsExactSize) {
    struct Case {
        const char* name;
        int (*write)();
        std::size_t size;
    };
    const Case cases[] = {
        {"xptmap.ndf", write_server_xpoint_file, 257},
        {"inhbt.ndf", write_server_inhibit_file, 65536},
        {"alpha.ndf", write_server_alpha_file, 4608},
        {"butns.ndf", write_server_buttons_file, 4352},
        {"status.ndf", write_server_status_file, 1},
    };
    model::detail::writable_frame().outputs[255] = 9;
    model::detail::writable_frame().inhibits[255][255] = 1;
    model::detail::writable_frame().output_button_templates[255] = 7;
    model::detail::writable_link().connected = 1;
    for (const Case& c : cases) {
        for (std::size_t left : {std::size_t{0}, c.size / 2, c.size + 1, 2 * c.size + 100}) {
            SCOPED_TRACE(std::string(c.name) + " left at " + std::to_string(left) + " bytes");
            std::filesystem::remove(scratch.path() / c.name);
            ASSERT_EQ(c.write(), 1);
            const Bytes expected = file(c.name);
            ASSERT_EQ(expected.size(), c.size);
            Bytes wrong(left, 0xEE);
            put(c.name, wrong);

            const std::string path = (scratch.path() / c.name).string();
            int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(held, 0);
            if (c.write == write_server_xpoint_file) server_id_num = expected[0];
            EXPECT_EQ(c.write(), 1);
            EXPECT_EQ(file(c.name), expected);

            Bytes seen(c.size + 1);
            ssize_t n = ::pread(held, seen.data(), seen.size(), 0);
            ::close(held);
            ASSERT_EQ(n, static_cast<ssize_t>(c.size)) << "the open file itself was rewritten";
            seen.resize(c.size);
            EXPECT_EQ(seen, expected);
        }
    }
}

TEST_F(ServerFilesTest, StatusFileFollowsTheLinkButNotDuringRetrieval) {
    struct Case {
        const char* name;
        std::int16_t connected;
        std::int16_t screen;
        int result;
        Bytes content;  // empty: no file
    };
    const Case cases[] = {
        {"link up", 1, screens::main_menu, 1, {1}},
        {"link down", 0, screens::crosspoint_map, 1, {0}},
        {"retrieving", 1, screens::retrieving, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(scratch.path() / "status.ndf");
        model::detail::writable_link().connected = c.connected;
        model::session().screen_active = c.screen;
        EXPECT_EQ(write_server_status_file(), c.result);
        EXPECT_EQ(file("status.ndf"), c.content);
    }
}

TEST_F(ServerFilesTest, WorkstationRequestBecomesATake) {
    struct Case {
        const char* name;
        Bytes request;
        bool inhibited;  // inhibits[output][input] of the request
        Bytes frame;     // what reaches the controller
        bool file_stays;
    };
    const Case cases[] = {
        {"input 3 to output 7", {3, 7}, false, {0xFE, 0x00, 0x07, 0x03, 0x00, 0x03, 0xFF}, false},
        {"highest indexes", {255, 255}, false, {0xFE, 0x0F, 0x0F, 0x7F, 0x01, 0x7F, 0xFF}, false},
        {"bytes after the second ignored", {3, 7, 9, 9}, false, {0xFE, 0x00, 0x07, 0x03, 0x00, 0x03, 0xFF}, false},
        {"inhibited crosspoint", {3, 7}, true, {}, false},
        {"one byte only", {3}, false, {}, true},
        {"empty", {}, false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        reset_system_tables();
        model::settings().run_server = 1;
        model::detail::writable_link().connected = 1;  // the link is up: a workstation's take goes out
        if (c.inhibited) model::detail::writable_frame().inhibits[c.request[1]][c.request[0]] = 1;
        put("xpt00001.wcf", c.request);

        read_workstation_files();

        EXPECT_EQ(sent, c.frame);
        EXPECT_EQ(std::filesystem::exists(scratch.path() / "xpt00001.wcf"), c.file_stays);
        EXPECT_TRUE(directory().size() <= 1) << "no other file appears";
        std::filesystem::remove(scratch.path() / "xpt00001.wcf");
    }
}

TEST_F(ServerFilesTest, ShortRequestIsTakenOnceItIsComplete) {
    model::detail::writable_link().connected = 1;  // the link is up: a workstation's take goes out
    put("xpt00001.wcf", {3});
    read_workstation_files();
    EXPECT_TRUE(sent.empty());
    put("xpt00001.wcf", {3, 7});
    read_workstation_files();
    EXPECT_EQ(sent, (Bytes{0xFE, 0x00, 0x07, 0x03, 0x00, 0x03, 0xFF}));
    EXPECT_TRUE(directory().empty());
}

TEST_F(ServerFilesTest, ServerOffTouchesNoFile) {
    model::settings().run_server = 0;
    put("xptmap.ndf", {42, 42});
    put("xpt00001.wcf", {3, 7});

    EXPECT_EQ(write_server_xpoint_file(), 0);
    EXPECT_EQ(write_server_inhibit_file(), 0);
    EXPECT_EQ(write_server_alpha_file(), 0);
    EXPECT_EQ(write_server_buttons_file(), 0);
    EXPECT_EQ(write_server_status_file(), 0);
    EXPECT_EQ(write_server_take(0), 0);
    read_workstation_files();
    delete_server_files();

    EXPECT_EQ(directory(), (std::set<std::string>{"xptmap.ndf", "xpt00001.wcf"}));
    EXPECT_EQ(file("xptmap.ndf"), (Bytes{42, 42}));
    EXPECT_EQ(file("xpt00001.wcf"), (Bytes{3, 7}));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(server_id_num, 0);
}

// The cases show the order of deletion: the crosspoint map first, the labels second, the status
// file last. With the labels missing, the map is already gone and the other three stay.
TEST_F(ServerFilesTest, DeletionStopsAtTheFirstMissingFile) {
    struct Case {
        const char* name;
        const char* missing;
        std::set<std::string> left;
    };
    const Case cases[] = {
        {"all present", nullptr, {}},
        {"label file missing", "alpha.ndf", {"inhbt.ndf", "butns.ndf", "status.ndf"}},
        {"crosspoint file missing", "xptmap.ndf", {"alpha.ndf", "inhbt.ndf", "butns.ndf", "status.ndf"}},
        {"status file missing", "status.ndf", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"xptmap.ndf", "alpha.ndf", "inhbt.ndf", "butns.ndf", "status.ndf"})
            if (!c.missing || std::strcmp(name, c.missing) != 0) put(name, {0});

        delete_server_files();

        EXPECT_EQ(directory(), c.left);
        // Clears what this case left, as the next one compares the whole directory.
        for (const std::string& name : c.left) std::filesystem::remove(scratch.path() / name);
    }
}

TEST_F(ServerFilesTest, NamesMatchWhateverTheirCase) {
    put("XPTMAP.NDF", Bytes(257, 0));
    put("Status.Ndf", {7});
    model::detail::writable_frame().outputs[9] = 5;

    EXPECT_EQ(write_server_take(9), 1);
    EXPECT_EQ(write_server_status_file(), 1);
    EXPECT_EQ(directory(), (std::set<std::string>{"XPTMAP.NDF", "Status.Ndf"}));
    EXPECT_EQ(file("XPTMAP.NDF")[10], 5);
    EXPECT_EQ(file("Status.Ndf"), Bytes{0});

    model::detail::writable_link().connected = 1;  // the link is up: a workstation's take goes out
    put("XPT00001.WCF", {3, 7});
    read_workstation_files();
    EXPECT_EQ(sent, (Bytes{0xFE, 0x00, 0x07, 0x03, 0x00, 0x03, 0xFF}));
    EXPECT_EQ(directory().count("XPT00001.WCF"), 0u);
}

// A workstation with write access to the directory plants links where the
// server files belong, before the start or while the program runs: each
// link is replaced by a file of the program's own, its target untouched.
TEST_F(ServerFilesTest, LinksWhereServerFilesBelongAreReplacedAndTheirTargetsKept) {
    const std::filesystem::path outside = scratch.path() / "outside";
    std::filesystem::create_directory(outside);
    // Longer than the largest server file, so a target that was cut to size or overwritten would
    // differ.
    const Bytes precious(135091, 0x5A);
    struct Case {
        // The last entry goes through the single-output update, which writes only to an existing
        // map. A link counts as one here: the update succeeds and leaves a full file of 257 bytes.
        const char* name;
        std::function<int()> write;
        std::uintmax_t size;
    } cases[] = {
        {"xptmap.ndf", write_server_xpoint_file, 257},
        {"inhbt.ndf", write_server_inhibit_file, 65536},
        {"alpha.ndf", write_server_alpha_file, 4608},
        {"butns.ndf", write_server_buttons_file, 4352},
        {"status.ndf", write_server_status_file, 1},
        {"xptmap.ndf", [] { return write_server_take(9); }, 257},  // the single-output update
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file_bytes(outside / c.name, precious);
        std::filesystem::remove(scratch.path() / c.name);
        std::filesystem::create_symlink(outside / c.name, scratch.path() / c.name);
        EXPECT_EQ(c.write(), 1);
        // Checked before the size, because file_size follows a link and would measure its target.
        EXPECT_FALSE(std::filesystem::is_symlink(scratch.path() / c.name));
        EXPECT_EQ(std::filesystem::file_size(scratch.path() / c.name), c.size);
        EXPECT_EQ(read_file_bytes(outside / c.name), precious);
    }
    // A hard link is another name of a file elsewhere: replaced the same way.
    write_file_bytes(outside / "hard", precious);
    std::filesystem::remove(scratch.path() / "xptmap.ndf");
    std::filesystem::create_hard_link(outside / "hard", scratch.path() / "xptmap.ndf");
    // No link type gives a hard link away, as the name looks like an ordinary file; the target's
    // unchanged bytes show that the name was given a new file.
    EXPECT_EQ(write_server_take(9), 1);
    EXPECT_EQ(read_file_bytes(outside / "hard"), precious);
    EXPECT_EQ(std::filesystem::file_size(scratch.path() / "xptmap.ndf"), 257u);
}

// A FIFO where a server file belongs is not written (the write would hang
// or feed whoever reads it); a FIFO as the request is not read.
TEST_F(ServerFilesTest, FifosAreNeitherWrittenNorRead) {
    // A plain open of a FIFO waits for the other end, and nobody holds one here, so a blocking
    // open would hang the test.
    ASSERT_EQ(::mkfifo((scratch.path() / "status.ndf").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((scratch.path() / "xpt00001.wcf").c_str(), 0600), 0);
    EXPECT_EQ(write_server_status_file(), 0);
    read_workstation_files();
    EXPECT_TRUE(sent.empty());
    // Unlike a link, the FIFO is left in place and not replaced by a file.
    EXPECT_TRUE(std::filesystem::is_fifo(scratch.path() / "status.ndf"));
}

// How often the request file is opened, seen through the directory's
// inotify events: stat and existence tests open nothing.
class RequestOpens {
public:
    // Counting starts with the watch, so opens made before construction, such as the one that
    // writes the request, are left out. The descriptor does not block, which lets count() stop
    // when no event is waiting.
    explicit RequestOpens(const std::filesystem::path& directory)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, directory.c_str(), IN_OPEN);
    }
    ~RequestOpens() { ::close(fd_); }
    // Takes the waiting events off the queue and adds them to a running total. The result covers
    // everything since construction, not since the last call.
    int count() {
        // The events are read in place as structures, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[65536];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                // The name is padded with zeros, and the string ends at the first of them. Opens
                // of other files in the directory are passed over.
                if (event->len && std::string(event->name) == "xpt00001.wcf") ++count_;
                // Events vary in length: the name's padded length follows the fixed part.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    int fd_;
    int count_ = 0;
};

// A request that stays one byte long is tried again on the next second or
// when it changes, not on every wake-up of the loops: another workstation
// writing in the directory wakes them hundreds of times a second.
TEST_F(ServerFilesTest, AShortRequestIsTriedAgainOnTheNextSecondNotOnEveryPass) {
    model::detail::writable_link().connected = 1;  // the link is up: a workstation's take goes out
    put("xpt00001.wcf", {3});
    RequestOpens opens(scratch.path());
    read_workstation_files();
    const int one_call = opens.count();
    EXPECT_GE(one_call, 1);
    for (int pass = 0; pass < 50; ++pass) read_workstation_files();
    EXPECT_EQ(opens.count(), one_call) << "no open until the second changes";
    term.advance(1000);
    read_workstation_files();
    EXPECT_EQ(opens.count(), 2 * one_call) << "tried again on the next second";
    put("xpt00001.wcf", {3, 7});
    read_workstation_files();
    EXPECT_EQ(sent, (Bytes{0xFE, 0x00, 0x07, 0x03, 0x00, 0x03, 0xFF})) << "a changed request at once";
}
