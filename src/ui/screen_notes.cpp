/*
 * Keeps a list of short texts drawn over the screen, oldest first, each with the cells it covered
 * and the cells it drew. A note leaves the list when its time is up, at the next input, or when a
 * newer note needs its place, and its covered cells go back on the way out.
 */
#include "ui/screen_notes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/screen.h"
#include "ui/screen_kit.h"

namespace {

constexpr int kMaxNotes = 4;
const std::uint8_t kNoteAttr = con::make_attr(con::YELLOW, con::RED);

struct Note {
    int x = 0, y = 0;
    std::vector<con::Cell> under;  // what the note covers
    std::vector<con::Cell> drawn;  // what it drew, to tell whether it still stands
    std::int64_t until_ms = -1;    // -1: until the next key
    int last() const { return x + static_cast<int>(drawn.size()) - 1; }
};

std::vector<Note> notes;
bool observing = false;

// Compares cell by cell, so a half overdrawn note gives back just its untouched half. The list is
// left alone: callers erase the entry.
void take_down(const Note& note) {
    con::Screen& s = con::screen();
    for (std::size_t i = 0; i < note.drawn.size(); ++i) {
        con::Cell& cell = s.at(note.x + static_cast<int>(i), note.y);
        if (cell == note.drawn[i]) cell = note.under[i];
    }
}

}  // namespace

void show_note(int x, int y, std::string_view text, int duration_ms) {
    if (y < 1 || y > con::kRows || x < 1 || x > con::kColumns || text.empty()) return;
    if (!observing) {
        platform::set_input_observer(take_down_notes);
        observing = true;
    }
    // Columns count from 1, hence the + 1: at x = 70 of 80 columns, 11 characters fit.
    const int length = std::min<int>(static_cast<int>(text.size()), con::kColumns - x + 1);
    const int last = x + length - 1;
    // One note per stretch of a row: the new one takes the place of those it meets.
    for (auto it = notes.begin(); it != notes.end();) {
        // Both ends are inclusive: columns 2 to 22 and 26 to 60 do not meet. The old note must go
        // before the cells are read below, or its text would be saved as background and come back
        // later.
        if (it->y == y && it->x <= last && it->last() >= x) {
            take_down(*it);
            it = notes.erase(it);
        } else {
            ++it;
        }
    }
    if (static_cast<int>(notes.size()) >= kMaxNotes) {
        take_down(notes.front());
        notes.erase(notes.begin());
    }

    Note note;
    note.x = x;
    note.y = y;
    note.until_ms = duration_ms > 0 ? platform::now_ms() + duration_ms : -1;
    con::Screen& s = con::screen();
    for (int i = 0; i < length; ++i) {
        con::Cell& cell = s.at(x + i, y);
        note.under.push_back(cell);
        cell = con::Cell{static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]), kNoteAttr};
        note.drawn.push_back(cell);
    }
    notes.push_back(std::move(note));
    // Asks for the wake-up at the new deadline now, not on the next pass.
    notes_pass();
}

void notes_pass() {
    const std::int64_t now = platform::now_ms();
    for (auto it = notes.begin(); it != notes.end();) {
        // Without the sign test, a note at -1 would expire at once.
        if (it->until_ms >= 0 && now >= it->until_ms) {
            take_down(*it);
            it = notes.erase(it);
            continue;
        }
        if (it->until_ms >= 0) platform::wake_at(it->until_ms);
        ++it;
    }
}

void take_down_notes() {
    if (notes.empty()) return;
    // Newest first, so that overlapping stacks come apart in order.
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) take_down(*it);
    notes.clear();
}

bool note_showing_at(int x, int y) {
    return std::any_of(notes.begin(), notes.end(), [&](const Note& n) { return n.x == x && n.y == y; });
}
