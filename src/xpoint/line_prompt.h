// One-line prompts and messages that the routing tools put over a line the
// screen leaves free, and take away again.
#pragma once

#include <array>
#include <string_view>

#include "platform/screen.h"

// Where the line stands and how many cells it may cover.
struct LinePlace {
    int column, row, width;
    int last_column() const { return column + width - 1; }
};

// The cells of the line, the cursor and its shape while something covers them; put back on close.
class SavedLine {
public:
    explicit SavedLine(const LinePlace& place);
    ~SavedLine();
    SavedLine(const SavedLine&) = delete;
    SavedLine& operator=(const SavedLine&) = delete;

private:
    LinePlace place_;
    std::array<con::Cell, con::kColumns> cells_{};
    int cursor_x_, cursor_y_;
    con::CursorShape shape_;
};

// Runs the loop's work (heartbeat, workstation reader, receive pump) until a
// key waits or, with timeout_ms, until that time has passed; the key is
// left for the caller. False when the time ran out.
bool wait_for_line_key(int timeout_ms = -1);

// Says `text` on the line for 2 s or until the next key, which is left for the screen.
void show_line_message(const LinePlace& place, std::string_view text);

// Asks `question` on the line: Y answers yes; N and Esc answer no; other keys are dropped.
bool ask_yes_no(const LinePlace& place, std::string_view question);
