// The system salvos: the salvo file of event records, the salvo list and
// its editor, sending the salvos to the frame and firing one.
//
// A salvo is every record of SALVO.DAT that carries its number; records
// stand in ascending order of number, each salvo's records side by side.
// Record positions are 1-based. File failures are shown as a one-line
// message at the cursor and wait for a key; the operation then changes
// nothing.
#pragma once

#include <cstdint>

#include "salvo/salvo_data.h"

// ---- Records and the salvo file --------------------------------------------
constexpr int kSalvoRecordBytes = 14;
constexpr int kMaxSalvoRecords = 1000;  // what the list lets the operator make, and what is sent
constexpr char kSalvoMark = '\x04';     // the diamond of a set take or relay mode

// Bits of a record's `control` byte.
namespace salvo_control {
constexpr std::uint8_t take = 0x01;
constexpr std::uint8_t sum_on = 0x02;
constexpr std::uint8_t sum_off = 0x04;
constexpr std::uint8_t momentary = 0x10;
constexpr std::uint8_t latch = 0x20;
constexpr std::uint8_t release = 0x40;
}  // namespace salvo_control

void count_salvos();
void clear_salvo(SALVO* clear_salvo);
void read_a_record(std::uint16_t salvo_num, SALVO* read_salvo);
void insert_salvo(const SALVO* new_salvo);
void write_salvo(std::uint16_t salvos_checked, const SALVO* new_salvo);
void delete_salvo(std::uint16_t salvo_num);
void overwrite_salvo(std::uint16_t salvo_num, const SALVO* write_salvo);
void update_salvo_record(std::uint8_t salvo, const char* label, std::uint8_t key);
void load_salvo();

// ---- List screen -------------------------------------------------------------
void edit_salvos();
void salvo_screen();
void display_salvos(std::uint16_t start_salvo);
void put_salvo(const SALVO* put_salvo, int display, int position);
void salvo_down_key();
void salvo_up_key();
void salvo_page_down();
void salvo_page_up();

// ---- Editor --------------------------------------------------------------------
int edit_salvo(int salvo_exists);
void clear_user_strings();
void update_user_strings();
void change_field(int* field, int direction);
int check_errors(int field, int chars);
void set_buttons(int field);
void lookup_label();
int delete_prompt(int x, int y);

// ---- Transmission and firing -----------------------------------------------------
// False when SALVO.DAT could not be read (the message has been shown).
bool create_salvo_alphas();
void send_salvos(int x, int y);
int trigger_prompt(int x, int y);
void trigger_salvo();
void received_salvo_count();
void received_salvo_key();
void received_salvo_data();

// Registers the receive handlers of this subsystem with the receive pump.
void register_salvo_handlers();
