#include "ui/link_marker.h"

#include <array>
#include <cstring>

#include "model/frame.h"
#include "model/link_state.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "ui/screen_kit.h"

namespace {

constexpr int kLength = 11;  // " LINK DOWN "
const std::uint8_t kMarkerAttr = con::make_attr(con::WHITE, con::RED);

struct Marker {
    int said = -1;        // the link state the title last told; -1 none yet
    bool drawn = false;   // the marker was drawn and `under` holds what it covers
    std::array<con::Cell, kLength> under{};
    bool bell = true;
} marker;

con::Cell marker_cell(int i) { return con::Cell{static_cast<std::uint8_t>(kLinkMarkerText[i]), kMarkerAttr}; }

bool marker_showing() {
    const con::Screen& s = con::screen();
    for (int i = 0; i < kLength; ++i)
        if (!(s.at(kLinkMarkerColumn + i, kLinkMarkerRow) == marker_cell(i))) return false;
    return true;
}

void draw_marker() {
    con::Screen& s = con::screen();
    for (int i = 0; i < kLength; ++i) {
        con::Cell& cell = s.at(kLinkMarkerColumn + i, kLinkMarkerRow);
        marker.under[static_cast<std::size_t>(i)] = cell;
        cell = marker_cell(i);
    }
    marker.drawn = true;
}

// Only the cells that still show the marker go back: a screen that drew
// over them since keeps what it drew.
void take_marker_down() {
    con::Screen& s = con::screen();
    for (int i = 0; i < kLength; ++i) {
        con::Cell& cell = s.at(kLinkMarkerColumn + i, kLinkMarkerRow);
        if (cell == marker_cell(i)) cell = marker.under[static_cast<std::size_t>(i)];
    }
    marker.drawn = false;
}

}  // namespace

void link_marker_pass() {
    const int up = model::link().connected == 1 ? 1 : 0;
    if (up != marker.said) {
        platform::set_window_title(up ? "tmrterm - CONNECTED" : "tmrterm - LINK DOWN");
        if (marker.said == 1 && marker.bell) platform::ring_bell();
        marker.said = up;
    }
    if (!up && !marker_showing()) draw_marker();
    // A saved region written back may bring the marker back after it went.
    else if (up && (marker.drawn || marker_showing())) take_marker_down();
}

void set_link_bell(bool on) { marker.bell = on; }

void reset_link_marker() {
    const bool bell = marker.bell;
    marker = Marker{};
    marker.bell = bell;
}
