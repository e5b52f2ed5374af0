/*
 * Converts between SALVO structs and the fixed 14-byte records kept back to back in one byte
 * vector, and edits that vector in place. Positions count from 1, so position 3 starts at byte 28.
 * sorted_position yields the place that insert_at expects when the list is to stay in number
 * order.
 */
#include "salvo/salvo_records.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "salvo/salvo_data.h"

namespace salvo_records {

void encode(const SALVO& salvo, std::uint8_t* bytes) {
    bytes[0] = salvo.number;
    std::memcpy(bytes + 1, salvo.label, kLabelChars);
    bytes[9] = salvo.key;
    bytes[10] = salvo.input;
    bytes[11] = salvo.output;
    bytes[12] = salvo.relay;
    bytes[13] = salvo.control;
}

void decode(const std::uint8_t* bytes, SALVO& salvo) {
    // Clears flags left from an earlier decode, since the code below only ever sets them.
    salvo = SALVO{};
    salvo.number = bytes[0];
    std::memcpy(salvo.label, bytes + 1, kLabelChars);
    salvo.label[kLabelChars] = '\0';
    salvo.key = bytes[9];
    salvo.input = bytes[10];
    salvo.output = bytes[11];
    salvo.relay = bytes[12];
    salvo.control = bytes[13];

    // One crosspoint action and one relay action at most, each by its own precedence.
    const std::uint8_t c = salvo.control;
    // With both the sum_on and take bits set, only sum_on is raised. The control byte keeps both
    // bits, and encode writes that byte, not the flags.
    if (c & salvo_control::sum_on) salvo.sum_on = 1;
    else if (c & salvo_control::sum_off) salvo.sum_off = 1;
    else if (c & salvo_control::take) salvo.take = 1;
    if (c & salvo_control::latch) salvo.latch = 1;
    else if (c & salvo_control::release) salvo.release = 1;
    else if (c & salvo_control::momentary) salvo.momentary = 1;
}

int sorted_position(const Records& records, std::uint8_t number) {
    // Relies on ascending numbers: for 3, 5, 5, 9 a new 5 gets position 4, and an empty list gives
    // 1.
    int position = 1;
    while (position <= records.count() && records.number_at(position) <= number) ++position;
    return position;
}

void insert_at(Records& records, int position, const SALVO& salvo) {
    if (position < 1 || position > records.count() + 1) return;
    std::uint8_t bytes[kSalvoRecordBytes];
    encode(salvo, bytes);
    records.bytes.insert(records.bytes.begin() + static_cast<std::ptrdiff_t>(position - 1) * kSalvoRecordBytes,
                         bytes, bytes + kSalvoRecordBytes);
}

void erase(Records& records, int position) {
    if (!records.holds(position)) return;
    auto first = records.bytes.begin() + static_cast<std::ptrdiff_t>(position - 1) * kSalvoRecordBytes;
    records.bytes.erase(first, first + kSalvoRecordBytes);
}

void overwrite(Records& records, int position, const SALVO& salvo) {
    if (records.holds(position)) encode(salvo, records.at(position));
}

void relabel(Records& records, std::uint8_t number, const char* label, std::uint8_t key) {
    // Runs through the whole list because several records can share a number.
    for (int p = 1; p <= records.count(); ++p) {
        std::uint8_t* record = records.at(p);
        if (record[0] != number) continue;
        std::memcpy(record + 1, label, kLabelChars);
        record[9] = key;
    }
}

}  // namespace salvo_records
