/*
 * Checks that the configuration survives leaving the program and starting it again, through one
 * file of fixed layout. Tables are filled through the writable frame, then written by quit() or
 * built in memory by build_configuration_image(), and read back by wake_up() or
 * load_configuration_image(). Both directions work on the same frame, so a round trip has to copy
 * the tables first, reset them, load, and only then compare. The error boxes are checked by steps
 * queued on term before the run that shows them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/exit_state.h"
#include "app/tmrterm.h"
#include "model/frame.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "support/configuration_tables.h"
#include "support/test_support.h"

namespace {

class ExitState : public TerminalTest {};

}  // namespace

TEST_F(ExitState, SaveAtExitThenRecallRestoresEverySavedTable) {
    fill_saved_tables();
    SavedCopy before = copy_tables();
    // Set after the copy was taken; the 9 must be gone once the tables are reset and the file is
    // loaded.
    model::detail::writable_frame().outputs[5] = 9;  // the crosspoint map is not part of the file

    EXPECT_EQ(term.run([] { quit(); }), 0);
    EXPECT_EQ(std::filesystem::file_size("SYSCLOSE.INF"), kConfigurationImageSize);

    // Without this reset the comparison would pass on the values still in memory, even if nothing
    // were loaded.
    reset_system_tables();
    term.run([] { wake_up(); });
    expect_tables_equal(before);
    EXPECT_EQ(model::frame().outputs[5], 0);
}

// Markers sit at the first or last element of the tables, so a section that is too long, too short
// or out of place moves at least one of them off its expected offset.
TEST_F(ExitState, SectionsFollowEachOtherInTheirOrder) {
    set_label(model::detail::writable_frame().input_alphas[0], "CAMERA 1");
    set_label(model::detail::writable_frame().output_alphas[255], "LINE OUT");
    model::detail::writable_frame().input_links[0] = 1;
    model::detail::writable_frame().output_links[127] = 1;
    model::detail::writable_frame().button_tables[0][0] = 0xAB;
    model::detail::writable_frame().button_tables[63][63] = 0xCD;
    model::detail::writable_frame().output_button_templates[255] = 17;
    std::strcpy(model::detail::writable_frame().input_chan_notes[0], "first");
    std::strcpy(model::detail::writable_frame().output_chan_notes[255], "last");
    model::detail::writable_frame().inhibits[255][255] = 1;
    std::vector<std::uint8_t> image = build_configuration_image();
    // Fatal on a mismatch, because the fixed offsets below would otherwise index past the end of
    // the vector.
    ASSERT_EQ(image.size(), kConfigurationImageSize);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 8), "CAMERA 1");
    // Labels take 8 bytes each with no terminator: the 256 inputs fill 0 to 2047, and output 255
    // starts at 2048 + 255 * 8 = 4088.
    EXPECT_EQ(std::string(image.begin() + 4088, image.begin() + 4096), "LINE OUT");
    EXPECT_EQ(image[4096], 1);
    // Two link tables of 128 bytes follow the labels, so the last output link is byte 4351 and the
    // button tables start at 4352.
    EXPECT_EQ(image[4096 + 128 + 127], 1);
    EXPECT_EQ(image[4352], 0xAB);
    // Element [63][63] of a 64 by 64 table is 63 * 64 + 63 = 4095 bytes in.
    EXPECT_EQ(image[4352 + 4095], 0xCD);
    EXPECT_EQ(image[8448 + 255], 17);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[8704])), "first");
    // A note takes 129 bytes, so the 256 input notes fill 33024 bytes before the first output
    // note.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[8704 + 33024 + 255 * 129])), "last");
    EXPECT_EQ(image.back(), 1);
}

TEST_F(ExitState, LabelWithLineFeedOrNulKeepsLaterSectionsInPlace) {
    fill_saved_tables();
    std::memcpy(model::detail::writable_frame().input_alphas[3], "AB\nCDEFG", 8);  // a line feed inside the label
    // Copied by length, since strcpy would stop at the NUL and leave the old characters behind it.
    std::memcpy(model::detail::writable_frame().input_alphas[4], "X\0YZWVUT", 8);  // a NUL early in the label
    SavedCopy before = copy_tables();

    std::vector<std::uint8_t> image = build_configuration_image();
    ASSERT_EQ(image.size(), kConfigurationImageSize);
    // The early NUL is written as blanks so the record stays 8 bytes long.
    EXPECT_EQ(std::string(image.begin() + 32, image.begin() + 40), "X       ");

    reset_system_tables();
    load_configuration_image(image.data(), image.size());
    EXPECT_EQ(std::string(model::frame().input_alphas[3]), "AB\nCDEFG");
    EXPECT_EQ(std::string(model::frame().input_alphas[4]), "X       ");
    // The copy still holds the raw NUL label, which comes back as blanks; nine bytes cover the
    // label and its terminator.
    std::memcpy(before.in[4], "X       ", 9);
    expect_tables_equal(before);
}

// The image is 2048 + 352 + 4 = 2404 bytes, so it ends in the middle of the label of output 44.
// Labels and the other tables treat the missing bytes differently.
TEST_F(ExitState, ShortFileKeepsLabelsAndReadsMissingBytesAs0xFF) {
    // Labels for 300 channels' worth of bytes: all inputs and 44 outputs, then half a label.
    std::vector<std::uint8_t> image(2048 + 44 * 8 + 4, 'A');
    char before[9];
    std::memcpy(before, model::frame().output_alphas[100], sizeof before);
    // A known full-length label: if only the four bytes present were overwritten, it would read
    // "AAAAULT1" instead of "AAAA".
    std::strcpy(model::detail::writable_frame().output_alphas[44], "DEFAULT1");
    load_configuration_image(image.data(), image.size());
    EXPECT_EQ(std::string(model::frame().input_alphas[255]), "AAAAAAAA");
    EXPECT_EQ(std::string(model::frame().output_alphas[43]), "AAAAAAAA");
    EXPECT_EQ(std::string(model::frame().output_alphas[44]), "AAAA") << "a partial record gives a shorter label";
    EXPECT_EQ(std::memcmp(model::frame().output_alphas[100], before, sizeof before), 0) << "labels past the end unchanged";
    EXPECT_EQ(model::frame().input_links[0], 0xFF);
    EXPECT_EQ(model::frame().inhibits[255][255], 0xFF);
    EXPECT_EQ(model::frame().button_tables[10][10], 0xFF);
    // The missing note bytes also read as 0xFF, so the terminator has to be put in place apart
    // from the file's data.
    EXPECT_EQ(model::frame().input_chan_notes[7][kNoteChars], '\0') << "notes stay terminated";
}

TEST_F(ExitState, TemplateNumbersOutsideTheTablesAreClamped) {
    std::vector<std::uint8_t> image = build_configuration_image();
    image[8448 + 0] = 63;
    // There are 64 button tables, so 63 is the highest valid number and 64 the first that would
    // index past them.
    image[8448 + 1] = 64;
    image[8448 + 2] = 0xFF;
    load_configuration_image(image.data(), image.size());
    EXPECT_EQ(model::frame().output_button_templates[0], 63);
    EXPECT_EQ(model::frame().output_button_templates[1], 63);
    EXPECT_EQ(model::frame().output_button_templates[2], 63);
    // A file that ends before the templates reads them as 0xFF: clamped too.
    load_configuration_image(image.data(), 100);
    EXPECT_EQ(model::frame().output_button_templates[200], 63);
}

TEST_F(ExitState, MissingFileShowsReadingErrorAndKeepsDefaults) {
    std::strcpy(model::detail::writable_frame().input_alphas[0], "KEEPME  ");
    // Queued before the run: the check looks at the box while it waits, and the key then dismisses
    // it so that wake_up() can return.
    term.then([] {
            EXPECT_EQ(platform::screen_text(10, 5, 62),
                      "\xB3 ERROR READING EXIT FILE: PREVIOUS CONFIGURATION NOT LOADED \xB3");
            EXPECT_EQ(platform::screen_text(10, 6, 62),
                      "\xB3          \xAE\xAE Hit Any Key To Start With Defaults \xAF\xAF          \xB3");
            // The box spans columns 10 to 71 and rows 4 to 7; these two corners pin its size, as
            // 10 + 62 - 1 = 71.
            EXPECT_EQ(platform::screen_text(10, 4, 1), "\xDA");
            EXPECT_EQ(platform::screen_text(71, 7, 1), "\xD9");
        })
        .key('q');
    EXPECT_EQ(term.run([] { wake_up(); }), -1);
    EXPECT_EQ(std::string(model::frame().input_alphas[0]), "KEEPME  ");
}

TEST_F(ExitState, FailedWriteShowsErrorBoxAndLeavesOldFileIntact) {
    // As long as a real image but with other contents, so even a partial overwrite in place would
    // show.
    std::vector<unsigned char> old_file(kConfigurationImageSize, 'Z');
    write_file_bytes("SYSCLOSE.INF", old_file);
    fill_saved_tables();

    // Records that the step ran and saw the box; checks inside the step alone would pass unnoticed
    // if it were skipped.
    bool box_seen = false;
    term.then([&] {
            box_seen = platform::screen_text(10, 5, 62) ==
                       "\xB3 ERROR WRITING EXIT FILE: CURRENT CONFIGURATION NOT SAVED   \xB3";
            EXPECT_EQ(platform::screen_text(10, 6, 62),
                      "\xB3              \xAE\xAE Hit Any Key To Exit To DOS \xAF\xAF              \xB3");
        })
        .key(' ');
    int status;
    {
        // The limit is below the image size, so the write fails partway. The inner block ends its
        // lifetime before the files are read back.
        FileSizeLimit limit(4096);
        status = term.run([] { quit(); });
    }
    // A failed save does not change the exit status.
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(box_seen);
    EXPECT_EQ(read_file_bytes("SYSCLOSE.INF"), old_file);
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_EQ(entry.path().filename(), "SYSCLOSE.INF") << "no temporary file left behind";
}

TEST_F(ExitState, NoSaveOptionWritesNothing) {
    model::settings().exit_save = 0;
    std::vector<unsigned char> old_file = {1, 2, 3};
    write_file_bytes("SYSCLOSE.INF", old_file);
    EXPECT_EQ(term.run([] { quit(); }), 0);
    EXPECT_EQ(read_file_bytes("SYSCLOSE.INF"), old_file);
}

TEST_F(ExitState, FoundWhateverItsCase) {
    fill_saved_tables();
    SavedCopy before = copy_tables();
    std::vector<std::uint8_t> image = build_configuration_image();
    write_file_bytes("sysclose.inf", image);
    reset_system_tables();
    term.run([] { wake_up(); });
    expect_tables_equal(before);
    EXPECT_EQ(term.run([] { quit(); }), 0);
    EXPECT_TRUE(std::filesystem::exists("sysclose.inf"));
    // Holds only where file names are case-sensitive; elsewhere both names would find the same
    // file.
    EXPECT_FALSE(std::filesystem::exists("SYSCLOSE.INF")) << "the existing file is replaced, not doubled";
}
