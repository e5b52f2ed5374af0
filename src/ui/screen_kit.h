// The kit every screen draws and reads with: the mouse words, the two
// saved-region slots, boxes and shadows, the message box and the help viewer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/screen.h"

// ---- Code-page-437 characters of the boxes and shades -------------------
namespace glyph {
constexpr char light_shade = '\xB0';
constexpr char medium_shade = '\xB1';
constexpr char full_block = '\xDB';
constexpr char left_guillemets = '\xAE';   // «
constexpr char right_guillemets = '\xAF';  // »
}  // namespace glyph

// ---- Which screen is up ------------------------------------------------------
// Values of model::session().screen_active.
namespace screens {
constexpr std::int16_t main_menu = 0;
constexpr std::int16_t equipment_qmts = 1;
constexpr std::int16_t button_editor = 2;
constexpr std::int16_t alpha_editor = 3;
constexpr std::int16_t crosspoint_map = 4;
constexpr std::int16_t equipment_panels = 5;
constexpr std::int16_t salvo_list = 6;
constexpr std::int16_t salvo_delete_prompt = 7;
constexpr std::int16_t salvo_trigger_prompt = 8;
constexpr std::int16_t help_viewer = 9;
constexpr std::int16_t equipment_xys = 10;
constexpr std::int16_t retrieving = 11;
constexpr std::int16_t equipment_info = 12;
constexpr std::int16_t routing_list = 13;
}  // namespace screens

// ---- Mouse ---------------------------------------------------------------
// The PC mouse words: function code, buttons, horizontal and vertical
// position in units of 8 per cell.
extern std::int16_t m1, m2, m3, m4;
// The PC mouse call: function mc with m2..m4 as parameters; results back
// in m1..m4; returns m2. 3 reads buttons and position, 7 and 8 limit the
// horizontal and vertical range; 1 show, 2 hide and 4 move the pointer do
// nothing, for the terminal draws its own pointer.
int mouse(int mc);
void setmouse_TEXT();
// Clears m1..m4 and reads the mouse (function 3).
void read_mouse_words();
// The cell of the last read position: column m3 / 8 + 1, row m4 / 8 + 1.
int mouse_column();
int mouse_row();
bool left_button();  // bit 0 of m2
// Wheel notches the last read found (negative up, positive down); the PC
// mouse had no wheel, so it travels beside the four words.
int mouse_wheel();

// ---- Saved screen regions -------------------------------------------------
// Slot 1 serves ordinary overlays, slot 2 the message box and the about
// box, which may appear on top of a slot-1 overlay.
extern con::Cell* buffer1;
extern con::Cell* buffer2;
void remember_text1(int x, int y, int x1, int y1);
void remember_text2(int x, int y, int x1, int y1);
// Writes a slot's copy back over its rectangle (only down to last_row when
// given) and releases it.
void restore_text1(int last_row = 0);
void restore_text2(int last_row = 0);
// Tests replace the allocator to see the out-of-memory path.
using RegionAllocator = con::Cell* (*)(std::size_t cells);
void set_region_allocator(RegionAllocator allocator);

// ---- Boxes -----------------------------------------------------------------
enum class BoxLines { single, double_ };
// A box of width x height cells at (x, y) in the current colours, inside blank.
void draw_box(int x, int y, int width, int height, BoxLines lines);
// A bracketed slot in a box's top border: brackets at left and right, blank between.
void draw_slot(int left, int right, int y, BoxLines lines);
// A tee separator line across a box at row y.
void draw_separator(int x, int y, int width, BoxLines lines);
// Shadows: two columns right of the box from its second row, one row below from its third column.
void draw_shade_shadow(int x, int y, int width, int height);  // medium shade, 8 on 7
void draw_block_shadow(int x, int y, int width, int height);  // full blocks, 0
// Writes text at (x, y) in the given colours.
void put_text_at(int x, int y, std::string_view text, int fg, int bg);
void fill_row(int x, int y, int count, char ch, int fg, int bg);

// ---- The boxes of the sends ---------------------------------------------------
constexpr int kSendBoxWidth = 37, kSendBoxHeight = 4;
constexpr int kProgressCells = 27;
struct ProgressBoxText {
    int slot_left, slot_right;  // the title's slot in the top border, from x
    int title_at;               // where the title starts, from x
    const char* title;
    int caption_at;             // where the caption of the third row starts, from x
    const char* caption;
};
// A 37 x 4 box in light grey on brown: the title in white in its slot, "0%"
// and "100%" around an empty bar of 27 medium shades (blue on light grey)
// from x + 4 of the second row, "Please Wait" in white and the caption on
// the third.
void draw_progress_box(int x, int y, const ProgressBoxText& text);

// ---- Dialogs ---------------------------------------------------------------
void put_message_box(int x, int y, const char* header, const char* message);

// The two buttons of a yes/no question, "( )ES" at x + 8 and "( )O" at
// x + 23 of `row`, the chosen one dark grey on cyan, the other light grey
// on brown, the letters white; the cursor on the chosen letter. No is
// chosen first. Tab and the arrows swap them, Enter answers the chosen
// one, Y and N answer, Esc is no; a press on a letter, or on the box's ESC
// (row esc_row, columns esc_first to esc_last), answers once released.
enum class LoopStep : std::uint8_t;
struct YesNoQuestion {
    int x = 0, row = 0;
    int esc_row = 0, esc_first = 0, esc_last = 0;
    std::span<const LoopStep> steps{};  // the work of each pass while it waits
};
// 1 for yes, 0 for no.
int answer_yes_no(const YesNoQuestion& question);
int display_help(int x, int y, const char* filename);
