/*
 * Drives the salvo editor with scripted keys and mouse presses and checks the result in three
 * places: the screen, the field buffers in user_strings, and the bytes of SALVO.DAT. A test writes
 * its records, queues input on term with then callbacks in between, and starts the list with
 * run_list; the callbacks run inside that call, at their place in the queue. The editor is reached
 * from the list by Enter, which opens the highlighted record, or Ins, which starts a new one.
 * Numbers are stored one below what the screen shows, so a stored output of 17 reads 18.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/frame.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "salvo/salvo.h"
#include "salvo/salvo_data.h"
#include "salvo/salvo_internal.h"
#include "salvo_fixture.h"
#include "ui/screen_kit.h"

using platform::fg_at;
using platform::screen_text;
namespace key = platform::key;

namespace {

using SalvoEditor = SalvoScreen;

// The text a field holds, its empty cells as blanks.
std::string field_text(int field, int width) {
    // Copies exactly width bytes, because an empty cell may hold a NUL and a plain C-string copy
    // would stop there. The width must not exceed the field's buffer.
    std::string text(user_strings[field], static_cast<std::size_t>(width));
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

// Tab moves on one field, so from the label, field 0, the count is the index of the field reached.
// Later calls count from the current field: three tabs from Take, field 3, reach Mom, field 6.
// Passing Number, field 2, also runs its label and key lookup.
void tabs(platform::TestBackend& term, int count) {
    for (int k = 0; k < count; ++k) term.key(key::tab);
}

}  // namespace

TEST_F(SalvoEditor, F10AtOnceOnANewRecordSavesABlankRecordOfSalvo1) {
    write_salvo_file({{0, "NEWS 1  ", 4, 1, 2}, {0, "NEWS 1  ", 4, 3, 4}, {1, "NEWS 2  ", 5, 6, 7}});
    term.key(key::ins).then([] {
        EXPECT_TRUE(editor_up());
        EXPECT_EQ(screen_text(63, 8, 8), "        ") << "the panel's values are blanked";
        EXPECT_EQ(screen_text(61, 12, 3), "   ");
        EXPECT_EQ(con::where_x(), 63);
        EXPECT_EQ(con::where_y(), 8);
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::normal);
    });
    term.key(key::f10).then([this] {
        // Label and key belong to the whole salvo: saving the blank record as salvo 1 blanks them
        // in the two records already there, while their inputs and outputs stay. The new record
        // goes behind the last one of its salvo, ahead of salvo 2.
        EXPECT_EQ(salvo_file(), salvo_bytes({{0, "        ", 0, 1, 2}, {0, "        ", 0, 3, 4}, {0, "        "}, {1, "NEWS 2  ", 5, 6, 7}}));
        EXPECT_FALSE(editor_up()) << "the list's legend is back";
        EXPECT_EQ(screen_text(71, 6, 2), "4]");
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::hidden);
    });
    run_list();
}

// Replacing happens on the first character typed after entering a field; the cursor then stands on
// the second cell, column 64. F10 gives the new label to both records, since they share salvo 1.
TEST_F(SalvoEditor, TheFirstKeyReplacesTheWholeField) {
    write_salvo_file({{0, "NEWS 1  ", 4, 1, 2, 0, 0x01}, {0, "NEWS 1  ", 4, 3, 4, 0, 0x01}});
    term.key(key::enter).keys("A").then([] {
        EXPECT_EQ(field_text(0, 8), "A       ");
        EXPECT_EQ(screen_text(63, 8, 8), "A       ");
        EXPECT_EQ(con::where_x(), 64);
    });
    term.key(key::f10).then([this] {
        EXPECT_EQ(salvo_file(), salvo_bytes({{0, "A       ", 4, 1, 2, 0, 0x01}, {0, "A       ", 4, 3, 4, 0, 0x01}}));
    });
    run_list();
}

TEST_F(SalvoEditor, DigitFieldsAndTheirLimits) {
    struct Case {
        const char* name;
        int field;
        const char* typed;
        const char* shown;  // the field after typing
        int stored;         // what F10 saves in the record, -1 when not looked at
    };
    // A digit is refused when the number it would form is too large, and the earlier digits stay:
    // 129 stops at 12, which is saved as 11. Key accepts 999 on the screen and is limited to 256
    // on saving, stored as 255. A 0 is saved like a 1, as stored 0.
    const Case cases[] = {
        {"Number refuses 129 at the 9", 2, "129", "12 ", 11},
        {"Number takes 128", 2, "128", "128", 127},
        {"Output takes 256", 4, "256", "256", 255},
        {"Output refuses 257 at the 7", 4, "257", "25 ", 24},
        {"a lone 0 is output 1", 4, "0", "0  ", 0},
        {"Key takes any three digits: 999 is pass key 256", 1, "999", "999", 255},
        {"letters are refused in digit fields", 5, "a1b", "1  ", 0},
        {"a fourth digit overwrites the last", 9, "1234", "124", 123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without an old file the new record is the first and sole one, so the offsets below can
        // count from the start of the file.
        std::filesystem::remove("SALVO.DAT");
        term.key(key::ins);
        tabs(term, c.field);
        term.keys(c.typed).then([&c] { EXPECT_EQ(field_text(c.field, 3), c.shown); });
        term.key(key::f10).then([this, &c] {
            const std::vector<unsigned char> file = salvo_file();
            ASSERT_EQ(file.size(), 14u);
            // Maps the field to its byte in the 14-byte record: number at 0, label at 1 to 8, then
            // key, input, output, relay and control. Output comes before Input on the screen but
            // after it in the file.
            const int offset = c.field == 1 ? 9 : c.field == 2 ? 0 : c.field == 4 ? 11 : c.field == 5 ? 10 : 12;
            EXPECT_EQ(file[offset], c.stored);
        });
        run_list();
    }
}

TEST_F(SalvoEditor, ANumberTestsTheDigitsAfterTheCursorToo) {
    write_salvo_file({{99, "X       "}});
    // Number shows 100: a 9 typed first would make it 900, so it is refused.
    term.key(key::enter);
    tabs(term, 2);
    term.keys("9").then([] { EXPECT_EQ(field_text(2, 3), "100"); });
    // The two Dels turn 100 into 00 and then 0, so the 9 overwrites the last digit left and the
    // result is 9, within the limit of 128.
    term.key(key::del).key(key::del).keys("9").then([] { EXPECT_EQ(field_text(2, 3), "9  "); });
    term.key(key::esc);
    run_list();
}

TEST_F(SalvoEditor, ChangingTheNumberMovesTheRecordToItsSalvo) {
    // Shown salvo numbers 3, 3, 5, 5, 7.
    write_salvo_file({{2, "THREE   ", 1, 10, 10}, {2, "THREE   ", 1, 11, 11}, {4, "FIVE    ", 2, 12, 12},
                      {4, "FIVE    ", 2, 13, 13}, {6, "SEVEN   ", 3, 14, 14}});
    term.key(key::down).key(key::enter).keys("MOVED");
    tabs(term, 2);
    // F10 is pressed while the cursor is still on Number. Leaving the field first would look up
    // salvo 5 and bring in its label, and the typed MOVED would not be what is tested.
    term.keys("5").key(key::f10).then([this] {
        // The second record, input 11, leaves salvo 3 and goes behind the last record of salvo 5.
        // That whole salvo takes over its label and its stored key 1 in place of 2; the record
        // left in salvo 3 keeps THREE.
        EXPECT_EQ(salvo_file(), salvo_bytes({{2, "THREE   ", 1, 10, 10}, {4, "MOVED   ", 1, 12, 12}, {4, "MOVED   ", 1, 13, 13},
                                             {4, "MOVED   ", 1, 11, 11}, {6, "SEVEN   ", 3, 14, 14}}));
        EXPECT_EQ(current_salvo, 2) << "the highlight keeps its position";
    });
    run_list();
}

TEST_F(SalvoEditor, LeavingANumberBringsInThatSalvosLabelAndKey) {
    write_salvo_file({{0, "FIRST   ", 9}, {4, "FIVE    ", 20}});
    struct Case {
        const char* name;
        const char* typed;
        const char* label;
        const char* key_shown;
    };
    const Case cases[] = {
        {"a salvo in the file", "5", "FIVE    ", "21 "},
        {"no record has salvo 9", "9", "        ", "   "},
        {"0 reads as salvo 1, as a save would make it", "0", "FIRST   ", "10 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        term.key(key::ins);
        tabs(term, 2);
        term.keys(c.typed).key(key::tab).then([&c] {
            EXPECT_EQ(field_text(0, 8), c.label);
            EXPECT_EQ(screen_text(63, 8, 8), c.label);
            EXPECT_EQ(field_text(1, 3), c.key_shown);
            EXPECT_EQ(screen_text(61, 9, 3), c.key_shown);
            EXPECT_EQ(con::where_x(), 62) << "the cursor is on the Take mark";
        });
        // Esc must leave the file as it was, because the cases share one file written before the
        // loop and count on salvos 1 and 5 being the ones in it.
        term.key(key::esc);
        run_list();
    }
    // Going back up from Number looks up as well.
    term.key(key::ins);
    tabs(term, 2);
    term.keys("5").key(key::up).then([] {
        EXPECT_EQ(field_text(0, 8), "FIVE    ");
        EXPECT_EQ(con::where_x(), 61);
        EXPECT_EQ(con::where_y(), 9);
    });
    term.key(key::esc);
    run_list();
}

TEST_F(SalvoEditor, AMarkSwitchedOnShowsAndSavesTheHighlightedRecordsValues) {
    // The highlighted record routes input 10 to output 18 with relay 3; the new record has none.
    write_salvo_file({{0, "NEWS 1  ", 4, 9, 17, 2, 0x11}});
    term.key(key::ins);
    tabs(term, 3);
    term.keys(" ").then([] {
        EXPECT_EQ(screen_text(62, 11, 1), "\x04");
        EXPECT_EQ(fg_at(62, 11), 9);
        EXPECT_EQ(screen_text(61, 12, 3), "18 ") << "the value of the record the list highlighted";
        EXPECT_EQ(screen_text(69, 12, 3), "10 ");
        // The values are copied into the field buffers as well as drawn. If they were just drawn,
        // F10 would save something other than what the panel shows.
        EXPECT_EQ(field_text(4, 3), "18 ") << "and what the field will save";
        EXPECT_EQ(field_text(5, 3), "10 ");
        EXPECT_EQ(con::where_x(), 62);
    });
    // Mom shows relay 3; On clears Mom and shows it still; On again leaves no relay mode.
    tabs(term, 3);
    term.keys(" ").then([] {
        EXPECT_EQ(screen_text(61, 14, 1), "\x04");
        EXPECT_EQ(screen_text(63, 15, 3), "3  ");
        EXPECT_EQ(field_text(9, 3), "3  ");
    });
    // The relay modes exclude one another, so switching On clears Mom in its buffer too: a mark
    // that is off holds a blank. The relay number survives the change because one mode is still
    // on.
    term.key(key::tab).keys(" ").then([] {
        EXPECT_EQ(screen_text(61, 14, 1), " ");
        EXPECT_EQ(screen_text(67, 14, 1), "\x04");
        EXPECT_EQ(screen_text(63, 15, 3), "3  ");
        EXPECT_EQ(user_strings[6][0], ' ');
    });
    term.keys(" ").then([] {
        EXPECT_EQ(screen_text(67, 14, 1), " ");
        EXPECT_EQ(screen_text(63, 15, 3), "---");
    });
    term.keys("x");  // refused on a mark
    term.key(key::f10).then([this] {
        const std::vector<unsigned char> file = salvo_file();
        ASSERT_EQ(file.size(), 28u);
        const std::vector<unsigned char> added(file.begin() + 14, file.end());
        // The relay number 2 is saved although no relay mode is on; control holds the take bit
        // 0x01 alone. Number was left blank, and a blank one brings in no label, unlike a typed 0,
        // so the new label stays blank.
        EXPECT_EQ(added, salvo_bytes({{0, "        ", 0, 9, 17, 2, 0x01}})) << "the take the panel showed";
    });
    run_list();
}

TEST_F(SalvoEditor, TypedValuesAndBlankedFieldsOfAnOpenedRecord) {
    // Opened: output 5, input 7, relay 2, no take, no relay mode.
    write_salvo_file({{2, "OPENED  ", 1, 6, 4, 1, 0x00}});
    term.key(key::enter);
    tabs(term, 4);
    term.keys("42").key(key::tab).key(key::del).key(key::del).key(key::del).then([] {
        EXPECT_EQ(field_text(5, 3), "   ") << "Input emptied";
    });
    // Back to Take: the typed Output keeps its text, the emptied Input shows the opened record's.
    term.key(key::up).key(key::up).keys(" ").then([] {
        EXPECT_EQ(screen_text(61, 12, 3), "42 ");
        EXPECT_EQ(screen_text(69, 12, 3), "7  ");
    });
    term.key(key::f10).then([this] {
        // The typed 42 is stored as 41 and the emptied Input goes back to the stored 6.
        EXPECT_EQ(salvo_file(), salvo_bytes({{2, "OPENED  ", 1, 6, 41, 1, 0x01}}));
    });
    run_list();
}

// Opening and saving unchanged is enough to rewrite control. 0x12 loses 0x02 and becomes 0x10;
// 0x45 becomes 0x40, so 0x01 is not kept as a take when 0x04 is set beside it.
TEST_F(SalvoEditor, SavingDropsTheSummingBits) {
    write_salvo_file({{3, "SUMS    ", 1, 2, 3, 4, 0x12}, {5, "OFF     ", 1, 2, 3, 4, 0x45}});
    term.key(key::enter).key(key::f10).key(key::down).key(key::enter).key(key::f10).then([this] {
        EXPECT_EQ(salvo_file(), salvo_bytes({{3, "SUMS    ", 1, 2, 3, 4, 0x10}, {5, "OFF     ", 1, 2, 3, 4, 0x40}}));
    });
    run_list();
}

TEST_F(SalvoEditor, SaveNewAddsARecordAndKeepsTheOpenedOne) {
    write_salvo_file({{0, "NEWS 1  ", 4, 1, 2}, {1, "NEWS 2  ", 5, 6, 7}});
    term.key(key::enter);
    tabs(term, 4);
    term.keys("99").key(key::f5).then([this] {
        EXPECT_EQ(salvo_file(), salvo_bytes({{0, "NEWS 1  ", 4, 1, 2}, {0, "NEWS 1  ", 4, 1, 98}, {1, "NEWS 2  ", 5, 6, 7}}));
        EXPECT_FALSE(editor_up());
    });
    // On a new record F5 does nothing and the editor stays.
    term.key(key::ins).key(key::f5).then([] { EXPECT_TRUE(editor_up()); });
    term.click(12, 25).then([] { EXPECT_TRUE(editor_up()) << "nor does the Save/New button"; });
    // 42 bytes are three records of 14: the two written at the start and the one F5 added. The
    // refused F5 and the refused press added none.
    term.key(key::esc).then([this] { EXPECT_EQ(salvo_file().size(), 42u); });
    run_list();
}

// 1000 records of 14 bytes make 14000, and that size must be unchanged at the end. The refusal
// leaves the editor open, so Esc is needed to get back to the list.
TEST_F(SalvoEditor, AFullFileRefusesSaveNew) {
    write_salvo_file(numbered_salvo_records(1000));
    term.key(key::enter).key(key::f5).then([] { EXPECT_TRUE(editor_up()); });
    term.click(12, 24).then([] { EXPECT_TRUE(editor_up()); });
    term.key(key::esc).then([this] { EXPECT_EQ(salvo_file().size(), 14000u); });
    run_list();
}

TEST_F(SalvoEditor, EditingKeys) {
    write_salvo_file({{0, "ABCDEFGH", 4, 255, 255, 0, 0x01}});
    term.key(key::enter).key(key::right).key(key::right).key(key::del).then([] {
        EXPECT_EQ(field_text(0, 8), "ABDEFGH ");
        EXPECT_EQ(screen_text(63, 8, 8), "ABDEFGH ");
        EXPECT_EQ(con::where_x(), 65) << "Del leaves the cursor";
    });
    // Backspace takes out the B before the cursor and steps back, giving ADEFGH with the cursor on
    // D. The x then overwrites D and moves on to column 65. Typing overwrites a single cell here,
    // since the field has already been edited.
    term.key(key::backspace).keys("x").then([] {
        EXPECT_EQ(field_text(0, 8), "AxEFGH  ");
        EXPECT_EQ(con::where_x(), 65);
    });
    term.key(key::left).key(key::left).key(key::left).keys("Z").then([] {
        EXPECT_EQ(field_text(0, 8), "ZxEFGH  ") << "Left stops at the first cell";
    });
    // Output shows 256; Del closes the digits up and the last cell empties.
    tabs(term, 4);
    term.key(key::del).then([] {
        EXPECT_EQ(field_text(4, 3), "56 ");
        EXPECT_EQ(screen_text(61, 12, 3), "56 ");
        EXPECT_EQ(user_strings[4][2], '\0');
    });
    term.key(key::right).key(key::right).key(key::right).then([] { EXPECT_EQ(con::where_x(), 63) << "Right stops at the last cell"; });
    term.key(key::f10).then([this] {
        EXPECT_EQ(salvo_file(), salvo_bytes({{0, "ZxEFGH  ", 4, 255, 55, 0, 0x01}}));
    });
    run_list();
}

TEST_F(SalvoEditor, MousePresses) {
    write_salvo_file({{0, "NEWS 1  ", 4, 1, 2, 0, 0x00}});
    // The press lands on the second cell of Number, yet the 3 replaces the whole field and the
    // cursor ends one past the first cell, column 73. A press therefore enters a field at its
    // start, as Tab does.
    term.key(key::enter).click(74, 9).keys("3").then([] {
        EXPECT_EQ(field_text(2, 3), "3  ");
        EXPECT_EQ(con::where_x(), 74);
    });
    // Leaving Number by a press looks the label up (no salvo 3: nothing changes), then flips Take.
    term.click(62, 11).then([] {
        EXPECT_EQ(screen_text(62, 11, 1), "\x04");
        EXPECT_EQ(screen_text(61, 12, 3), "3  ") << "the record's own output";
    });
    term.click(74, 14).then([] { EXPECT_EQ(screen_text(74, 14, 1), "\x04"); });
    term.click(40, 25).then([this] {
        EXPECT_FALSE(editor_up());
        // Control 0x41 is the take bit 0x01 from the first mark and 0x40 from the mark at column
        // 74. Input and output keep their stored values, and the number 3 is stored as 2.
        EXPECT_EQ(salvo_file(), salvo_bytes({{2, "NEWS 1  ", 4, 1, 2, 0, 0x41}}));
    });
    term.key(key::enter).click(77, 25).then([] { EXPECT_FALSE(editor_up()) << "Exit"; });
    run_list();
}

TEST_F(SalvoEditor, HelpComesBackToTheField) {
    write_salvo_file({{0}});
    term.key(key::enter).key(key::tab).key(key::f1).then([] { EXPECT_EQ(model::session().screen_active, screens::help_viewer); });
    term.key(key::esc).then([] {
        EXPECT_TRUE(editor_up());
        EXPECT_EQ(con::where_x(), 61);
        EXPECT_EQ(con::where_y(), 9);
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::normal);
        EXPECT_EQ(model::session().screen_active, screens::salvo_list) << "the editor sets no screen of its own";
    });
    term.key(key::esc);
    run_list();
}

TEST_F(SalvoEditor, TheDeletePromptAnswers) {
    struct Case {
        const char* name;
        std::function<void(platform::TestBackend&)> answer;
        int result;
    };
    const Case cases[] = {
        {"Esc", [](platform::TestBackend& t) { t.key(key::esc); }, 0},
        {"n", [](platform::TestBackend& t) { t.keys("n"); }, 0},
        {"a press on N", [](platform::TestBackend& t) { t.click(26 + 24, 7 + 4); }, 0},
        {"a press on ESC", [](platform::TestBackend& t) { t.click(26 + 33, 7); }, 0},
        {"Enter on the first selection", [](platform::TestBackend& t) { t.key(key::enter); }, 0},
        {"other keys are ignored", [](platform::TestBackend& t) { t.keys("q").key(key::f1).keys("N"); }, 0},
        {"Y", [](platform::TestBackend& t) { t.keys("Y"); }, 1},
        {"a press on Y", [](platform::TestBackend& t) { t.click(26 + 9, 7 + 4); }, 1},
        {"Tab then Enter", [](platform::TestBackend& t) { t.key(key::tab).key(key::enter); }, 1},
        {"Left, Right, then Enter", [](platform::TestBackend& t) { t.key(key::left).key(key::right).key(key::enter); }, 0},
    };
    // The prompt is called here without the list, so the record it names has to be set up by hand.
    // Nine bytes copy the eight label characters and the closing NUL; the stored 4 is shown as 5.
    std::memcpy(working_salvo->label, "NEWS 1  ", 9);
    working_salvo->number = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A blank screen lets the last check tell whether the prompt put back what it covered.
        con::reset_screen();
        term.then([] {
            EXPECT_EQ(model::session().screen_active, screens::salvo_delete_prompt);
            EXPECT_EQ(screen_text(29, 8, 27), "OK To Delete the events for");
            EXPECT_EQ(screen_text(42, 9, 3), "5  ");
            EXPECT_EQ(screen_text(47, 9, 8), "NEWS 1  ");
            EXPECT_EQ(screen_text(34, 11, 5), "(Y)ES");
            EXPECT_EQ(platform::bg_at(50, 11), 3) << "NO is selected";
            EXPECT_EQ(platform::bg_at(35, 11), 6);
            EXPECT_EQ(con::where_x(), 50);
            EXPECT_EQ(screen_text(63, 8, 1), "\xDB") << "full-block shadow";
        });
        c.answer(term);
        // Starts at a value that is neither answer, so a result that was not set cannot pass for a
        // No.
        int result = -1;
        term.run([&] { result = delete_prompt(26, 7); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(screen_text(26, 7, 40), std::string(40, ' ')) << "what the prompt covered is back";
    }
}
