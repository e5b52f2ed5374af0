/*
 * Defines the working data shared by the salvo screens and registers one function that returns it
 * to its starting state.
 */
#include "salvo/salvo_data.h"

SALVO salvo1;
SALVO* working_salvo;
std::uint16_t number_of_salvos;
std::uint16_t current_salvo;
std::int16_t salvo_curpos;
std::int16_t num_salvo_alphas;
std::int16_t alpha_count;
Label salvo_alphas[kSalvoLabels];
std::uint8_t salvo_sort_table[kSalvoLabels];
std::uint8_t salvo_key_table[kSalvoLabels];
char user_strings[10][9];

namespace {

void reset_salvo_data() {
    salvo1 = SALVO{};
    working_salvo = &salvo1;
    number_of_salvos = 0;
    current_salvo = 0;
    salvo_curpos = 1;
    num_salvo_alphas = 0;
    alpha_count = 0;
    zero_table(salvo_alphas);
    zero_table(salvo_sort_table);
    zero_table(salvo_key_table);
    zero_table(user_strings);
}

// The comma expression registers the reset during static initialisation; the flag exists only to
// make that call happen.
const bool registered = (add_state_reset(reset_salvo_data), true);

}  // namespace
