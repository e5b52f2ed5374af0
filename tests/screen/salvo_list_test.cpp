/*
 * Tests the salvo list screen: how it draws a record, how its 16-row window moves, and what
 * deleting, firing and opening the editor do to the file, the highlight and the bytes sent. Input
 * is queued on term, and run_list then plays it against the real screen, with checks running
 * between keys. The globals current_salvo and salvo_curpos hold the highlighted record and its
 * window row, while number_of_salvos holds the count the list works with. Tests that need to tell
 * records apart use numbered labels such as REC0016, which the fixture reads back from the screen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/menu.h"
#include "model/frame.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "salvo/salvo.h"
#include "salvo/salvo_data.h"
#include "salvo_fixture.h"
#include "ui/screen_kit.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;
namespace key = platform::key;

namespace {

// Text expected at a screen position, with one foreground and one background colour for the whole
// of it. A stretch that changes colour needs several marks, as the count does: its digits are 14,
// the brackets around them 15.
struct Mark {
    const char* name;
    int x, y;
    std::string text;
    int fg, bg;
};

void expect_marks(const std::vector<Mark>& marks) {
    for (const Mark& m : marks) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(screen_text(m.x, m.y, static_cast<int>(m.text.size())), m.text);
        // Checks the colours cell by cell, so a highlight that stops short of the end of the text
        // is caught, and the column in the message tells where.
        for (int i = 0; i < static_cast<int>(m.text.size()); ++i) {
            EXPECT_EQ(fg_at(m.x + i, m.y), m.fg) << "column " << m.x + i;
            EXPECT_EQ(bg_at(m.x + i, m.y), m.bg) << "column " << m.x + i;
        }
    }
}

using SalvoList = SalvoScreen;

}  // namespace

// Shown numbers are one above the stored ones: input 9 reads 10, output 17 reads 18, relay 2 reads
// 3. The dashes of record 2 come from its control byte 0x00 and not from its zero values, which
// would read as 1 with a take or relay switched on.
TEST_F(SalvoList, LayoutRowsAndTheDetailPanel) {
    write_salvo_file({
        {0, "NEWS 1  ", 4, 9, 17, 2, 0x21},  // a take and a latched relay
        {0, "NEWS 1  ", 4, 0, 0, 0, 0x00},   // neither: dashes everywhere
        {127, "%s%d%%  ", 255, 255, 255, 255, 0x10},
    });
    term.then([] {
        expect_marks({
            {"shade", 1, 1, "\xB0\xB0", 1, 7},
            {"title", 56, 3, " EDIT SYSTEM SALVOS ", 15, 0},
            {"box corner and divider", 2, 2, "\xC9\xCD\xCD\xCD\xCD\xCD\xD1", 7, 1},
            {"headings", 3, 3, "SALVO\xB3", 7, 1},
            {"heading NUM", 4, 4, "NUM", 7, 1},
            {"separator", 2, 5, "\xC7\xC4\xC4\xC4\xC4\xC4\xC5", 7, 1},
            {"list shadow", 52, 3, "\xB1\xB1", 8, 7},
            {"list shadow below", 4, 23, "\xB1", 8, 7},
            {"count", 57, 6, " Total Salvos[", 15, 6},
            {"count digits", 71, 6, "3", 14, 6},
            {"count bracket", 72, 6, "]", 15, 6},
            {"panel dot", 77, 6, "\xFA", 7, 6},
            {"panel relay line", 56, 14, " Mom(", 7, 6},
            {"panel shadow", 78, 7, "\xB1\xB1", 8, 7},
            // Record 1 is highlighted: dark grey frame, blue values on light grey.
            {"highlighted number", 4, 6, "1  ", 1, 7},
            {"highlighted label", 10, 6, "NEWS 1  ", 1, 7},
            {"highlighted divider", 8, 6, "\xB3", 8, 7},
            {"highlighted action text", 26, 6, "Out[", 8, 7},
            {"highlighted output", 30, 6, "18 ", 1, 7},
            {"highlighted input", 38, 6, "10 ", 1, 7},
            {"highlighted relay", 47, 6, "3  ", 1, 7},
            // Record 2: no take and no relay.
            {"normal number", 4, 7, "1  ", 15, 1},
            {"normal key", 21, 7, "5  ", 15, 1},
            {"normal action text", 26, 7, "Out[", 7, 1},
            {"no take", 30, 7, "---", 14, 1},
            {"no relay", 47, 7, "---", 14, 1},
            // Record 3: the label's characters exactly as stored.
            {"label as stored", 10, 8, "%s%d%%  ", 15, 1},
            {"number 128", 4, 8, "128", 15, 1},
            {"empty row", 4, 9, "   ", 7, 1},
            // The panel shows the highlighted record.
            {"panel label", 63, 8, "NEWS 1  ", 15, 6},
            {"panel key", 61, 9, "5  ", 15, 6},
            {"panel number", 73, 9, "1  ", 15, 6},
            {"take mark", 62, 11, "\x04", 9, 6},
            {"panel output", 61, 12, "18 ", 15, 6},
            {"panel input", 69, 12, "10 ", 15, 6},
            {"no momentary mark", 61, 14, " ", 15, 6},
            {"latch mark", 67, 14, "\x04", 9, 6},
            {"no release mark", 74, 14, " ", 15, 6},
            {"panel relay", 63, 15, "3  ", 15, 6},
            // The key legend.
            {"INS", 2, 24, "INS", 4, 7},
            {"New Salvo", 2, 25, "New Salvo", 8, 7},
            {"divider", 12, 24, "\xB3", 8, 7},
            {"F8", 68, 24, "F8", 4, 7},
            {"Menu", 75, 25, "Menu ", 8, 7},
        });
        EXPECT_EQ(model::session().screen_active, screens::salvo_list);
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::hidden);
    });
    // Down: record 2 in the panel, with no marks and dashes.
    term.key(key::down).then([] {
        expect_marks({
            {"take mark gone", 62, 11, " ", 15, 6},
            {"no output", 61, 12, "---", 15, 6},
            {"no input", 69, 12, "---", 15, 6},
            {"no latch mark", 67, 14, " ", 15, 6},
            {"no relay", 63, 15, "---", 15, 6},
            {"record 1 back to normal", 10, 6, "NEWS 1  ", 15, 1},
        });
        EXPECT_EQ(highlighted_row(), 2);
    });
    run_list();
}

TEST_F(SalvoList, MovingThroughTheWindow) {
    // What the list must show after the keys have been played. The three numbers are tied
    // together: highlighted is first_shown + row - 1, so window start 2 and row 16 mean record 17.
    struct Step {
        std::vector<std::uint8_t> keys;
        int first_shown, highlighted, row;
    };
    struct Case {
        const char* name;
        int records;
        std::vector<Step> steps;
    };
    const std::uint8_t down = key::down, up = key::up, pgdn = key::pgdn, pgup = key::pgup, end = key::end, home = key::home;
    // Round brackets make fifteen copies of down; braces would make a list of the two values.
    // Fifteen steps take the highlight from row 1 to row 16, the last row before the window has to
    // scroll.
    std::vector<std::uint8_t> fifteen_downs(15, down);
    // A page is 15 records, so one record stays in view: PgDn goes from 1 to 16, and PgUp from 25
    // to 10. End starts the window 15 before the last record, 25 of 40, and puts the highlight on
    // its first row. When the last record is already in the window, PgDn and End change nothing.
    const Case cases[] = {
        {"16 records: PgDn, Down from row 16 and End do nothing",
         16,
         {{{pgdn}, 1, 1, 1}, {fifteen_downs, 1, 16, 16}, {{down}, 1, 16, 16}, {{end}, 1, 16, 16}}},
        {"17 records: PgDn shows 16 and 17, PgUp goes back", 17, {{{pgdn}, 16, 16, 1}, {{pgup}, 1, 1, 1}}},
        {"17 records: Down past row 16 scrolls one record", 17, {{fifteen_downs, 1, 16, 16}, {{down}, 2, 17, 16}, {{down}, 2, 17, 16}}},
        {"40 records: End, End again, PgUp, Up at row 1, Home",
         40,
         {{{end}, 25, 25, 1}, {{end}, 25, 25, 1}, {{pgup}, 10, 10, 1}, {{up}, 9, 9, 1}, {{home}, 1, 1, 1}, {{home}, 1, 1, 1}}},
        {"40 records: Up on record 1 does nothing", 40, {{{up}, 1, 1, 1}, {{pgup}, 1, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_salvo_file(numbered_salvo_records(c.records));
        for (const Step& step : c.steps) {
            for (std::uint8_t k : step.keys) term.key(k);
            // The callback runs later, in run_list, and keeps a reference to the step. That holds
            // because cases lives until the end of the test.
            term.then([&step] {
                EXPECT_EQ(first_shown(), step.first_shown);
                EXPECT_EQ(highlighted_record(), step.highlighted);
                EXPECT_EQ(highlighted_row(), step.row);
                EXPECT_EQ(current_salvo, step.highlighted);
                EXPECT_EQ(salvo_curpos, step.row);
            });
        }
        run_list();
    }
}

TEST_F(SalvoList, DeletingKeepsTheHighlightOnARecord) {
    // The last record highlighted: the highlight goes to the new last one.
    write_salvo_file(numbered_salvo_records(3));
    term.key(key::down).key(key::down).key(key::del).keys("y").then([this] {
        EXPECT_EQ(window(), (std::vector<int>{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(highlighted_record(), 2);
        EXPECT_EQ(salvo_file(), salvo_bytes(numbered_salvo_records(2)));
        EXPECT_EQ(screen_text(71, 6, 2), "2]");
    });
    run_list();

    // A window that starts at the last record: deleting it shows the new last record on row 1.
    write_salvo_file(numbered_salvo_records(18));
    // PgDn puts record 16 on row 1. Deleting 16 and then 17 moves the next record up into that
    // row, which leaves REC0018 there alone.
    term.key(key::pgdn).key(key::del).keys("y").key(key::del).keys("y").then([] {
        EXPECT_EQ(first_shown(), 18);
        EXPECT_EQ(window()[1], 0) << "the window starts at the last record";
    });
    // With REC0018 gone nothing is left below, so the window has to step back to REC0015, the last
    // of the fifteen remaining records.
    term.key(key::del).keys("y").then([] {
        EXPECT_EQ(first_shown(), 15);
        EXPECT_EQ(highlighted_record(), 15);
        EXPECT_EQ(highlighted_row(), 1);
    });
    run_list();
}

TEST_F(SalvoList, TheHighlightStaysWithinACountThatDropped) {
    write_salvo_file(numbered_salvo_records(20));
    term.key(key::end);
    // End starts the window at record 5, and fifteen Downs bring the highlight to record 20 on row
    // 16. Both the record and the window start are then past the new count of 3.
    for (int k = 0; k < 15; ++k) term.key(key::down);
    term.then([] {
        EXPECT_EQ(highlighted_record(), 20);
        number_of_salvos = 3;  // a count the controller sent meanwhile
    });
    // The editor opens and closes; the window is drawn again from its top.
    term.key(key::enter).key(key::esc).then([] {
        // The highlighted record is pulled down to the count, and the row goes back to 1 with it.
        // Keeping row 16 would leave the highlight on a row without a record.
        EXPECT_EQ(current_salvo, 3);
        EXPECT_EQ(salvo_curpos, 1);
        EXPECT_EQ(first_shown(), 3);
        EXPECT_EQ(highlighted_record(), 3);
    });
    run_list();
}

TEST_F(SalvoList, AStaleCountLosesNoRecord) {
    std::vector<SalvoRec> records;
    // The stored numbers run from 1 to 5, so the blank record, stored as 0, belongs in front of
    // them and is easy to find in the expected file.
    for (int k = 1; k <= 5; ++k) records.push_back({k, record_label(k), k, k, k});
    const SalvoRec blank{0, "        "};
    // The two counts are wrong in opposite directions: 0 hides the five records there are, and
    // 65535 is far above both the file and the limit of 1000. At 65535 Ins is refused, so the F10
    // after it must not change the file either.
    for (int stale : {0, 65535}) {
        SCOPED_TRACE(stale);
        write_salvo_file(records);
        // A count the controller sent for another file arrives while the list is up.
        term.then([stale] { number_of_salvos = static_cast<std::uint16_t>(stale); });
        term.key(key::ins).key(key::f10).then([this, stale, &records, &blank] {
            std::vector<SalvoRec> expected = records;
            if (stale == 0) expected.insert(expected.begin(), blank);  // below 1000 the list takes Ins
            EXPECT_EQ(salvo_file(), salvo_bytes(expected));
            // Sets the wrong count a second time, because saving a record changes the count and
            // the delete below is to meet a stale one too.
            number_of_salvos = static_cast<std::uint16_t>(stale);
        });
        term.key(key::del).keys("y").then([this, stale, &records, &blank] {
            std::vector<SalvoRec> expected = records;
            if (stale == 0) expected.insert(expected.begin(), blank);  // nothing listed to delete
            else expected.erase(expected.begin());                     // the highlighted record, and only it
            EXPECT_EQ(salvo_file(), salvo_bytes(expected));
        });
        run_list();
    }
}

TEST_F(SalvoList, AFullFileTakesNoNewRecord) {
    write_salvo_file(numbered_salvo_records(1000));
    term.key(key::ins).then([] { EXPECT_FALSE(editor_up()); });
    // The same limit has to hold for the New Salvo button in the legend as for the Ins key.
    term.click(5, 25).then([] { EXPECT_FALSE(editor_up()); });
    term.key(key::enter).then([] { EXPECT_TRUE(editor_up()) << "the highlighted record still opens"; });
    term.key(key::esc).click(60, 10).then([] { EXPECT_TRUE(editor_up()) << "and so does a press on the panel"; });
    term.key(key::esc).then([this] { EXPECT_EQ(salvo_file().size(), 14000u); });
    run_list();
}

TEST_F(SalvoList, AnEmptyListTakesOnlyInsF7F1AndEsc) {
    term.then([] { EXPECT_EQ(screen_text(71, 6, 2), "0]"); });
    // These keys need a record to work on. They are queued together and checked once below, where
    // an opened editor, a highlighted row or a sent byte would show that one of them had acted.
    for (std::uint8_t k : {key::enter, key::f8, key::del, key::down, key::up, key::pgdn, key::pgup, key::home, key::end})
        term.key(k);
    term.click(30, 6).then([this] {
        EXPECT_FALSE(editor_up());
        EXPECT_EQ(highlighted_row(), 0);
        EXPECT_TRUE(sent_bytes().empty());
    });
    term.key(key::ins).then([] { EXPECT_TRUE(editor_up()); });
    term.key(key::esc).key(key::f7).then([this] {
        // Nothing had been sent up to the check above, so the first byte in the buffer belongs to
        // F7. The fixture has marked the link as connected, which lets the send go out.
        EXPECT_EQ(sent_bytes().front(), wire::salvo_count) << "the empty list goes out";
    });
    term.key(key::f1).then([] { EXPECT_EQ(model::session().screen_active, screens::help_viewer); });
    term.key(key::esc).then([] {
        EXPECT_EQ(model::session().screen_active, screens::salvo_list);
        EXPECT_EQ(con::screen().cursor_shape, con::CursorShape::hidden);
    });
    run_list();
}

TEST_F(SalvoList, MousePresses) {
    write_salvo_file(numbered_salvo_records(40));
    struct Case {
        const char* name;
        int column, row;
        int first_shown, highlighted;
    };
    // The presses share one run of the list, so a case starts where the one before it ended and
    // the order matters. Row 9 holds record 4 because the window begins on row 6. With the window
    // at 31, records 31 to 40 fill rows 6 to 15, which leaves row 18 empty.
    const Case cases[] = {
        {"a row selects its record", 30, 9, 1, 4},
        {"an edge of the list box still selects", 51, 10, 1, 5},
        {"row 22 pages down", 20, 22, 16, 16},
        {"the bar's page down", 45, 24, 31, 31},
        {"an empty row does nothing", 20, 18, 31, 31},
        {"the heading pages up", 20, 3, 16, 16},
        {"the bar's page up", 40, 25, 1, 1},
        {"outside every region", 54, 10, 1, 1},
    };
    for (const Case& c : cases) {
        term.click(c.column, c.row).then([&c] {
            // The trace is set inside the callback because the checks run in run_list, after the
            // loop has finished; one set in the loop body would be gone by then.
            SCOPED_TRACE(c.name);
            EXPECT_EQ(first_shown(), c.first_shown);
            EXPECT_EQ(highlighted_record(), c.highlighted);
        });
    }
    // Pressing Menu ends the list, so run_list comes back with the main menu already set as the
    // active screen.
    term.click(77, 25);
    run_list();
    EXPECT_EQ(model::session().screen_active, screens::main_menu) << "Menu leaves the screen";
}

TEST_F(SalvoList, FiringAsksFirst) {
    write_salvo_file({{0}, {127, "LAST    ", 1, 2, 3}});
    term.key(key::down).key(key::f8).then([] {
        EXPECT_EQ(model::session().screen_active, screens::salvo_trigger_prompt);
        EXPECT_EQ(screen_text(29, 8, 28), "OK To Execute the events for");
        EXPECT_EQ(screen_text(42, 9, 3), "128");
        EXPECT_EQ(screen_text(47, 9, 8), "LAST    ");
    });
    term.keys("n").then([this] {
        EXPECT_TRUE(sent_bytes().empty());
        EXPECT_EQ(model::session().screen_active, screens::salvo_list);
    });
    term.key(key::f8).keys("y").then([this] {
        // The buffer is not cleared between the two prompts, so comparing its whole content shows
        // both that the first F8 sent nothing after n and that the second one sent its message
        // once.
        EXPECT_EQ(sent_bytes(), (std::vector<std::uint8_t>{0xE7, 0x7F, 0x00, 0x7F, 0xFF}));
        EXPECT_EQ(model::session().screen_active, screens::salvo_list);
        EXPECT_EQ(screen_text(29, 8, 3), "   ") << "the prompt is gone";
    });
    run_list();
}

TEST_F(SalvoList, MenuItemFiveOpensTheListAndEscReturnsToAFreshMenu) {
    term.then([] { EXPECT_EQ(screen_text(56, 3, 20), " EDIT SYSTEM SALVOS "); });
    term.key(key::esc);
    // Runs the menu's own handler for item 5 instead of run_list. The queued check and Esc are
    // played inside it, and the lines below see the state after it has returned.
    term.run([] { run_menu_item(5); });
    EXPECT_EQ(model::session().screen_active, screens::main_menu);
    // The menu starts over at item 1, although item 5 was the one chosen.
    EXPECT_EQ(model::session().menu, 1);
    EXPECT_EQ(bg_at(22, 9), 1) << "item 1 highlighted";
    EXPECT_EQ(screen_text(56, 3, 20).find("SALVOS"), std::string::npos) << "the list is gone";
}
