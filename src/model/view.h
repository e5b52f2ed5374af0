// The frame as its readers see it: the network protocols, the coming
// services and every other reader take the frame's state from here, never
// from the tables themselves, and change it only through the model's
// operations (model/model.h).
#pragma once

#include <cstdint>
#include <optional>

#include "model/events.h"
#include "model/frame.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "model/system_tables.h"

namespace model {

class View {
public:
    // The input of the take awaited on an output: sent less than
    // kTakeConfirmMs ago and not yet reported; none otherwise.
    std::optional<std::uint8_t> awaited_take(int output) const;
    // When the next awaited take runs out (the platform's steady clock), or -1.
    std::int64_t next_take_deadline() const;

    // The input the frame last reported on an output (0 to 255).
    std::uint8_t route(int output) const { return model::frame().outputs[channel(output)]; }
    // A label's 8 bytes; a received one may lack its NUL.
    const Label& input_label(int input) const { return model::frame().input_alphas[channel(input)]; }
    const Label& output_label(int output) const { return model::frame().output_alphas[channel(output)]; }
    const Label& label(Side side, int channel_number) const {
        return side == Side::inputs ? input_label(channel_number) : output_label(channel_number);
    }
    // Whether stereo pair `pair` (0 to 127: channels 2 * pair and 2 * pair + 1) is linked.
    bool linked(Side side, int pair) const {
        const int p = pair >= 0 && pair < kLinkPairs ? pair : 0;
        return (side == Side::inputs ? model::frame().input_links[p] : model::frame().output_links[p]) == 1;
    }
    bool inhibited(int output, int input) const { return model::frame().inhibits[channel(output)][channel(input)] == 1; }
    // The link as last judged: YES (true) or NO.
    bool link_up() const { return model::link().connected == 1; }
    // A dial, a retrieval or a bulk send holds the line: polls and takes wait.
    bool line_held() const { return model::link().ok_poll != 1; }
    const LinkCounters& counters() const { return model::link_counters(); }

private:
    static int channel(int k) { return k >= 0 && k < kChannels ? k : 0; }
};

// The one view, for the whole run.
inline const View& view() {
    static const View the_view;
    return the_view;
}

}  // namespace model
