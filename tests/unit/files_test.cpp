#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "support/test_support.h"

TEST(Files, ExistingFileFoundWhateverItsCaseNewOneCreatedAsNamed) {
    ScratchDirectory dir;
    write_file_bytes("Salvo.Dat", {1, 2});
    EXPECT_EQ(platform::resolve_name("SALVO.DAT"), "Salvo.Dat");
    EXPECT_TRUE(platform::file_exists("salvo.dat"));
    EXPECT_EQ(platform::resolve_name("NEW.INF"), "NEW.INF");
    std::FILE* f = platform::open_file("NEW.INF", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(std::filesystem::exists("NEW.INF"));
    EXPECT_TRUE(platform::remove_file("salvo.DAT"));
    EXPECT_FALSE(std::filesystem::exists("Salvo.Dat"));
}

TEST(Files, AtomicSaveReplacesTheWholeFile) {
    ScratchDirectory dir;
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
    platform::set_data_directories({(dir.path() / "shipped").string()});
    EXPECT_EQ(platform::find_data_file("edbut.hlp"), (dir.path() / "shipped/edbut.hlp").string());
    write_file_bytes("EDBUT.HLP", {'c'});
    EXPECT_EQ(platform::find_data_file("edbut.hlp"), "EDBUT.HLP");
    EXPECT_EQ(platform::find_data_file("missing.hlp"), std::nullopt);
}

TEST(Files, AtomicSaveKeepsPermissionsAndFollowsALink) {
    ScratchDirectory dir;
    write_file_bytes("real.inf", {'o', 'l', 'd'});
    std::filesystem::permissions("real.inf", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_symlink("real.inf", "SYSCLOSE.INF");
    ASSERT_TRUE(platform::save_file_atomically("SYSCLOSE.INF", "new", 3));
    EXPECT_TRUE(std::filesystem::is_symlink("SYSCLOSE.INF")) << "the link stays a link";
    EXPECT_EQ(read_file_bytes("real.inf"), (std::vector<unsigned char>{'n', 'e', 'w'}));
    EXPECT_EQ(std::filesystem::status("real.inf").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(Files, AFileThatAppearsLaterIsFoundWhateverItsCase) {
    ScratchDirectory dir;
    EXPECT_FALSE(platform::file_exists("xpt00001.wcf"));
    write_file_bytes("XPT00001.WCF", {3, 7});  // another workstation drops its request
    EXPECT_TRUE(platform::file_exists("xpt00001.wcf"));
    std::filesystem::remove("XPT00001.WCF");
    EXPECT_FALSE(platform::file_exists("xpt00001.wcf"));
}

TEST(Files, RenameFindsTheFileWhateverItsCaseAndReplacesTheTargetWhateverItsCase) {
    ScratchDirectory dir;
    write_file_bytes("Salvo.001", {1});
    write_file_bytes("salvo.dat", {2, 2});
    ASSERT_TRUE(platform::rename_file("SALVO.001", "SALVO.DAT"));
    EXPECT_EQ(read_file_bytes("salvo.dat"), (std::vector<unsigned char>{1}));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(".")) ++entries;
    EXPECT_EQ(entries, 1) << "one file: the old salvo.dat replaced, no SALVO.DAT beside it";
    ASSERT_TRUE(platform::rename_file("salvo.dat", "salvo.old"));
    EXPECT_TRUE(std::filesystem::exists("salvo.old"));
    EXPECT_FALSE(platform::rename_file("missing", "other"));
}
