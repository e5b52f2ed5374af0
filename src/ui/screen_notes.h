// One-line notes over a screen's free cells: why a key did nothing ("a
// refusal"), or what a take came to. A note stands over the cells at (x, y)
// on one row; when it goes, those cells come back as they were, unless
// something has drawn over them meanwhile (then they are left as drawn).
//
// How to use it:
//   show_refusal(26, 2, "Crosspoint Inhibited - Take Refused");
//       for 2 s or until the next key or mouse press, whichever comes first;
//   show_note(2, 2, "NOT CONFIRMED Out 017", 0);
//       until the next key or press (a time in ms ends it earlier);
//   notes_pass();
//       on every pass of the screen's loop (the screen loop does it): takes a
//       note down once its time is up, and asks the wait to wake up then.
// The key or press that ends a note still does what it does: the note goes
// just before the key is handed to the screen. A new note replaces one that
// stands on the same row where the two would overlap. Text runs to column 80
// at most; its bytes are drawn as glyphs, never as terminal controls.
#pragma once

#include <string_view>

constexpr int kRefusalMs = 2000;

void show_note(int x, int y, std::string_view text, int duration_ms);
inline void show_refusal(int x, int y, std::string_view text) { show_note(x, y, text, kRefusalMs); }
void notes_pass();
// Takes every note down at once (a key, a press, a screen that leaves).
void take_down_notes();
// True while a note stands whose first cell is at (x, y): for tests and for
// screens that draw beside one.
bool note_showing_at(int x, int y);
