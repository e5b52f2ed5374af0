// Takes in both directions, the crosspoint map message and the tally log:
// sent bytes through the byte sink, received frames through the receive
// pump as the port driver's ring delivers them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "ui/loop_work.h"
#include "ui/screen_kit.h"
#include "ui/screen_notes.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/test_backend.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"
#include "server/server_files.h"
#include "sim/frames.h"
#include "support/controller_line.h"
#include "support/test_support.h"
#include "ui/screen_kit.h"
#include "xpoint/xpoint.h"

using platform::screen_text;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Map = std::array<std::uint8_t, kChannels>;

// A take as the controller reports it, address bytes as given.
Bytes take_frame(std::uint8_t address_1, std::uint8_t address_2, std::uint8_t in) {
    // One value is sent, so the check byte equals its low seven bits: input 200 is 0x48, 0x01 with
    // check 0x48. The address bytes go in unmasked, which lets a test set bits above bit 3.
    return {0xFE, address_1, address_2, std::uint8_t(in & 0x7F), std::uint8_t(in >> 7), std::uint8_t(in & 0x7F),
            0xFF};
}
// Splits the output index into two nibbles: 18 is 0x01, 0x02. All indices here count from 0, so 18
// is the output labelled 19.
Bytes take_frame(std::uint8_t out, std::uint8_t in) { return take_frame(out >> 4, out & 0x0F, in); }

// A crosspoint map of `pairs` outputs (a whole map has 256).
Bytes map_frame(const Map& map, int pairs = kChannels) {
    // A smaller `pairs` cuts the map short to make a wrong count; a larger one than kChannels
    // would read beyond the array.
    return sim::paired_frame(sim::code::crosspoint_map, Bytes(map.begin(), map.begin() + pairs));
}

// A copy of the whole table, so that one comparison also catches a store to the wrong output.
Map current_outputs() {
    Map map;
    std::memcpy(map.data(), model::frame().outputs, sizeof model::frame().outputs);
    return map;
}

// Copies a fixed kLabelChars + 1 bytes, so the text must be padded with blanks to full width, as
// "MON 12  " is.
void set_label(Label& label, const char* text) { std::memcpy(label, text, kLabelChars + 1); }

std::string file_text(const char* name) {
    std::vector<unsigned char> bytes = read_file_bytes(name);
    return {bytes.begin(), bytes.end()};
}

// The 60 inputs of a page, in columns 14 to 78: nine, four groups of ten, then eleven, with a
// blank between groups. Place 5 is column 19, while place 10 is past the first gap and so in
// column 14 + 10 + 1 = 25.
const std::string kEmptyRow = "--------- ---------- ---------- ---------- ---------- -----------";

// The clock text is fixed, because the tally lines begin with it and are compared whole.
class Takes : public ControllerLine {
protected:
    Takes() { std::strcpy(model::detail::writable_link().prt_str, "Mon Jan 02 03:04:05 1995"); }
};

}  // namespace

TEST_F(Takes, SendTakeSendsOneFrameAndLeavesTheMapToTheController) {
    struct Case {
        const char* name;
        std::int16_t out, in;
        Bytes frame;
    };
    const Case cases[] = {
        {"input 201 onto output 19", 18, 200, {0xFE, 0x01, 0x02, 0x48, 0x01, 0x48, 0xFF}},
        {"first crosspoint", 0, 0, {0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}},
        {"last crosspoint", 255, 255, {0xFE, 0x0F, 0x0F, 0x7F, 0x01, 0x7F, 0xFF}},
    };
    // Not one of the cases sends input 7, so a 7 still in place means that send_take() left the
    // table alone.
    std::memset(model::detail::writable_frame().outputs, 7, sizeof model::detail::writable_frame().outputs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sent bytes pile up in `sent`, so it is emptied before each case.
        sent.clear();
        send_take(c.out, c.in);
        EXPECT_EQ(sent, c.frame);
        EXPECT_EQ(model::frame().outputs[c.out], 7) << "the routing changes only when the controller reports it";
    }
}

TEST_F(Takes, TakeOfAnInhibitedCrosspointIsRefusedSilently) {
    // Inhibits are indexed by output, then input.
    model::detail::writable_frame().inhibits[0][0] = 1;
    const con::Screen before = con::screen();
    send_take(0, 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(con::screen().cells, before.cells);

    send_take(0, 1);
    EXPECT_EQ(sent.size(), 7u) << "only the inhibited crosspoint is refused";
}

TEST_F(Takes, ReportedTakeStoresItsInputForItsOutput) {
    struct Case {
        const char* name;
        Bytes frame;
        int out, in;
    };
    const Case cases[] = {
        {"output 256, input 256", take_frame(0x0F, 0x0F, 255), 255, 255},
        {"address bits above bit 3 ignored", take_frame(0x71, 0x52, 200), 0x12, 200},
        {"input below 128", take_frame(0x00, 0x09, 5), 9, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that the expected map holds a single entry.
        std::memset(model::detail::writable_frame().outputs, 0, sizeof model::detail::writable_frame().outputs);
        receive(c.frame);
        Map expected{};
        expected[c.out] = static_cast<std::uint8_t>(c.in);
        EXPECT_EQ(current_outputs(), expected);
    }
}

TEST_F(Takes, ReportedTakeWithWrongDataCountIsIgnored) {
    struct Case {
        const char* name;
        Bytes frame;  // check bytes correct, so only the count is wrong
    };
    const Case cases[] = {
        {"check byte only", {0xFE, 0x01, 0x02, 0x00, 0xFF}},
        {"two pairs", {0xFE, 0x01, 0x02, 0x05, 0x00, 0x05, 0x00, 0x0A, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 99 is not an input in either frame: a store from the second would leave 5.
        model::detail::writable_frame().outputs[18] = 99;
        receive(c.frame);
        EXPECT_EQ(model::frame().outputs[18], 99);
    }
}

// Output index 20 would be on the page that starts at 16. The first case shows another page; the
// second has the right page selected but a different screen up. The table, the published file and
// the tally must be kept current in both.
TEST_F(Takes, TakeOffTheShownRowsUpdatesTablesFileAndTallyButNotTheScreen) {
    struct Case {
        const char* name;
        std::int16_t screen;
        std::int16_t out_page;
    };
    const Case cases[] = {
        {"output on another output page", screens::crosspoint_map, 0},
        {"map screen not up", screens::main_menu, 16},
    };
    model::settings().run_server = 1;
    model::settings().tally_active = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::session().screen_active = c.screen;
        model::session().out_page = c.out_page;
        model::detail::writable_frame().outputs[20] = 0;
        // The file is first published with the old route 0, so the 5 found later must come from
        // the take. The old tally is removed for the same reason.
        ASSERT_EQ(write_server_xpoint_file(), 1);
        std::filesystem::remove("tally.dat");
        const con::Screen before = con::screen();

        receive(take_frame(20, 5));

        EXPECT_EQ(model::frame().outputs[20], 5);
        // One byte stands ahead of the map in the file, so output index 20 is at 21.
        EXPECT_EQ(read_file_bytes("xptmap.ndf").at(1 + 20), 5) << "the published map";
        EXPECT_NE(file_text("tally.dat").find("[Out 021]\r\n"), std::string::npos);
        EXPECT_EQ(con::screen().cells, before.cells);
    }
}

TEST_F(Takes, RowRedrawShowsTheReportedInputOverItsInhibits) {
    struct Mark {
        int column;
        char ch;
        int fg;
    };
    struct Case {
        const char* name;
        std::int16_t in_page;
        std::uint8_t in;
        std::vector<int> inhibited;  // of output 19
        std::vector<Mark> marks;     // every cell not listed shows "-"
    };
    // The inhibited lists include an input just off the page, 60 in the first case and 239 in the
    // second, which must not be drawn. Where an input is both routed and inhibited, as 5 and 250
    // are, the X wins. The last page starts at 240 and has just 16 inputs, so its remaining cells
    // keep their dash.
    const Case cases[] = {
        {"first input page",
         0,
         5,
         {5, 7, 60},
         {{19, 'X', con::LIGHTGREEN}, {21, 'I', con::LIGHTRED}}},
        {"last input page: nothing beyond input 256",
         240,
         250,
         {239, 250, 255},
         {{25, 'X', con::LIGHTGREEN}, {30, 'I', con::LIGHTRED}}},
        {"routed input on another page", 60, 5, {70}, {{25, 'I', con::LIGHTRED}}},
    };
    model::session().screen_active = screens::crosspoint_map;
    model::session().out_page = 16;
    // The page's first output, 16, is on row 7, which puts output index 19 on row 10.
    const int row = 19 - 16 + 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::session().in_page = c.in_page;
        std::memset(model::detail::writable_frame().inhibits, 0, sizeof model::detail::writable_frame().inhibits);
        for (int i : c.inhibited) model::detail::writable_frame().inhibits[19][i] = 1;
        // Parked away from the row, so that the checks at the end show the redraw putting the
        // cursor back.
        con::go_to(40, 24);

        receive(take_frame(19, c.in));

        std::string expected = kEmptyRow;
        // Columns count from 14, so the mark's place in the string is its column less 14.
        for (const Mark& m : c.marks) expected[m.column - 14] = m.ch;
        EXPECT_EQ(screen_text(14, row, static_cast<int>(expected.size())), expected);
        EXPECT_EQ(platform::fg_at(14, row), con::LIGHTGRAY);
        EXPECT_EQ(platform::bg_at(14, row), con::BLUE);
        for (const Mark& m : c.marks) {
            EXPECT_EQ(platform::fg_at(m.column, row), m.fg) << "column " << m.column;
            EXPECT_EQ(platform::bg_at(m.column, row), con::BLUE) << "column " << m.column;
        }
        EXPECT_EQ(con::where_x(), 40);
        EXPECT_EQ(con::where_y(), 24);
    }
}

TEST_F(Takes, MapLikeTheTablesWritesNoFileAndDrawsNothing) {
    // Publishing is switched on, so the missing file can only mean that the map was found
    // unchanged.
    model::settings().run_server = 1;
    model::session().screen_active = screens::crosspoint_map;
    for (int o = 0; o < kChannels; ++o) model::detail::writable_frame().outputs[o] = static_cast<std::uint8_t>(o * 7);
    const con::Screen before = con::screen();

    receive(map_frame(current_outputs()));

    // The arrival is still recorded, so whoever waits for the map is satisfied even when nothing
    // in it is new.
    EXPECT_EQ(model::link().got_mcu_xmap, 1);
    EXPECT_EQ(model::link().got_sysinfo, 1);
    EXPECT_FALSE(platform::file_exists("xptmap.ndf"));
    EXPECT_EQ(con::screen().cells, before.cells);
}

TEST_F(Takes, ChangedMapIsPublishedAndRedrawn) {
    model::settings().run_server = 1;
    model::session().screen_active = screens::crosspoint_map;
    Map map{};
    map[3] = 2;  // output 4 routed to input 3: row 10, column 16
    // The last output has a route too, so a copy that stops short of 256 entries is noticed.
    map[255] = 200;

    receive(map_frame(map));

    EXPECT_EQ(current_outputs(), map);
    std::vector<unsigned char> published = read_file_bytes("xptmap.ndf");
    // The 256 outputs and the one byte ahead of them.
    ASSERT_EQ(published.size(), 257u);
    EXPECT_TRUE(std::equal(map.begin(), map.end(), published.begin() + 1));
    EXPECT_EQ(screen_text(16, 10, 1), "X");
    EXPECT_EQ(platform::fg_at(16, 10), con::LIGHTGREEN);
}

TEST_F(Takes, MapWithWrongDataCountIsIgnored) {
    Map map{};
    map[0] = 9;
    // One value short of a whole map. Nothing may be stored, not even the entries that did arrive,
    // and the map must not count as received.
    receive(map_frame(map, kChannels - 1));
    EXPECT_EQ(model::frame().outputs[0], 0);
    EXPECT_EQ(model::link().got_mcu_xmap, 0);
    EXPECT_EQ(model::link().got_sysinfo, 0);
}

TEST_F(Takes, TallyAppendsOneLinePerReportedTake) {
    model::settings().tally_active = 1;
    set_label(model::detail::writable_frame().input_alphas[4], "CAMERA 5");
    set_label(model::detail::writable_frame().output_alphas[11], "MON 12  ");
    set_label(model::detail::writable_frame().input_alphas[200], "VTR 201 ");
    set_label(model::detail::writable_frame().output_alphas[18], "TX 19   ");
    // The file has a line in it beforehand, which must survive: takes are appended.
    write_file_bytes("tally.dat", {'o', 'l', 'd', '\r', '\n'});

    receive(take_frame(11, 4));
    receive(take_frame(18, 200));

    // Inputs and outputs are written counting from 1 in three digits, so index 4 reads 005 and
    // index 11 reads 012. Labels keep their trailing blanks, which keeps the columns aligned.
    EXPECT_EQ(file_text("tally.dat"),
              "old\r\n"
              "Mon Jan 02 03:04:05 1995  TAKE - CAMERA 5 [In 005] To MON 12   [Out 012]\r\n"
              "Mon Jan 02 03:04:05 1995  TAKE - VTR 201  [In 201] To TX 19    [Out 019]\r\n");
}

// A workstation sharing the directory plants tally.dat as a link: the take
// is not logged through it, the operator is told, the target is untouched.
TEST_F(Takes, TallyIsNeverWrittenThroughALink) {
    model::settings().tally_active = 1;
    std::filesystem::create_directory("elsewhere");
    write_file_bytes("elsewhere/precious", {'o', 'l', 'd'});
    std::filesystem::create_symlink("elsewhere/precious", "tally.dat");
    receive(take_frame(11, 4));
    // The route is stored even though its log line is not: a tally that fails must not hold back
    // the crosspoint table.
    EXPECT_EQ(model::frame().outputs[11], 4);
    EXPECT_EQ(screen_text(2, 1, 26), "TALLY.DAT Cannot Be Opened");
    EXPECT_EQ(read_file_bytes("elsewhere/precious"), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_TRUE(std::filesystem::is_symlink("tally.dat"));
}

TEST_F(Takes, NoTallyUnlessEnabled) {
    model::settings().tally_active = 0;
    receive(take_frame(11, 4));
    EXPECT_EQ(model::frame().outputs[11], 4);
    EXPECT_FALSE(platform::file_exists("tally.dat"));
}

// The tally error is said inside the receive pump, so it waits for nobody:
// a note until the next key and a line in the log, once for each run of
// takes the file refuses, and the takes after it are handled at once.
TEST_F(Takes, TallyFileThatCannotBeOpenedIsSaidOncePerFailingRunWithoutWaiting) {
    // The lambda below captures nothing, so the list it fills has to be static. A static list
    // outlives the test body, hence the clear before use.
    static std::vector<std::string> logged;
    logged.clear();
    ScriptedLoopWork work;
    work.log = [](std::string_view line) { logged.emplace_back(line); };
    // A directory under the file's name makes opening it for writing fail without depending on
    // permissions.
    std::filesystem::create_directory("tally.dat");
    model::settings().tally_active = 1;
    const con::Screen before = con::screen();

    receive(take_frame(11, 4));
    receive(take_frame(12, 5));
    EXPECT_EQ(model::frame().outputs[11], 4);
    EXPECT_EQ(model::frame().outputs[12], 5) << "the second report is handled without a key";
    EXPECT_EQ(screen_text(2, 1, 26), "TALLY.DAT Cannot Be Opened");
    EXPECT_EQ(platform::fg_at(2, 1), con::YELLOW);
    EXPECT_EQ(platform::bg_at(2, 1), con::RED);
    ASSERT_EQ(logged.size(), 1u) << "once for the run, not once per take";
    EXPECT_NE(logged[0].find("TALLY.DAT"), std::string::npos);

    // Taking the note down must put back the cells it covered, which the comparison with the copy
    // made before the first take shows.
    take_down_notes();  // the next key
    EXPECT_EQ(con::screen().cells, before.cells) << "the note leaves the screen as it was";

    // The file works again, then fails again: a new run is said anew.
    std::filesystem::remove("tally.dat");
    // A successful write ends the failing run, and that also goes to the log as the second line.
    // Without this step the next failure would belong to the old run and be passed over.
    receive(take_frame(13, 6));
    EXPECT_NE(file_text("tally.dat").find("[Out 014]"), std::string::npos);
    std::filesystem::remove("tally.dat");
    std::filesystem::create_directory("tally.dat");
    // Failing after a success starts a new run, so both the note and a third log line appear.
    receive(take_frame(14, 7));
    EXPECT_EQ(screen_text(2, 1, 26), "TALLY.DAT Cannot Be Opened");
    EXPECT_EQ(logged.size(), 3u) << "failing, written again, failing";
}
