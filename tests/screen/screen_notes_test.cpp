// One-line notes over free cells: what comes back when they go.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/test_backend.h"
#include "support/test_support.h"
#include "ui/screen_kit.h"
#include "ui/screen_notes.h"

using platform::bg_at;
using platform::fg_at;
using platform::screen_text;

namespace {

class ScreenNotes : public TerminalTest {
protected:
    // Gives the notes a known background of shade, light gray on blue, which differs from the
    // yellow on red of a refusal.
    ScreenNotes() {
        for (int row = 1; row <= 3; ++row) fill_row(1, row, con::kColumns, '\xB0', con::LIGHTGRAY, con::BLUE);
    }
};

// Waits for keys until the script ends, passing the notes as a screen loop does.
void loop_with_notes() {
    for (;;) {
        notes_pass();
        if (platform::key_waiting()) platform::next_key();
    }
}

}  // namespace

// The note covers columns 10 to 21 and "new" is drawn over 14 to 16. Restoring goes cell by cell:
// four shades before it and five after it come back, and the three drawn cells are left alone.
TEST_F(ScreenNotes, CellsComeBackUnlessDrawnOverMeanwhile) {
    const std::string shade(12, '\xB0');
    show_refusal(10, 2, "Not Possible");
    EXPECT_EQ(screen_text(10, 2, 12), "Not Possible");
    EXPECT_EQ(fg_at(10, 2), con::YELLOW);
    EXPECT_EQ(bg_at(10, 2), con::RED);
    put_text_at(14, 2, "new", con::WHITE, con::BLUE);  // the screen draws over part of it
    take_down_notes();
    EXPECT_EQ(screen_text(10, 2, 12), std::string(4, '\xB0') + "new" + std::string(5, '\xB0'));
    EXPECT_EQ(fg_at(14, 2), con::WHITE) << "what the screen drew stays";
    EXPECT_EQ(bg_at(10, 2), con::BLUE);
    EXPECT_EQ(screen_text(1, 1, 12), shade);
}

// "second" starts inside "first note", so the whole earlier note goes and columns 10 to 14 are
// shade again. A note in another row is not touched. From column 75 there is room for six
// characters, hence "too lo".
TEST_F(ScreenNotes, ANewNoteReplacesTheOneItMeetsAndTextStopsAtTheEdge) {
    show_note(10, 2, "first note", 0);
    show_note(15, 2, "second", 0);
    EXPECT_EQ(screen_text(10, 2, 11), std::string(5, '\xB0') + "second");
    show_note(10, 3, "other row", 0);
    EXPECT_TRUE(note_showing_at(15, 2));
    EXPECT_TRUE(note_showing_at(10, 3));
    show_note(75, 1, "too long for the row", 0);
    EXPECT_EQ(screen_text(75, 1, 6), "too lo");
    take_down_notes();
    EXPECT_EQ(screen_text(1, 2, 80), std::string(80, '\xB0'));
    EXPECT_EQ(screen_text(70, 1, 11), std::string(11, '\xB0'));
}

TEST_F(ScreenNotes, ARefusalGoesAfterTwoSecondsOrAtTheNextKey) {
    term.then([] { show_refusal(5, 2, "Refused"); });
    term.idle(1999).then([] { EXPECT_EQ(screen_text(5, 2, 7), "Refused"); });
    term.idle(1).then([] {
        EXPECT_EQ(screen_text(5, 2, 7), std::string(7, '\xB0'));
        show_refusal(5, 2, "Refused");
        // With a time of 0 the note has no limit and stays until a key comes.
        show_note(5, 3, "Until a key", 0);
    });
    term.idle(500).key('x').then([] {
        EXPECT_EQ(screen_text(5, 2, 7), std::string(7, '\xB0'));
        EXPECT_EQ(screen_text(5, 3, 11), std::string(11, '\xB0'));
    });
    term.run(loop_with_notes);
}

// The note appears 700 ms into a second. A wait that woke just on full seconds would come round at
// 300, 1300 and 2300 ms and take it down 300 ms late.
TEST_F(ScreenNotes, TheWaitWakesWhenARefusalIsDue) {
    // Nothing arrives, and the seconds fall 300 ms after the note appears:
    // the note still goes at 2000 ms, not at the second that follows.
    term.set_wall_time(1000000);
    std::int64_t shown_at = -1, gone_at = -1;
    term.idle(700).then([&] {
        show_refusal(5, 2, "Refused");
        shown_at = platform::now_ms();
        term.on_present = [&] {
            // Keeps the time of the first picture without the note; later ones no longer change
            // it.
            if (gone_at < 0 && screen_text(5, 2, 7) != "Refused") gone_at = platform::now_ms();
        };
    });
    // The hook refers to local variables and term belongs to the fixture, so it is removed before
    // they go.
    term.idle(3000).then([&] { term.on_present = nullptr; });
    term.run(loop_with_notes);
    EXPECT_EQ(gone_at - shown_at, kRefusalMs);
}
