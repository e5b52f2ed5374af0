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

#include "model/salvo_records.h"
#include "salvo/salvo_data.h"

// ---- Records and the salvo file --------------------------------------------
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

// ---- List screen -------------------------------------------------------------
void edit_salvos();

// ---- Transmission and firing -----------------------------------------------------

// Registers the receive handlers of this subsystem with the receive pump.
void register_salvo_handlers();
