// Alpha files from the editor: F5 saves and F6 loads the labels, links and
// notes of the side that is up, through the file-name box.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "alphas/alpha_csv.h"
#include "alphas/alpha_editor.h"
#include "alphas/alpha_files.h"
#include "alphas/alphas_internal.h"
#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "support/test_support.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;
namespace key = platform::key;

namespace {

void set_label(Label& label, const std::string& text) {
    std::memset(label, 0, sizeof label);
    std::memcpy(label, text.data(), std::min<std::size_t>(text.size(), kLabelChars));
}

// A side's tables of the frame, to write a scene into (inout 0: inputs).
AlphaTables writable_alpha_tables(int inout) {
    model::Frame& f = model::detail::writable_frame();
    if (inout == 0) return {f.input_alphas, f.input_links, f.input_chan_notes};
    return {f.output_alphas, f.output_links, f.output_chan_notes};
}

// Distinct labels, links and notes on one side.
void fill_side(int inout, const char* prefix) {
    AlphaTables t = writable_alpha_tables(inout);
    char text[32];
    for (int k = 0; k < kChannels; ++k) {
        std::snprintf(text, sizeof text, "%s%03d     ", prefix, k);  // labels hold 8 characters
        set_label(t.labels[k], text);
        std::snprintf(t.notes[k], sizeof(Note), "note %d of %s", k, prefix);
    }
    for (int k = 0; k < kLinkPairs; ++k) t.links[k] = k % 3 == 0 ? 1 : 0;
}

std::vector<std::uint8_t> image_of(int inout) { return alpha_file_image(alpha_tables_of(inout)); }

class AlphaFiles : public TerminalTest {
protected:
    AlphaFiles() { fill_side(0, "IN"); }
    void run_editor(int inout) {
        platform::reset_input();
        term.run([inout] {
            AlphaTablesView t = alpha_tables_of(inout);
            edit_alphas(t.links, t.labels, inout);
        });
    }
    // F5 or F6, the name, Enter.
    platform::TestBackend& file_key(std::uint8_t f, const std::string& name) {
        return term.key(f).keys(name).key(key::enter);
    }
};

}  // namespace

TEST_F(AlphaFiles, SaveThenLoadGivesTheSideBack) {
    const std::vector<std::uint8_t> saved_image = image_of(0);
    file_key(key::f5, "Side.Alf").then([] {
        EXPECT_EQ(screen_text(60, 13, 12), "Side.Alf    ");
        EXPECT_EQ(fg_at(60, 13), con::YELLOW);
        EXPECT_EQ(bg_at(60, 13), con::BLUE);
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::normal);
        // Changes after the save, then a move away from label 0.
        set_label(model::detail::writable_frame().input_alphas[0], "CHANGED");
        model::detail::writable_frame().input_links[0] = 0;
        std::strcpy(model::detail::writable_frame().input_chan_notes[0], "changed");
    });
    term.key(key::down).key(key::down);
    file_key(key::f6, "SIDE.ALF").then([] {
        EXPECT_EQ(std::string(model::frame().input_alphas[0]), "IN000   ");
        EXPECT_EQ(model::frame().input_links[0], 1);
        EXPECT_STREQ(model::frame().input_chan_notes[0], "note 0 of IN");
        // The page from label 0 with label 0 selected, its note in the panel.
        EXPECT_EQ(screen_text(10, 5, 5), "IN000");
        EXPECT_EQ(bg_at(10, 5), con::LIGHTGRAY);
        EXPECT_EQ(con::where_x(), 10);
        EXPECT_EQ(con::where_y(), 5);
        EXPECT_EQ(screen_text(49, 7, 12), "note 0 of IN");
        EXPECT_EQ(screen_text(60, 13, 12), "SIDE.ALF    ");
    });
    run_editor(0);
    ASSERT_EQ(read_file_bytes("Side.Alf").size(), kAlphaFileBytes);
    EXPECT_EQ(read_file_bytes("Side.Alf"), saved_image);
    EXPECT_EQ(image_of(0), saved_image);
}

TEST_F(AlphaFiles, AFileSavedFromTheInputsLoadsIntoTheOutputs) {
    file_key(key::f5, "IN.ALF");
    run_editor(0);
    fill_side(1, "OUT");
    file_key(key::f6, "IN.ALF");
    run_editor(1);
    EXPECT_EQ(image_of(1), image_of(0));
    EXPECT_EQ(std::string(model::frame().output_alphas[255]), "IN255   ");
}

TEST_F(AlphaFiles, FilesThatAreNotAnAlphaFileChangeNothing) {
    write_file_bytes("short.alf", std::vector<unsigned char>(kAlphaFileBytes - 1, 'x'));
    std::filesystem::create_directory("adir");
    const std::vector<std::uint8_t> before = image_of(0);
    for (const char* name : {"short.alf", "missing", "adir", ""}) {
        SCOPED_TRACE(name);
        term.key(key::down);
        file_key(key::f6, name).then([] {
            EXPECT_EQ(screen_text(57, 17, 10), "FILE ERROR");
            EXPECT_EQ(screen_text(45, 18, 30), " Unable To Open Specified File");
        });
        term.key(key::esc).then([] {
            EXPECT_EQ(con::where_y(), 6) << "the selection stays";
            EXPECT_EQ(screen_text(60, 13, 12), std::string(12, ' '));
        });
        run_editor(0);
        EXPECT_EQ(image_of(0), before);
    }
}

TEST_F(AlphaFiles, ALongerFileLoadsItsFirstPart) {
    std::vector<std::uint8_t> bytes = image_of(0);
    fill_side(0, "NEW");
    bytes.resize(kAlphaFileBytes + 100, 0xEE);
    bytes[kAlphaFileBytes - 1] = 'z';  // the last note's last byte, not a NUL
    write_file_bytes("long.alf", bytes);
    file_key(key::f6, "long.alf");
    run_editor(0);
    EXPECT_EQ(std::string(model::frame().input_alphas[7]), "IN007   ");
    EXPECT_EQ(model::frame().input_chan_notes[255][kNoteChars], '\0') << "every note ends within its field";
}

TEST_F(AlphaFiles, AFailedSaveKeepsTheOldFileAndTheFieldAsItWas) {
    file_key(key::f5, "keep.alf");
    run_editor(0);
    const std::vector<std::uint8_t> old_file = read_file_bytes("keep.alf");
    fill_side(0, "NEW");

    // Writes beyond a few bytes fail, whoever runs the test.
    struct rlimit limit, saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    limit.rlim_cur = 1000;
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    term.then([&] {
        show_alpha_file_name("before.alf");
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    file_key(key::f5, "keep.alf").then([&] {
        EXPECT_EQ(screen_text(57, 17, 10), "FILE ERROR");
        ::setrlimit(RLIMIT_FSIZE, &saved);
    });
    term.key(key::esc).then([] { EXPECT_EQ(screen_text(60, 13, 12), "before.alf  "); });
    run_editor(0);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(read_file_bytes("keep.alf"), old_file);
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().rfind(".tmrterm-save", 0), std::string::npos) << "no temporary left";
}

TEST_F(AlphaFiles, NamesInThePrompt) {
    file_key(key::f5, "ABCDEFGHIJKLM");  // a 13th character is ignored
    term.then([] { EXPECT_EQ(screen_text(60, 13, 12), "ABCDEFGHIJKL"); });
    file_key(key::f5, "b");  // a shorter name leaves nothing of the longer one
    term.then([] { EXPECT_EQ(screen_text(60, 13, 12), "b           "); });
    file_key(key::f5, "x y/z");  // blank and slash are not typed
    run_editor(0);
    EXPECT_TRUE(std::filesystem::exists("ABCDEFGHIJKL"));
    EXPECT_TRUE(std::filesystem::exists("b"));
    EXPECT_TRUE(std::filesystem::exists("xyz"));
}

TEST_F(AlphaFiles, EscInThePromptChangesNothing) {
    term.key(key::down).key(key::f6).keys("IN").key(key::esc).then([] {
        EXPECT_EQ(con::where_y(), 6);
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::normal);
        EXPECT_EQ(screen_text(44, 17, 36), std::string(36, '\xB0')) << "the area under the box is back";
    });
    run_editor(0);
}

// The reader straight: what any bytes may do to the tables.
TEST(AlphaFileImage, LabelsAreEightBytesAndNotesEndInTheirField) {
    reset_system_tables();
    std::memcpy(model::detail::writable_frame().input_alphas[0], "AB\0CDEFG", 9);  // an early NUL, as a received label may have
    std::vector<std::uint8_t> image = image_of(0);
    ASSERT_EQ(image.size(), kAlphaFileBytes);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 8), "AB      ");
    std::memset(image.data() + kAlphaFileLabelBytes + kAlphaFileLinkBytes, 'n', sizeof(Note));
    image[kAlphaFileLabelBytes + 3] = 7;
    ASSERT_TRUE(read_alpha_file_image(image, writable_alpha_tables(1)));
    EXPECT_EQ(std::string(model::frame().output_alphas[0]), "AB      ");
    EXPECT_EQ(model::frame().output_links[3], 7) << "link bytes are kept as stored";
    EXPECT_EQ(std::string(model::frame().output_chan_notes[0]), std::string(kNoteChars, 'n'));
    image.pop_back();
    EXPECT_FALSE(read_alpha_file_image(image, writable_alpha_tables(0)));
}

// What an import writes is what the editor then shows, note and link included.
TEST_F(AlphaFiles, AnImportedFileLoadsAsTheCsvSaid) {
    const std::string csv = "channel,label,linked,note\r\n3,\"CAM,3\",1,\"Lens \"\"wide\"\"\nrow two\"\r\n4,CAM 4,1,\r\n";
    write_file_bytes("cams.csv", std::vector<unsigned char>(csv.begin(), csv.end()));
    std::FILE* out = std::tmpfile();
    ASSERT_EQ(import_alpha_csv("cams.csv", "CAMS.ALF", out, out), 0);
    std::fclose(out);
    file_key(key::f6, "cams.alf").key(key::down).then([] {
        EXPECT_EQ(screen_text(10, 6, 8), "CAM,3   ");
        EXPECT_EQ(screen_text(26, 6, 2), "04");
        EXPECT_EQ(screen_text(32, 6, 8), "CAM 4   ");
        EXPECT_EQ(screen_text(20, 6, 4), "<-->");
        EXPECT_EQ(screen_text(10, 7, 8), "INPUT  5") << "a new file starts from the default labels";
        EXPECT_EQ(screen_text(49, 7, 12), "Lens \"wide\"\x0A");
        EXPECT_EQ(screen_text(61, 7, 7), "row two");
    });
    run_editor(0);
}
