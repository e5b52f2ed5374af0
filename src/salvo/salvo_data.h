// The salvo working data: the record being edited, the count and place in
// the salvo list, the editor's field texts, and the salvo labels with their
// sort and key tables as they are sent and received.
#pragma once

#include <cstdint>

#include "model/system_tables.h"

constexpr int kSalvoLabels = 128;

// ---- Salvo record --------------------------------------------------------
struct SALVO {
    char label[kLabelChars + 1];
    std::uint8_t number;   // salvo number, 0-based
    std::uint8_t key;      // pass key, 0-based
    std::uint8_t input;
    std::uint8_t output;
    std::uint8_t relay;
    std::uint8_t control;  // the action byte as stored and sent
    unsigned take : 1;
    unsigned sum_on : 1;
    unsigned sum_off : 1;
    unsigned momentary : 1;
    unsigned latch : 1;
    unsigned release : 1;
};

extern SALVO salvo1;
extern SALVO* working_salvo;
extern std::uint16_t number_of_salvos;
extern std::uint16_t current_salvo;
extern std::int16_t salvo_curpos;
extern std::int16_t num_salvo_alphas;
extern std::int16_t alpha_count;
extern Label salvo_alphas[kSalvoLabels];
extern std::uint8_t salvo_sort_table[kSalvoLabels];
extern std::uint8_t salvo_key_table[kSalvoLabels];
extern char user_strings[10][9];
