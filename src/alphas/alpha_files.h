// The default labels shipped with the program ("dfltalph.inf"), and the
// alpha files the operator saves and loads: the labels, links and notes of
// one side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/system_tables.h"

// Reads both label tables from the default label file; without the file
// the program cannot start and ends with status 1.
void setup_default_alphas();

// ---- The alpha file ----------------------------------------------------------
// 256 labels of 8 bytes, the 128 link bytes, then the 256 notes of 129
// bytes each. It does not say which side it came from.
constexpr std::size_t kAlphaFileLabelBytes = kChannels * kLabelChars;
constexpr std::size_t kAlphaFileLinkBytes = kLinkPairs;
constexpr std::size_t kAlphaFileNoteBytes = kChannels * sizeof(Note);
constexpr std::size_t kAlphaFileBytes = kAlphaFileLabelBytes + kAlphaFileLinkBytes + kAlphaFileNoteBytes;

// The tables of one side an alpha file is read into (a copy of the side's,
// which the model then loads).
struct AlphaTables {
    Label* labels;
    std::uint8_t* links;
    Note* notes;
};
// The tables of one side an alpha file is written from, read-only.
struct AlphaTablesView {
    const Label* labels;
    const std::uint8_t* links;
    const Note* notes;
    AlphaTablesView(const Label* l, const std::uint8_t* k, const Note* n) : labels(l), links(k), notes(n) {}
    AlphaTablesView(const AlphaTables& t) : labels(t.labels), links(t.links), notes(t.notes) {}
};

