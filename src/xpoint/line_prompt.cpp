/*
 * Covers one screen line with a prompt and puts the line back afterwards. The guard object copies
 * the cells, the cursor position and its shape when built, and writes them back when destroyed, so
 * the question function can return without restoring anything itself. In between, a modal loop
 * runs until a key settles the answer.
 */
#include "xpoint/line_prompt.h"

#include <algorithm>

#include "platform/platform.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"
#include "ui/screen_notes.h"

SavedLine::SavedLine(const LinePlace& place)
    : place_{place.column, place.row, std::clamp(place.width, 1, con::kColumns - place.column + 1)},
      cursor_x_(con::where_x()),
      cursor_y_(con::where_y()),
      shape_(con::screen().cursor_shape) {
    // Must come before the copy, or the note's cells would be saved and written back on close.
    take_down_notes();  // a note would stand in the prompt's way
    con::copy_out(place_.column, place_.row, place_.last_column(), place_.row, cells_.data());
}

SavedLine::~SavedLine() {
    con::copy_in(place_.column, place_.row, place_.last_column(), place_.row, cells_.data());
    con::set_cursor_shape(shape_);
    con::go_to(cursor_x_, cursor_y_);
}

bool ask_yes_no(const LinePlace& place, std::string_view question) {
    SavedLine saved(place);
    fill_row(place.column, place.row, place.width, ' ', con::WHITE, con::BLUE);
    put_text_at(place.column, place.row, question.substr(0, static_cast<std::size_t>(place.width)), con::WHITE,
                con::BLUE);
    con::set_cursor_shape(con::CursorShape::normal);
    // The cursor stands just after the question, or on the line's last cell when the question
    // fills it.
    con::go_to(place.column + std::min<int>(static_cast<int>(question.size()), place.width - 1), place.row);

    // Below 0 keeps the loop running; 0 is no and 1 is yes.
    int answer = -1;
    static constexpr LoopStep kSteps[] = {LoopStep::heartbeat, LoopStep::workstation_reader, LoopStep::receive_pump,
                                          LoopStep::mouse, LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return answer < 0; },
        .on_key =
            [&](std::uint8_t code) {
                if (code == 'Y' || code == 'y') answer = 1;
                else if (code == 'N' || code == 'n' || code == 27) answer = 0;
            },
        .on_click = [] { platform::wait_mouse_release(); },  // the line answers keys only
    });
    return answer == 1;
}
