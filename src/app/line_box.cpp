/*
 * Paints a two-line box and tests the last mouse read against its ESC label. The frame follows the
 * kLineBox constants, but slots, text and hit test use plain numbers, so moving the box means
 * changing them all together.
 */
#include "app/line_box.h"

#include "platform/screen.h"
#include "ui/screen_kit.h"

void draw_line_box(const char* title, const char* first_line, const char* second_line) {
    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_box(kLineBoxLeft, kLineBoxTop, 37, 4, BoxLines::double_);
    draw_slot(43, 57, kLineBoxTop, BoxLines::double_);
    draw_slot(70, 74, kLineBoxTop, BoxLines::double_);
    draw_shade_shadow(kLineBoxLeft, kLineBoxTop, 37, 4);
    put_text_at(45, 20, title, con::WHITE, con::BROWN);
    put_text_at(71, 20, "ESC", con::WHITE, con::BROWN);
    put_text_at(42, 21, first_line, con::WHITE, con::BROWN);
    put_text_at(42, 22, second_line, con::WHITE, con::BROWN);
}

bool pressed_on_line_box_esc() {
    return left_button() && mouse_row() == 20 && mouse_column() >= 71 && mouse_column() <= 73;
}
