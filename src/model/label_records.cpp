/*
 * Writes labels as blank-padded fixed-width fields and reads them back with the padding kept.
 */
#include "model/label_records.h"

#include <algorithm>

void append_label_record(std::vector<std::uint8_t>& out, const Label& label) {
    bool ended = false;
    for (int k = 0; k < kLabelChars; ++k) {
        ended = ended || label[k] == '\0';
        out.push_back(ended ? ' ' : static_cast<std::uint8_t>(label[k]));
    }
}

void read_label_record(const std::uint8_t*& cursor, const std::uint8_t* end, Label& label) {
    std::ptrdiff_t available = std::min<std::ptrdiff_t>(kLabelChars, end - cursor);
    if (available <= 0) return;
    std::copy(cursor, cursor + available, label);
    // With 3 bytes left the NUL lands at index 3; a full record needs label[kLabelChars] to exist.
    label[available] = '\0';
    cursor += available;
}
