#include "model/system_tables.h"

#include <vector>

Label input_alphas[kChannels];
Label output_alphas[kChannels];
Label sorted_input_alphas[kChannels];
Label sorted_output_alphas[kChannels];
std::uint8_t ialpha_sort_table[kChannels + 1];
std::uint8_t oalpha_sort_table[kChannels + 1];
std::uint8_t input_links[kLinkPairs];
std::uint8_t output_links[kLinkPairs];
std::uint8_t input_bit_links[kLinkPairs / 8];
std::uint8_t output_bit_links[kLinkPairs / 8];
std::uint8_t button_tables[kTemplates][kButtons];
std::uint8_t output_button_templates[kChannels];
Note input_chan_notes[kChannels];
Note output_chan_notes[kChannels];
std::uint8_t outputs[kChannels];
std::uint8_t inhibits[kChannels][kChannels];
std::uint8_t inhibit_bits[kChannels * kChannels / 8];
std::uint8_t qmt_ports[kModules][kModulePorts];
std::uint8_t active_qmts[32];
std::uint8_t active_xys[24];
std::uint8_t qmt1_8;
std::uint8_t qmt9_16;
std::uint8_t xy1_6;
char system_defstr[kSystemLines][17];

namespace {

std::vector<StateReset>& state_resets() {
    static std::vector<StateReset> resets;
    return resets;
}

void reset_frame_tables() {
    zero_table(input_alphas);
    zero_table(output_alphas);
    zero_table(sorted_input_alphas);
    zero_table(sorted_output_alphas);
    zero_table(ialpha_sort_table);
    zero_table(oalpha_sort_table);
    zero_table(input_links);
    zero_table(output_links);
    zero_table(input_bit_links);
    zero_table(output_bit_links);
    for (int t = 0; t < kTemplates; ++t)
        for (int b = 0; b < kButtons; ++b) button_tables[t][b] = static_cast<std::uint8_t>(b);
    zero_table(output_button_templates);
    zero_table(input_chan_notes);
    zero_table(output_chan_notes);
    zero_table(outputs);
    zero_table(inhibits);
    zero_table(inhibit_bits);
    zero_table(qmt_ports);
    zero_table(active_qmts);
    zero_table(active_xys);
    qmt1_8 = qmt9_16 = xy1_6 = 0;
    zero_table(system_defstr);
}

// The tables hold their start values from the first moment of the run.
const bool tables_ready = (reset_frame_tables(), true);

}  // namespace

void add_state_reset(StateReset reset) {
    state_resets().push_back(reset);
    reset();
}

void reset_system_tables() {
    reset_frame_tables();
    for (StateReset reset : state_resets()) reset();
}
