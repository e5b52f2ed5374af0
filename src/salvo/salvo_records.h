// The salvo file as one block of whole 14-byte records, for the operations
// of salvo_file.cpp and the senders: read whole, changed in memory, and
// written back as one atomic replacement, so a failure never leaves a
// half-changed file and a stale count can never cut the wrong record.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "salvo/salvo.h"
#include "salvo/salvo_data.h"

namespace salvo_records {

struct Records {
    std::vector<std::uint8_t> bytes;  // whole records only

    int count() const { return static_cast<int>(bytes.size() / kSalvoRecordBytes); }
    bool holds(int position) const { return position >= 1 && position <= count(); }
    std::uint8_t* at(int position) { return &bytes[static_cast<std::size_t>(position - 1) * kSalvoRecordBytes]; }
    const std::uint8_t* at(int position) const { return &bytes[static_cast<std::size_t>(position - 1) * kSalvoRecordBytes]; }
    std::uint8_t number_at(int position) const { return at(position)[0]; }
};

enum class Loaded { ok, missing, unreadable };

// Reads a salvo file; a partial record at its end is left out. A file that
// is not there reads as no records.
Loaded load(std::string_view name, Records& records);
// Replaces the file with the records as one step.
bool save(std::string_view name, const Records& records);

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
