// What the salvo list, the editor and the senders share inside the subsystem.
#pragma once

#include <cstdint>

#include "salvo/salvo_data.h"
#include "ui/screen_loop.h"

// ---- Editor fields ---------------------------------------------------------------
namespace salvo_field {
constexpr int label = 0, key = 1, number = 2, take = 3, output = 4, input = 5;
constexpr int momentary = 6, latch = 7, release = 8, relay = 9;
constexpr int count = 10;
}  // namespace salvo_field

// Where each field stands in the detail panel and how many cells it has.
struct SalvoFieldPlace {
    int column, row, width;
};
constexpr SalvoFieldPlace kSalvoFieldPlaces[salvo_field::count] = {
    {63, 8, 8}, {61, 9, 3}, {73, 9, 3}, {62, 11, 1}, {61, 12, 3},
    {69, 12, 3}, {61, 14, 1}, {67, 14, 1}, {74, 14, 1}, {63, 15, 3},
};

constexpr bool is_toggle_field(int field) {
    return field == salvo_field::take || field == salvo_field::momentary || field == salvo_field::latch ||
           field == salvo_field::release;
}

// The number a field shows: its cells read as they stand on screen (an
// empty cell as a blank), leading blanks skipped, then its digits.
int field_number(int field);
// What a number field saves: the shown number less one, within 0 to 255.
std::uint8_t field_stored_value(int field);

// ---- File ------------------------------------------------------------------------
// The one-line failure message at the cursor, and a key to go on.
void show_salvo_file_message(const char* text);
extern const char* const kSalvoOpenError;

// The editor's save, made as one replacement of SALVO.DAT: every record of
// the record's salvo takes its label and key, then the record replaces the
// one at `position` (overwrite), leaves it for its sorted place (move), or
// is added at its sorted place (add).
enum class SalvoSave { overwrite, move, add };
void save_salvo_record(const SALVO& salvo, SalvoSave how, std::uint16_t position);

// ---- Drawing -----------------------------------------------------------------------
// A label as its 8 glyphs: never read as a format, a NUL drawn as a blank.
void put_salvo_label(int x, int y, const char* label, int fg, int bg);
// A value shown as a number from 1: "%-3d" of value + 1.
void put_salvo_number(int x, int y, int value, int fg, int bg);
// The list's bar, which the editor's covers while it is open.
extern const FunctionBar kSalvoListBar;
// "NOT SENT" under the title while SALVO.DAT differs from what the frame holds.
void show_sent_state();
// Why a key did nothing, below the detail panel, for 2 s or until the next key.
void show_salvo_refusal(const char* text);

// The yes/no prompt of the delete and fire questions; 1 for yes.
struct EventsPrompt {
    const char* first_line;
    std::int16_t screen_while_up;
    bool block_shadow;  // full blocks; otherwise medium shade, black on brown
    // A line on the row above the box while it is up (white on red), or null.
    const char* note = nullptr;
};
int events_prompt(int x, int y, const EventsPrompt& prompt);

// ---- Shared inside the folder ----------------------------------------------
void count_salvos();
void read_a_record(std::uint16_t salvo_num, SALVO* read_salvo);
void insert_salvo(const SALVO* new_salvo);
void write_salvo(std::uint16_t salvos_checked, const SALVO* new_salvo);
void delete_salvo(std::uint16_t salvo_num);
void overwrite_salvo(std::uint16_t salvo_num, const SALVO* write_salvo);
void update_salvo_record(std::uint8_t salvo, const char* label, std::uint8_t key);
void load_salvo();
void salvo_screen();
void display_salvos(std::uint16_t start_salvo);
int edit_salvo(int salvo_exists);
int delete_prompt(int x, int y);
// False when SALVO.DAT could not be read (the message has been shown).
bool create_salvo_alphas();
// False when the device was lost on the way: the frame may hold part of
// the list, so nothing is recorded as sent.
bool send_salvos(int x, int y);
int trigger_prompt(int x, int y);
void trigger_salvo();
