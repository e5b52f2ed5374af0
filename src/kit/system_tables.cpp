/*
 * Defines the terminal's global tables, link flags, receive buffers and settings, and gives them
 * their start values in one place. The definitions carry no initialisers: the language zeroes them
 * first, and reset_system_tables then writes the real start values, several of which are not zero.
 * A constant at the end of the file calls that function during start-up, and a later call brings
 * the same state back. A variable added here needs a line in the reset too, or it would keep its
 * old value across one.
 */
#include "kit/system_tables.h"

#include <cstring>

Label input_alphas[kChannels];
Label output_alphas[kChannels];
Label sorted_input_alphas[kChannels];
Label sorted_output_alphas[kChannels];
std::uint8_t ialpha_sort_table[kChannels + 1];
std::uint8_t oalpha_sort_table[kChannels + 1];
std::uint8_t input_links[kLinkPairs];
std::uint8_t output_links[kLinkPairs];
// One bit per pair, so 128 pairs take 16 bytes, while input_links spends a whole byte on each
// pair.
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

std::int16_t connected;
std::int16_t got_poll_response;
std::int32_t missed_polls;
std::int16_t ok_poll;
std::int16_t got_mcu_xmap;
std::int16_t refresh_mcu_xmap;
std::int16_t xmap_req_count;
std::int16_t allow_mcu_links;
std::int16_t got_sysinfo;
std::int16_t got_mcu_masks;
char time_string[30];
char prt_str[30];

std::uint8_t ctl_char;
std::uint8_t address_1;
std::uint8_t address_2;
std::uint8_t check_sum;
std::uint8_t rx_buf;
std::int16_t temp_buffer_count;
std::uint8_t temp_recv_buffer[kReceiveBufferSize];
std::uint8_t port_input_buffer[kPortInputBufferSize];

std::int16_t port;
std::int16_t baudrate;
std::int16_t data_bits;
std::int16_t stopbit;
char parity;
std::int16_t run_wakeup;
std::int16_t exit_save;
std::int16_t fetch_system_info;
std::int16_t run_server;
std::int16_t tally_active;
unsigned char dial_string[kDialStringSize + 1];
std::int16_t loop;
std::int16_t menu;
std::int16_t screen_active;
char menus[11][38];
std::uint8_t server_id_num;
std::int16_t in_page;
std::int16_t out_page;

std::int16_t m1, m2, m3, m4;
std::uint8_t keystroke;
std::int16_t xpos, ypos;

namespace {
template <typename T>
void zero(T& table) {
    // The parameter is a reference to the array itself, so sizeof covers the whole table:
    // zero(input_alphas) clears 256 labels of 9 bytes, 2304 in all. Given a pointer, it would
    // clear only the pointer.
    std::memset(&table, 0, sizeof table);
}
}  // namespace

void reset_system_tables() {
    zero(input_alphas);
    zero(output_alphas);
    zero(sorted_input_alphas);
    zero(sorted_output_alphas);
    zero(ialpha_sort_table);
    zero(oalpha_sort_table);
    zero(input_links);
    zero(output_links);
    zero(input_bit_links);
    zero(output_bit_links);
    // Each template starts with every button holding its own number, so button 5 holds 5 in all 64
    // templates. The zeros written next put every output on template 0.
    for (int t = 0; t < kTemplates; ++t)
        for (int b = 0; b < kButtons; ++b) button_tables[t][b] = static_cast<std::uint8_t>(b);
    zero(output_button_templates);
    zero(input_chan_notes);
    zero(output_chan_notes);
    zero(outputs);
    zero(inhibits);
    zero(inhibit_bits);
    zero(qmt_ports);
    zero(active_qmts);
    zero(active_xys);
    qmt1_8 = qmt9_16 = xy1_6 = 0;
    zero(system_defstr);

    salvo1 = SALVO{};
    // Points back at the static record, so after a reset the pointer is not null and there is
    // nothing to free.
    working_salvo = &salvo1;
    number_of_salvos = 0;
    current_salvo = 0;
    salvo_curpos = 1;
    num_salvo_alphas = 0;
    alpha_count = 0;
    zero(salvo_alphas);
    zero(salvo_sort_table);
    zero(salvo_key_table);
    zero(user_strings);

    connected = 0;
    got_poll_response = 0;
    missed_polls = 0;
    ok_poll = 1;
    got_mcu_xmap = 0;
    refresh_mcu_xmap = 0;
    xmap_req_count = 0;
    allow_mcu_links = 1;
    got_sysinfo = 0;
    // Belongs with the masks zeroed above: while this is 0, those zeros mean unknown, not switched
    // off.
    got_mcu_masks = 0;
    zero(time_string);
    zero(prt_str);

    ctl_char = 0xFF;
    address_1 = 0xFF;
    address_2 = 0xFF;
    check_sum = 0;
    rx_buf = 0;
    temp_buffer_count = 0;
    zero(temp_recv_buffer);
    zero(port_input_buffer);

    port = 2;
    // Fits the signed 16-bit field, whose largest value is 32767; a higher rate is held as a
    // negative pattern.
    baudrate = 19200;
    data_bits = 8;
    stopbit = 1;
    parity = 'N';
    run_wakeup = 1;
    exit_save = 1;
    fetch_system_info = 0;
    run_server = 0;
    tally_active = 0;
    zero(dial_string);
    loop = 1;
    menu = 1;
    screen_active = screens::main_menu;
    zero(menus);
    server_id_num = 0;
    in_page = 0;
    out_page = 0;

    m1 = m2 = m3 = m4 = 0;
    keystroke = 0;
    xpos = ypos = 0;
}

namespace {
// The tables hold their start values from the first moment of the run.
const bool tables_ready = (reset_system_tables(), true);
}  // namespace
