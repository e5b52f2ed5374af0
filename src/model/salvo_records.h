// The salvo file as one block of whole 14-byte records: read whole, and
// written back as one atomic replacement, so a failure never leaves a
// half-changed file and a stale count can never cut the wrong record. What
// the records mean, and their changes in memory, are the salvo folder's
// (salvo/salvo_records.h).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

constexpr int kSalvoRecordBytes = 14;
constexpr int kMaxSalvoRecords = 1000;  // what the list lets the operator make, and what is sent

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

}  // namespace salvo_records
