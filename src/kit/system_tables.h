// Every datum of the terminal under its one name: the configuration of the
// frame, the link and screen state, and the start-up settings. All tables
// are fixed in size and live for the whole run.
#pragma once

#include <cstdint>

// ---- Sizes ---------------------------------------------------------------
constexpr int kChannels = 256;        // inputs, and outputs
constexpr int kLinkPairs = 128;       // stereo pairs per side
constexpr int kLabelChars = 8;        // a label is 8 characters and a NUL
constexpr int kNoteChars = 128;       // a note is up to 128 characters and a NUL
constexpr int kTemplates = 64;        // pushbutton templates
constexpr int kButtons = 64;          // buttons per template
constexpr int kModules = 16;          // switcher modules
constexpr int kModulePorts = 16;      // panel ports per module
constexpr int kSystemLines = 17;      // system description lines
constexpr int kSalvoLabels = 128;

using Label = char[kLabelChars + 1];
using Note = char[kNoteChars + 1];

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

// ---- Frame configuration -------------------------------------------------
extern Label input_alphas[kChannels];
extern Label output_alphas[kChannels];
extern Label sorted_input_alphas[kChannels];
extern Label sorted_output_alphas[kChannels];
extern std::uint8_t ialpha_sort_table[kChannels + 1];
extern std::uint8_t oalpha_sort_table[kChannels + 1];
extern std::uint8_t input_links[kLinkPairs];
extern std::uint8_t output_links[kLinkPairs];
extern std::uint8_t input_bit_links[kLinkPairs / 8];
extern std::uint8_t output_bit_links[kLinkPairs / 8];
extern std::uint8_t button_tables[kTemplates][kButtons];
extern std::uint8_t output_button_templates[kChannels];
extern Note input_chan_notes[kChannels];
extern Note output_chan_notes[kChannels];
extern std::uint8_t outputs[kChannels];
extern std::uint8_t inhibits[kChannels][kChannels];  // [output][input]
extern std::uint8_t inhibit_bits[kChannels * kChannels / 8];
extern std::uint8_t qmt_ports[kModules][kModulePorts];
extern std::uint8_t active_qmts[32];
extern std::uint8_t active_xys[24];
extern std::uint8_t qmt1_8;
extern std::uint8_t qmt9_16;
extern std::uint8_t xy1_6;
extern char system_defstr[kSystemLines][17];

// ---- Salvo working data --------------------------------------------------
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

// ---- Link and heartbeat state --------------------------------------------
extern std::int16_t connected;
extern std::int16_t got_poll_response;
extern std::int32_t missed_polls;
extern std::int16_t ok_poll;
extern std::int16_t got_mcu_xmap;
extern std::int16_t refresh_mcu_xmap;
extern std::int16_t xmap_req_count;
extern std::int16_t allow_mcu_links;
extern std::int16_t got_sysinfo;
// 1 once the controller has reported its active masks in this run: until
// then the masks are unknown and no switch of a module or bus is sent.
extern std::int16_t got_mcu_masks;
extern char time_string[30];
extern char prt_str[30];

// ---- Receive state -------------------------------------------------------
constexpr int kReceiveBufferSize = 20000;
constexpr int kPortInputBufferSize = 4000;
extern std::uint8_t ctl_char;
extern std::uint8_t address_1;
extern std::uint8_t address_2;
extern std::uint8_t check_sum;
extern std::uint8_t rx_buf;
extern std::int16_t temp_buffer_count;
extern std::uint8_t temp_recv_buffer[kReceiveBufferSize];
extern std::uint8_t port_input_buffer[kPortInputBufferSize];

// ---- Settings and shell state --------------------------------------------
extern std::int16_t port;
extern std::int16_t baudrate;  // a 16-bit pattern: 38400 is held as -27136
extern std::int16_t data_bits;
extern std::int16_t stopbit;
extern char parity;
extern std::int16_t run_wakeup;
extern std::int16_t exit_save;
extern std::int16_t fetch_system_info;
extern std::int16_t run_server;
extern std::int16_t tally_active;
constexpr int kDialStringSize = 20;
extern unsigned char dial_string[kDialStringSize + 1];  // NUL after the 20 characters
extern std::int16_t loop;
extern std::int16_t menu;
extern std::int16_t screen_active;
extern char menus[11][38];
extern std::uint8_t server_id_num;
extern std::int16_t in_page;
extern std::int16_t out_page;

// ---- Screen kit state ----------------------------------------------------
extern std::int16_t m1, m2, m3, m4;
extern std::uint8_t keystroke;
extern std::int16_t xpos, ypos;

// Values of screen_active: which screen is up.
namespace screens {
constexpr std::int16_t main_menu = 0;
constexpr std::int16_t equipment_qmts = 1;
constexpr std::int16_t button_editor = 2;
constexpr std::int16_t alpha_editor = 3;
constexpr std::int16_t crosspoint_map = 4;
constexpr std::int16_t equipment_panels = 5;
constexpr std::int16_t salvo_list = 6;
constexpr std::int16_t salvo_delete_prompt = 7;
constexpr std::int16_t salvo_trigger_prompt = 8;
constexpr std::int16_t help_viewer = 9;
constexpr std::int16_t equipment_xys = 10;
constexpr std::int16_t retrieving = 11;
constexpr std::int16_t equipment_info = 12;
constexpr std::int16_t routing_list = 13;
}  // namespace screens

// Puts every table and flag back to its start value, as at process start.
void reset_system_tables();
