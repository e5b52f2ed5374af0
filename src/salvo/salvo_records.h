// The salvo file's records (model/salvo_records.h) as the salvo folder
// reads and changes them in memory, for the operations of salvo_file.cpp
// and the senders.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/salvo_records.h"
#include "salvo/salvo.h"
#include "salvo/salvo_data.h"

namespace salvo_records {

// The 14 bytes of a record: number, 8 label bytes, key, input, output, relay, control.
void encode(const SALVO& salvo, std::uint8_t* bytes);
// The stored fields and the flags decoded from `control`.
void decode(const std::uint8_t* bytes, SALVO& salvo);

// Where a record of this number goes: after every record of an equal or smaller number.
int sorted_position(const Records& records, std::uint8_t number);
void insert_at(Records& records, int position, const SALVO& salvo);  // 1 .. count + 1
void erase(Records& records, int position);
void overwrite(Records& records, int position, const SALVO& salvo);
void relabel(Records& records, std::uint8_t number, const char* label, std::uint8_t key);

}  // namespace salvo_records
