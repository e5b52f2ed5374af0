// What the routing tools' tests share: labels with a few known names, and
// the take and map frames as the controller sends them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/frame.h"
#include "model/system_tables.h"
#include "sim/frames.h"

namespace routing_fixture {

using Bytes = std::vector<std::uint8_t>;

inline void set_label(Label& label, const char* text) {
    std::memset(label, ' ', kLabelChars);
    std::memcpy(label, text, std::min(std::strlen(text), std::size_t(kLabelChars)));
    label[kLabelChars] = '\0';
}

// Inputs "IN 1" to "IN 256" and outputs "OUT 1" on, but for these: inputs 2
// and 3 are "CAM 2" and "CAM 3", input 12 "12 VTR", input 41 "cam 41",
// input 200 "VTR 200"; outputs 5, 10 and 101 are "STUDIO A", "STUDIO B"
// and "STUDIO C".
inline void name_channels() {
    char text[16];
    for (int k = 0; k < kChannels; ++k) {
        std::snprintf(text, sizeof text, "IN %d", k + 1);
        set_label(model::detail::writable_frame().input_alphas[k], text);
        std::snprintf(text, sizeof text, "OUT %d", k + 1);
        set_label(model::detail::writable_frame().output_alphas[k], text);
    }
    set_label(model::detail::writable_frame().input_alphas[1], "CAM 2");
    set_label(model::detail::writable_frame().input_alphas[2], "CAM 3");
    set_label(model::detail::writable_frame().input_alphas[11], "12 VTR");
    set_label(model::detail::writable_frame().input_alphas[40], "cam 41");
    set_label(model::detail::writable_frame().input_alphas[199], "VTR 200");
    set_label(model::detail::writable_frame().output_alphas[4], "STUDIO A");
    set_label(model::detail::writable_frame().output_alphas[9], "STUDIO B");
    set_label(model::detail::writable_frame().output_alphas[100], "STUDIO C");
}

inline Bytes take_frame(int out, int in) {
    return sim::addressed_frame(sim::code::take, out, {static_cast<std::uint8_t>(in)});
}

inline Bytes map_frame(const std::array<std::uint8_t, kChannels>& map) {
    return sim::paired_frame(sim::code::crosspoint_map, Bytes(map.begin(), map.end()));
}

}  // namespace routing_fixture
