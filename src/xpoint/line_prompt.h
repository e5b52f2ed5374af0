// One-line prompts that the routing tools put over a line the screen
// leaves free, and take away again.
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

// Asks `question` on the line: Y answers yes; N and Esc answer no; other keys are dropped.
bool ask_yes_no(const LinePlace& place, std::string_view question);
