// Alphabetical order of labels: the input and output tables, and the salvo labels.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/system_tables.h"

// True when the label's first characters are those of prefix (at most 8),
// compared as capitals the same way; an empty prefix begins every label.
bool label_begins_with(const char* label, std::string_view prefix);

// Sorts `count` labels (at most 256) into `sorted`; order[k] is the index in
// `labels` of the label at sorted place k. Equal labels keep the order the
// controller and other workstations have always been sent.
void sort_labels(const Label* labels, int count, Label* sorted, std::uint8_t* order);

// Rebuild the sorted label table and the sort table of one side.
void sort_inalphas();
void sort_outalphas();
