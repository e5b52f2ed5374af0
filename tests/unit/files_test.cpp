/*
 * Exercises the platform file functions on real files: name lookup that ignores case, saves that
 * replace a whole file, opens and reads that turn away unsuitable file types, and a watch on the
 * current directory. Each test first creates a ScratchDirectory, because the relative names used
 * afterwards are resolved inside it. Most then set up files, make a call and check what is left on
 * disk; several count the directory entries to catch stray temporary files or a duplicate in
 * another case. The last test plays the part of the wait loop and calls the watch's callback
 * itself.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/test_backend.h"
#include "support/test_support.h"

TEST(Files, ExistingFileFoundWhateverItsCaseNewOneCreatedAsNamed) {
    ScratchDirectory dir;
    write_file_bytes("Salvo.Dat", {1, 2});
    // The lookup returns the spelling found on disk; a name that matches nothing, like NEW.INF
    // below, comes back as it was given.
    EXPECT_EQ(platform::resolve_name("SALVO.DAT"), "Salvo.Dat");
    EXPECT_TRUE(platform::file_exists("salvo.dat"));
    EXPECT_EQ(platform::resolve_name("NEW.INF"), "NEW.INF");
    std::FILE* f = platform::open_for_append("NEW.INF");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(std::filesystem::exists("NEW.INF"));
    EXPECT_TRUE(platform::remove_file("salvo.DAT"));
    EXPECT_FALSE(std::filesystem::exists("Salvo.Dat"));
}

TEST(Files, AtomicSaveReplacesTheWholeFile) {
    ScratchDirectory dir;
    // The old content is far longer than the new, so writing over it without replacing it would
    // leave 997 old bytes behind.
    write_file_bytes("state.bin", std::vector<unsigned char>(1000, 'a'));
    const char text[] = "new";
    ASSERT_TRUE(platform::save_file_atomically("STATE.BIN", text, 3));
    EXPECT_EQ(read_file_bytes("state.bin"), (std::vector<unsigned char>{'n', 'e', 'w'}));
    EXPECT_FALSE(std::filesystem::exists("STATE.BIN"));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(".")) ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file left";
}

TEST(Files, SaveIntoAMissingDirectoryFails) {
    ScratchDirectory dir;
    EXPECT_FALSE(platform::save_file_atomically("nodir/state.bin", "x", 1));
}

TEST(Files, DataFilesFromTheCurrentDirectoryFirst) {
    ScratchDirectory dir;
    std::filesystem::create_directory("shipped");
    write_file_bytes("shipped/edbut.hlp", {'s'});
    // The shipped directory is given as a full path, and so is the result found there. A match in
    // the current directory comes back as the bare name on disk.
    platform::set_data_directories({(dir.path() / "shipped").string()});
    EXPECT_EQ(platform::find_data_file("edbut.hlp"), (dir.path() / "shipped/edbut.hlp").string());
    // The same request now has two candidates, and the one in the current directory wins even
    // though its case differs.
    write_file_bytes("EDBUT.HLP", {'c'});
    EXPECT_EQ(platform::find_data_file("edbut.hlp"), "EDBUT.HLP");
    EXPECT_EQ(platform::find_data_file("missing.hlp"), std::nullopt);
}

TEST(Files, AtomicSaveKeepsPermissions) {
    ScratchDirectory dir;
    write_file_bytes("real.inf", {'o', 'l', 'd'});
    // Owner-only access is set explicitly, since a replacement created with ordinary default
    // permissions would usually be readable by others too.
    std::filesystem::permissions("real.inf", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(platform::save_file_atomically("REAL.INF", "new", 3));
    EXPECT_EQ(read_file_bytes("real.inf"), (std::vector<unsigned char>{'n', 'e', 'w'}));
    EXPECT_EQ(std::filesystem::status("real.inf").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A workstation sharing the directory may plant a link under any name the
// program writes: the save replaces the link, never the file it names.
TEST(Files, AtomicSaveReplacesALinkAndLeavesItsTargetAlone) {
    ScratchDirectory dir;
    std::filesystem::create_directory("elsewhere");
    write_file_bytes("elsewhere/precious", {'o', 'l', 'd'});
    std::filesystem::create_symlink("elsewhere/precious", "SYSCLOSE.INF");
    // A dangling link is the second case: a save that followed it would create the missing target,
    // which the last check rules out.
    std::filesystem::create_symlink("elsewhere/nothing-yet", "dangling.inf");
    ASSERT_TRUE(platform::save_file_atomically("SYSCLOSE.INF", "new", 3));
    ASSERT_TRUE(platform::save_file_atomically("dangling.inf", "new", 3));
    EXPECT_FALSE(std::filesystem::is_symlink("SYSCLOSE.INF"));
    EXPECT_EQ(read_file_bytes("SYSCLOSE.INF"), (std::vector<unsigned char>{'n', 'e', 'w'}));
    EXPECT_EQ(read_file_bytes("elsewhere/precious"), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists("elsewhere/nothing-yet"));
}

TEST(Files, AtomicSaveRefusesADirectoryAFifoOrADevice) {
    ScratchDirectory dir;
    std::filesystem::create_directory("adir");
    // The FIFO has no reader, so a save that simply opened it for writing would hang the test
    // instead of failing.
    ASSERT_EQ(::mkfifo("afifo", 0600), 0);
    EXPECT_FALSE(platform::save_file_atomically("adir", "x", 1));
    EXPECT_FALSE(platform::save_file_atomically("afifo", "x", 1));
    EXPECT_TRUE(std::filesystem::is_fifo("afifo"));
    EXPECT_FALSE(platform::save_file_atomically("/dev/null", "x", 1));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(".")) ++entries;
    // The two entries are adir and afifo; a refused save must not leave its temporary file beside
    // them.
    EXPECT_EQ(entries, 2) << "no temporary file left";
}

// Operator saves never replace anything but a regular file, a link included.
TEST(Files, OperatorSaveRefusesALink) {
    ScratchDirectory dir;
    write_file_bytes("target", {'o', 'l', 'd'});
    std::filesystem::create_symlink("target", "SYSTEM1");
    // The lower-case name still matches the link SYSTEM1, so the refusal comes from what stands
    // there and not from a failed lookup.
    EXPECT_FALSE(platform::save_operator_file("system1", "new", 3));
    EXPECT_TRUE(std::filesystem::is_symlink("SYSTEM1"));
    EXPECT_EQ(read_file_bytes("target"), (std::vector<unsigned char>{'o', 'l', 'd'}));
}

// What stands under a name the program writes in place (server files,
// tally.dat, the log): a link of either kind is reported, never opened.
TEST(Files, InPlaceOpensOnlyARegularFileOfOneName) {
    ScratchDirectory dir;
    std::filesystem::create_directory("elsewhere");
    write_file_bytes("elsewhere/precious", {'o', 'l', 'd'});
    write_file_bytes("plain", {1});
    std::filesystem::create_symlink("elsewhere/precious", "soft");
    // A hard link is itself a regular file, so its type gives nothing away; only the link count of
    // 2 shows that the data has another name.
    std::filesystem::create_hard_link("elsewhere/precious", "hard");
    ASSERT_EQ(::mkfifo("afifo", 0600), 0);
    std::filesystem::create_directory("adir");
    // Pairs each kind of directory entry with the result expected for it. Links are told apart
    // from the other unsuitable types, and a missing name has a result of its own.
    struct Case {
        const char* name;
        platform::InPlace found;
    } cases[] = {
        {"plain", platform::InPlace::opened},   {"soft", platform::InPlace::linked},
        {"hard", platform::InPlace::linked},    {"afifo", platform::InPlace::refused},
        {"adir", platform::InPlace::refused},   {"missing", platform::InPlace::missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::InPlaceFile file = platform::open_in_place(c.name, O_RDWR);
        EXPECT_EQ(file.found, c.found);
        // A descriptor is handed out only with the result opened; in the other cases fd is
        // negative and there is nothing to close.
        EXPECT_EQ(file.fd >= 0, c.found == platform::InPlace::opened);
        // The caller owns the descriptor and has to close it.
        if (file.fd >= 0) ::close(file.fd);
    }
    EXPECT_EQ(platform::open_for_append("soft"), nullptr);
    EXPECT_EQ(platform::open_for_append("afifo"), nullptr);  // no reader: would block without O_NONBLOCK
    EXPECT_EQ(read_file_bytes("elsewhere/precious"), (std::vector<unsigned char>{'o', 'l', 'd'}));
}

// Reads never block and never hold more than their limit, whatever stands
// under the name.
TEST(Files, ReadsAreBoundedAndTakeOnlyRegularFiles) {
    ScratchDirectory dir;
    write_file_bytes("ten", std::vector<unsigned char>(10, 'x'));
    // Unlike the in-place opens, reads follow a symbolic link, provided that it leads to a regular
    // file.
    std::filesystem::create_symlink("ten", "link-to-ten");
    // This link leads to an endless device. Taking the first 10 bytes would succeed, so the
    // expected not_regular shows that the type is checked as well as the size.
    std::filesystem::create_symlink("/dev/zero", "zero");
    ASSERT_EQ(::mkfifo("afifo", 0600), 0);
    // The limit is inclusive: ten bytes fit a limit of 10, while a limit of 9 with refuse gives
    // too_large and no bytes at all. With take_first a longer file is cut, so a limit of 4 yields
    // 4 bytes, and a shorter file is returned whole.
    struct Case {
        const char* name;
        std::size_t limit;
        platform::Beyond beyond;
        platform::ReadFailure failure;
        std::size_t size;
    } cases[] = {
        {"ten", 10, platform::Beyond::refuse, platform::ReadFailure::none, 10},
        {"ten", 9, platform::Beyond::refuse, platform::ReadFailure::too_large, 0},
        {"ten", 4, platform::Beyond::take_first, platform::ReadFailure::none, 4},
        {"ten", 100, platform::Beyond::take_first, platform::ReadFailure::none, 10},
        {"link-to-ten", 10, platform::Beyond::refuse, platform::ReadFailure::none, 10},
        {"zero", 10, platform::Beyond::take_first, platform::ReadFailure::not_regular, 0},
        {"afifo", 10, platform::Beyond::take_first, platform::ReadFailure::not_regular, 0},
        {".", 10, platform::Beyond::take_first, platform::ReadFailure::not_regular, 0},
        {"missing", 10, platform::Beyond::take_first, platform::ReadFailure::missing, 0},
    };
    for (const Case& c : cases) {
        // The limit is part of the trace because the name "ten" occurs in several cases.
        SCOPED_TRACE(testing::Message() << c.name << " limit " << c.limit);
        platform::FileBytes file = platform::read_file(c.name, c.limit, c.beyond);
        EXPECT_EQ(file.failure, c.failure);
        EXPECT_EQ(file.bytes.size(), c.size);
    }
}

TEST(Files, AFileThatAppearsLaterIsFoundWhateverItsCase) {
    ScratchDirectory dir;
    // This first lookup fails on purpose: an answer or directory listing remembered from it would
    // hide the file that arrives next.
    EXPECT_FALSE(platform::file_exists("xpt00001.wcf"));
    write_file_bytes("XPT00001.WCF", {3, 7});  // another workstation drops its request
    EXPECT_TRUE(platform::file_exists("xpt00001.wcf"));
    std::filesystem::remove("XPT00001.WCF");
    // The same holds the other way round: once the file is removed, the earlier hit must not be
    // repeated.
    EXPECT_FALSE(platform::file_exists("xpt00001.wcf"));
}

TEST(Files, RenameFindsTheFileWhateverItsCaseAndReplacesTheTargetWhateverItsCase) {
    ScratchDirectory dir;
    write_file_bytes("Salvo.001", {1});
    write_file_bytes("salvo.dat", {2, 2});
    // Both names are matched without regard to case, so Salvo.001 takes the place of salvo.dat and
    // the target keeps its spelling on disk.
    ASSERT_TRUE(platform::rename_file("SALVO.001", "SALVO.DAT"));
    EXPECT_EQ(read_file_bytes("salvo.dat"), (std::vector<unsigned char>{1}));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(".")) ++entries;
    EXPECT_EQ(entries, 1) << "one file: the old salvo.dat replaced, no SALVO.DAT beside it";
    // Nothing matches this target, so the file gets the name exactly as given.
    ASSERT_TRUE(platform::rename_file("salvo.dat", "salvo.old"));
    EXPECT_TRUE(std::filesystem::exists("salvo.old"));
    EXPECT_FALSE(platform::rename_file("missing", "other"));
}

// A busy shared directory must not wake the loops on every change: changes
// to other files end the watch for a moment, the request file keeps it.
TEST(Files, ChangesToOtherFilesQuietTheDirectoryWatchForAMoment) {
    ScratchDirectory dir;
    platform::TestBackend backend;
    const int slot = platform::kDirectoryWaitSlot;
    // Stands in for the wait loop: revents is what poll would report, POLLIN when changes are
    // waiting and 0 when only the deadline has passed.
    auto serve = [slot](short revents) {
        // The callback is copied out of the slot, so the function object stays alive while it runs
        // even if the slot is given a new one.
        auto on_ready = platform::wait_source(slot).on_ready;  // it may register the slot anew
        ASSERT_TRUE(on_ready);
        on_ready(revents);
    };
    ASSERT_TRUE(platform::watch_current_directory("xpt00001.wcf"));
    const int watch = platform::wait_source(slot).fd;
    ASSERT_GE(watch, 0);

    write_file_bytes("other.tmp", {1});
    serve(POLLIN);
    EXPECT_EQ(platform::wait_source(slot).fd, -1) << "another file's change: the watch rests";
    // While the watch rests, the slot holds no descriptor, only a deadline 100 ms ahead that will
    // bring the watch back.
    EXPECT_EQ(platform::wait_source(slot).deadline_ms, platform::now_ms() + 100);

    write_file_bytes("XPT00001.WCF", {3, 7});  // made while the watch rests
    serve(0);                                  // its deadline
    // The very same descriptor returns after the rest, so the request file created in the meantime
    // can still be noticed through it.
    EXPECT_EQ(platform::wait_source(slot).fd, watch);
    serve(POLLIN);
    EXPECT_EQ(platform::wait_source(slot).fd, watch) << "the request's change keeps the watch";
    // Empties the slot so that no callback from this test is left registered.
    platform::set_wait_source(slot, {});
}
