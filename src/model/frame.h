// The frame as the terminal knows it, in one object: its configuration
// tables (labels, links, notes, routing, inhibits, button templates, modules
// and the system description) and the state of the link to it; beside it,
// the settings of the run. Both live for the whole run, and a reset puts
// them back to their start values in one assignment.
//
// Readers outside the model take the frame from model/view.h and change it
// through the model's operations (model/model.h).
#pragma once

#include <cstdint>
#include <ctime>

#include "model/awaited_takes.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "model/session.h"
#include "model/settings.h"
#include "model/system_tables.h"

namespace model {

struct Frame {
    constexpr Frame() {
        for (int t = 0; t < kTemplates; ++t)
            for (int b = 0; b < kButtons; ++b) button_tables[t][b] = static_cast<std::uint8_t>(b);
    }

    Label input_alphas[kChannels] = {};
    Label output_alphas[kChannels] = {};
    Label sorted_input_alphas[kChannels] = {};
    Label sorted_output_alphas[kChannels] = {};
    std::uint8_t ialpha_sort_table[kChannels + 1] = {};
    std::uint8_t oalpha_sort_table[kChannels + 1] = {};
    std::uint8_t input_links[kLinkPairs] = {};
    std::uint8_t output_links[kLinkPairs] = {};
    std::uint8_t input_bit_links[kLinkPairs / 8] = {};
    std::uint8_t output_bit_links[kLinkPairs / 8] = {};
    std::uint8_t button_tables[kTemplates][kButtons] = {};  // each template's buttons start as 0 to 63
    std::uint8_t output_button_templates[kChannels] = {};
    Note input_chan_notes[kChannels] = {};
    Note output_chan_notes[kChannels] = {};
    std::uint8_t outputs[kChannels] = {};                  // each output's input
    std::uint8_t inhibits[kChannels][kChannels] = {};      // [output][input]
    std::uint8_t inhibit_bits[kChannels * kChannels / 8] = {};
    std::uint8_t qmt_ports[kModules][kModulePorts] = {};
    std::uint8_t active_qmts[32] = {};
    std::uint8_t active_xys[24] = {};
    std::uint8_t qmt1_8 = 0;
    std::uint8_t qmt9_16 = 0;
    std::uint8_t xy1_6 = 0;
    char system_defstr[kSystemLines][17] = {};

    Link link;
    AwaitedTakes awaited;
};

// The run's state as one value: a reset assigns it a fresh one.
struct RunState {
    Frame frame;
    Settings settings;
    Session session;
};
namespace detail {
extern constinit RunState run_state;
}  // namespace detail

// The link's state is changed only by its operations (model/link.h) and
// the model's own; everyone reads it here.
inline const Link& link() { return detail::run_state.frame.link; }
namespace detail {
// For those operations, and for a test that sets up a scene.
inline Link& writable_link() { return run_state.frame.link; }
}  // namespace detail

// The frame's tables are changed only by the model's operations
// (model/model.h, model/configuration.h, model/link.h); everyone reads them here.
inline const Frame& frame() { return detail::run_state.frame; }
namespace detail {
// For those operations, and for a test that sets up a scene.
inline Frame& writable_frame() { return run_state.frame; }
}  // namespace detail
// The line's counters are counted through model::count (below); everyone reads them here.
inline const LinkCounters& link_counters() { return detail::run_state.frame.link.counters; }
namespace detail {
inline LinkCounters& writable_counters() { return run_state.frame.link.counters; }
}  // namespace detail
inline Settings& settings() { return detail::run_state.settings; }
inline Session& session() { return detail::run_state.session; }

}  // namespace model

// The link as every screen shows it (LINK DOWN while false). Nothing is
// sent into a link that is down: takes, salvo fires and sends from any
// place ask this first and say why they did not go.
inline bool link_up() { return model::link().connected == 1; }

inline void count_drop(DropReason reason) { ++model::detail::writable_counters().frames_dropped[static_cast<int>(reason)]; }
inline void count_accepted(std::uint8_t code) { ++model::detail::writable_counters().frames_accepted[code & 0x7F]; }

// What the line did, counted where it happens: the device, the driver, the
// request sender and the pump count here; the link status window, the link
// log and the metrics read model::link_counters().
namespace model::count {
inline LinkCounters& counters() { return detail::writable_counters(); }
inline void bytes_sent(std::uint64_t n = 1) { counters().bytes_sent += n; }
inline void bytes_unsent(std::uint64_t n = 1) { counters().bytes_unsent += n; }
inline void bytes_received(std::uint64_t n) { counters().bytes_received += n; }
inline void ring_overflow(std::uint64_t n) { counters().ring_overflow_bytes += n; }
inline void modem_text_byte() { ++counters().modem_text_bytes; }
inline void frame_sent() { ++counters().frames_sent; }
inline void poll_sent() { ++counters().polls_sent; }
inline void map_requested() { ++counters().map_requests; }
inline void configuration_requested() { ++counters().configuration_requests; }
inline void overrun() { ++counters().overruns; }
inline void parity_error() { ++counters().parity_errors; }
inline void framing_error() { ++counters().framing_errors; }
inline void break_received() { ++counters().breaks; }
// The heartbeat's stamps, to the second.
inline void answer_heard_at(std::time_t when) { counters().last_answer_at = when; }
inline void link_went_at(bool up, std::time_t when) { (up ? counters().went_yes_at : counters().went_no_at) = when; }
}  // namespace model::count
