#include "xpoint/line_prompt.h"

#include <algorithm>

#include "platform/platform.h"
#include "kit/loop_work.h"
#include "kit/screen_kit.h"

namespace {

constexpr int kMessageMs = 2000;

void draw_line(const LinePlace& place, std::string_view text, int fg) {
    hide_pointer();
    fill_row(place.column, place.row, place.width, ' ', fg, con::BLUE);
    put_text_at(place.column, place.row, text.substr(0, static_cast<std::size_t>(place.width)), fg, con::BLUE);
    show_pointer();
}

}  // namespace

SavedLine::SavedLine(const LinePlace& place)
    : place_{place.column, place.row, std::clamp(place.width, 1, con::kColumns - place.column + 1)},
      cursor_x_(con::where_x()),
      cursor_y_(con::where_y()),
      shape_(con::screen().cursor_shape) {
    con::copy_out(place_.column, place_.row, place_.last_column(), place_.row, cells_.data());
}

SavedLine::~SavedLine() {
    hide_pointer();
    con::copy_in(place_.column, place_.row, place_.last_column(), place_.row, cells_.data());
    show_pointer();
    con::set_cursor_shape(shape_);
    con::go_to(cursor_x_, cursor_y_);
}

bool wait_for_line_key(int timeout_ms) {
    const std::int64_t until = platform::now_ms() + timeout_ms;
    for (;;) {
        loop_work::heartbeat();
        loop_work::workstation_reader();
        loop_work::receive_pump();
        read_mouse_words();
        if (left_button()) platform::wait_mouse_release();  // the line answers keys only
        if (platform::key_queued()) return true;
        if (timeout_ms < 0) {
            platform::wait_for_event();
            continue;
        }
        const std::int64_t left = until - platform::now_ms();
        if (left <= 0) return false;
        platform::wait_for_event(static_cast<int>(left));
    }
}

void show_line_message(const LinePlace& place, std::string_view text) {
    SavedLine saved(place);
    con::set_cursor_shape(con::CursorShape::hidden);
    draw_line(place, text, con::YELLOW);
    wait_for_line_key(kMessageMs);
}

bool ask_yes_no(const LinePlace& place, std::string_view question) {
    SavedLine saved(place);
    draw_line(place, question, con::WHITE);
    con::set_cursor_shape(con::CursorShape::normal);
    con::go_to(place.column + std::min<int>(static_cast<int>(question.size()), place.width - 1), place.row);
    for (;;) {
        wait_for_line_key();
        switch (platform::next_key()) {
            case 'Y':
            case 'y': return true;
            case 'N':
            case 'n':
            case 27: return false;
            default: break;
        }
    }
}
