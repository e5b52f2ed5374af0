// Labels as files store them: exactly 8 bytes each, whatever they hold,
// so a label with a line feed or a NUL in it cannot shift what follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/system_tables.h"

// Appends the label's 8 bytes; characters after an early NUL are written as blanks.
void append_label_record(std::vector<std::uint8_t>& out, const Label& label);

// Reads one label record from [*cursor, end) and advances past it. At the
// end of the data a label that gets no byte is left unchanged; a partial
// record gives a shorter label.
void read_label_record(const std::uint8_t*& cursor, const std::uint8_t* end, Label& label);
