#include "app/link_status.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/link_log.h"
#include "model/frame.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "net/net_service.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "serial/port_driver.h"
#include "serial/wire.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"

namespace {

// ---- The heartbeat's seconds ------------------------------------------------

// Total drops at each heartbeat second, enough to reach a minute back.
struct Sample {
    std::time_t second = 0;
    std::uint64_t dropped = 0;
};
// One sample a second for 64 slots reaches 63 seconds back, a little more than the minute that is
// asked for.
constexpr int kSamples = 64;
Sample samples[kSamples];
int sample_count = 0;
int next_sample = 0;
// The answer total at the last heartbeat; a different total means that an answer has come in
// since.
std::uint64_t answers_seen = 0;

// ---- The window ---------------------------------------------------------------

// Over the main menu, clear of the status line; the shadow reaches column 80 and row 22.
// With the network service running the window grows upwards by its
// section, and the shadow still stops at row 24.
constexpr int kX = 3, kWidth = 76;
constexpr int kLinkTop = 3, kLinkHeight = 18;
// Set by size_window() before anything is drawn; the drawing and the mouse tests all measure from
// these two.
int window_top = kLinkTop, window_height = kLinkHeight;
constexpr int kEscColumn = kX + 69;  // the ESC label in the top border

constexpr int kLabel = con::WHITE;
constexpr int kValue = con::BLACK;
constexpr int kBox = con::LIGHTGRAY;
constexpr int kBack = con::BROWN;

// A count in at most `width` characters: 1234567 becomes "1235k" in 5.
std::string count_text(std::uint64_t n, int width) {
    std::string text = std::to_string(n);
    static const char* const kUnits = "kMGTPE";
    // Each pass rounds to the nearest thousand and moves one unit on, until the text fits or the
    // units run out.
    for (int unit = 0; static_cast<int>(text.size()) > width && kUnits[unit]; ++unit) {
        n = (n + 500) / 1000;
        text = std::to_string(n) + kUnits[unit];
    }
    return text;
}

// "14:03:07", or dashes for never.
std::string time_text(std::time_t t) {
    if (t == 0) return "--:--:--";
    std::tm local = platform::local_time(t);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// A value in its field: cut or padded to width, right-aligned when asked.
void put_value(int x, int y, const std::string& text, int width, bool right = false, int fg = kValue) {
    // Cutting first keeps the pad length from going below zero. The padding also wipes what a
    // longer earlier value left behind, such as the S of "YES" when "NO" replaces it.
    std::string field = text.substr(0, static_cast<std::size_t>(width));
    std::string pad(static_cast<std::size_t>(width) - field.size(), ' ');
    put_text_at(x, y, right ? pad + field : field + pad, fg, kBack);
}

void put_count(int x, int y, std::uint64_t n, int width) { put_value(x, y, count_text(n, width), width, true); }

// A device path too long for its field keeps its end, the part that tells devices apart.
std::string fitted_path(const std::string& path, std::size_t width) {
    if (path.size() <= width) return path;
    // In 44 cells a path of 50 characters becomes "..." and its last 41. The width must be at
    // least 3.
    return "..." + path.substr(path.size() - (width - 3));
}

// Below the header, every count stands in a grid of four columns, 18
// cells each: its name, then the count right-aligned in 6.
constexpr int kColumnWidth = 18;
// Counts end one cell before the next column: they start 18 - 1 - 6 = 11 cells in, just past the
// longest names, such as "interrupted" with its 11 letters.
constexpr int kCountWidth = 6;
int grid_x(int column) { return kX + 2 + column * kColumnWidth; }

// The rows of the grid: a section title, or up to four names.
struct GridRow {
    const char* section;  // nullptr for a row of counts
    const char* names[4];
};
// The order matters: draw_values() fills an array of the same shape, and each count lands beside
// the name at the same row and column.
constexpr GridRow kGrid[] = {
    {" Line ", {}},
    {nullptr, {"bytes in", "bytes out", "not sent", "ring lost"}},
    {nullptr, {"polls", "answered", "map reqs", "config reqs"}},
    {nullptr, {"overruns", "parity", "framing", "breaks"}},
    {" Frames accepted ", {}},
    {nullptr, {"take", "map", "inhibits", "masks"}},
    {nullptr, {"in labels", "out labels", "in links", "out links"}},
    {nullptr, {"buttons", "salvo names", "salvo data", "salvo keys"}},
    {nullptr, {"salvo count", "qmt ports", "system", "all"}},
    {" Frames dropped ", {}},
    {nullptr, {"bad check", "too long", "interrupted", "stray bytes"}},
    {nullptr, {"line error", "not taken", "all", "last minute"}},
};
constexpr int kGridTop = 4;  // the window's row of the first grid row
// The first rows of counts of the two frame sections.
constexpr int kAcceptedRow = 5;
constexpr int kDroppedRow = 10;
// Stops the build when a row added above shifts a frame section without its constant being changed
// too.
static_assert(kGrid[kAcceptedRow - 1].section && kGrid[kDroppedRow - 1].section);

// The frames counted in the "accepted" rows, in the order of their names.
constexpr std::uint8_t kAcceptedCodes[] = {
    wire::take,           wire::crosspoint_map,  wire::inhibit_row,     wire::active_masks,
    wire::input_labels,   wire::output_labels,   wire::input_link_map,  wire::output_link_map,
    wire::button_tables,  wire::salvo_labels,    wire::salvo_data,      wire::salvo_key_table,
    wire::salvo_count,    wire::module_port_table, wire::system_description,
};

void draw_frame() {
    con::set_colors(kBox, kBack);
    draw_box(kX, window_top, kWidth, window_height, BoxLines::double_);
    draw_slot(kX + 2, kX + 16, window_top, BoxLines::double_);
    draw_slot(kEscColumn - 2, kEscColumn + 4, window_top, BoxLines::double_);
    put_text_at(kX + 4, window_top, "Link Status", kLabel, kBack);
    put_text_at(kEscColumn, window_top, "ESC", kLabel, kBack);
    draw_shade_shadow(kX, window_top, kWidth, window_height);

    put_text_at(kX + 2, window_top + 1, "Device", kLabel, kBack);
    put_text_at(kX + 54, window_top + 1, "Format", kLabel, kBack);
    put_text_at(kX + 2, window_top + 2, "State", kLabel, kBack);
    put_text_at(kX + 40, window_top + 2, "lost", kLabel, kBack);
    put_text_at(kX + 54, window_top + 2, "reopened", kLabel, kBack);
    put_text_at(kX + 2, window_top + 3, "Link", kLabel, kBack);
    put_text_at(kX + 16, window_top + 3, "went YES", kLabel, kBack);
    put_text_at(kX + 36, window_top + 3, "went NO", kLabel, kBack);
    put_text_at(kX + 54, window_top + 3, "last answer", kLabel, kBack);

    for (int k = 0; k < static_cast<int>(std::size(kGrid)); ++k) {
        const GridRow& row = kGrid[k];
        int y = window_top + kGridTop + k;
        if (row.section) {
            con::set_colors(kBox, kBack);
            draw_separator(kX, y, kWidth, BoxLines::double_);
            put_text_at(kX + 3, y, row.section, kLabel, kBack);
            continue;
        }
        for (int column = 0; column < 4; ++column)
            if (row.names[column]) put_text_at(grid_x(column), y, row.names[column], kLabel, kBack);
    }
    // On the last row inside the border, counted from the bottom so that it moves down when the
    // network section is added.
    put_text_at(kX + 2, window_top + window_height - 2, "Esc, or a click outside the window, closes it", kBox, kBack);
}

void draw_values() {
    const LinkCounters& c = model::link_counters();
    const LineFormat format = port_line_format(model::settings().port);
    char line[32];
    std::snprintf(line, sizeof line, "%d %d%c%d", format.rate, format.data_bits, format.parity, format.stop_bits);
    put_value(kX + 9, window_top + 1, fitted_path(port_device(model::settings().port), 44), 44);
    put_value(kX + 61, window_top + 1, line, 13);
    // A device server that keeps its own line format is no line set as shown.
    const char* state = !port_connected(model::settings().port)              ? "gone, looked for each second"
                        : port_format_left_to_server(model::settings().port) ? "open; line format not set"
                                                           : "open";
    put_value(kX + 9, window_top + 2, state, 30);
    put_count(kX + 45, window_top + 2, c.device_losses, 6);
    put_count(kX + 66, window_top + 2, c.device_reopens, 8);
    put_value(kX + 9, window_top + 3, model::link().connected == 1 ? "YES" : "NO", 3, false, model::link().connected == 1 ? con::BLUE : con::RED);
    put_value(kX + 25, window_top + 3, time_text(c.went_yes_at), 8);
    put_value(kX + 44, window_top + 3, time_text(c.went_no_at), 8);
    put_value(kX + 66, window_top + 3, time_text(c.last_answer_at), 8);

    std::uint64_t counts[std::size(kGrid)][4] = {
        {},
        {c.bytes_received, c.bytes_sent, c.bytes_unsent, c.ring_overflow_bytes},
        {c.polls_sent, c.polls_answered, c.map_requests, c.configuration_requests},
        {c.overruns, c.parity_errors, c.framing_errors, c.breaks},
    };
    for (int k = 0; k < static_cast<int>(std::size(kAcceptedCodes)); ++k)
        counts[kAcceptedRow + k / 4][k % 4] = c.frames_accepted[kAcceptedCodes[k] & 0x7F];
    counts[kAcceptedRow + 3][3] = frames_accepted_total();
    for (int r = 0; r < kDropReasons; ++r) counts[kDroppedRow + r / 4][r % 4] = c.frames_dropped[r];
    counts[kDroppedRow + 1][2] = frames_dropped_total();
    counts[kDroppedRow + 1][3] = frames_dropped_last_minute(platform::wall_time());

    // Only after a dial: what the modem said, apart from the controller's frames.
    if (c.modem_text_bytes) {
        put_text_at(grid_x(3), window_top + window_height - 2, "modem text", kLabel, kBack);
        put_count(grid_x(3) + kColumnWidth - 1 - kCountWidth, window_top + window_height - 2, c.modem_text_bytes, kCountWidth);
    }

    for (int k = 0; k < static_cast<int>(std::size(kGrid)); ++k) {
        if (kGrid[k].section) continue;
        for (int column = 0; column < 4; ++column)
            if (kGrid[k].names[column])
                put_count(grid_x(column) + kColumnWidth - 1 - kCountWidth, window_top + kGridTop + k, counts[k][column],
                          kCountWidth);
    }
}

// ---- The network service ----------------------------------------------------------

// Below the link's grid: a separator that names the one clients' limit and
// the columns, a row for each service, then the clients connected, each by
// its address and port under its protocol's name, as many as the rows hold.
constexpr int kNetworkTop = kGridTop + static_cast<int>(std::size(kGrid));  // its separator
constexpr int kLastWindowRow = 24;  // the status line stays clear
constexpr int kMostClientRows = 3;

// A column of counts: its name in the separator, its counts right-aligned below the name's end.
struct NetworkColumn {
    const char* name;
    int x;      // of the name, from the window's left edge
    int width;  // of a count, ending where the name ends
};
constexpr NetworkColumn kNetworkColumns[] = {
    {"requests", 29, 8}, {"NAKs", 39, 5}, {"queued", 45, 6}, {"sent", 53, 5}, {"refused", 59, 7}, {"closed", 68, 6},
};
constexpr int kNameX = 2, kAddressX = 11, kAddressWidth = 16;
constexpr int kClientsX = 2, kClientsWidth = 72;

// As many rows of clients as leave the window's shadow above the status line.
int client_rows(std::size_t services) {
    return std::clamp(kLastWindowRow - 1 - (kLinkHeight + 1) - static_cast<int>(services), 1, kMostClientRows);
}

// Rows the section takes: its separator, a row for each service, the clients.
int network_rows(std::size_t services) {
    return services ? 1 + static_cast<int>(services) + client_rows(services) : 0;
}

void size_window() {
    const std::size_t services = net::service_views().size();
    window_height = kLinkHeight + network_rows(services);
    window_top = std::max(1, std::min(kLinkTop, kLastWindowRow - window_height));
}

void draw_network_frame(const std::vector<net::ServiceView>& views) {
    if (views.empty()) return;
    int y = window_top + kNetworkTop;
    con::set_colors(kBox, kBack);
    draw_separator(kX, y, kWidth, BoxLines::double_);
    put_text_at(kX + 3, y, " Network ", kLabel, kBack);
    // The columns' names, in one run of blanks between them.
    const NetworkColumn& first = kNetworkColumns[0];
    const NetworkColumn& last = kNetworkColumns[std::size(kNetworkColumns) - 1];
    const int end = last.x + static_cast<int>(std::string_view(last.name).size()) + 1;
    put_text_at(kX + first.x - 1, y, std::string(static_cast<std::size_t>(end - first.x + 1), ' '), kLabel, kBack);
    for (const NetworkColumn& column : kNetworkColumns) put_text_at(kX + column.x, y, column.name, kLabel, kBack);
}

// The clients as words to lay out: each service's name, then its clients' "address:port".
struct ClientWord {
    std::string text;
    bool is_service;
};

void draw_client_rows(const std::vector<net::ServiceView>& views, int first_row, int rows) {
    std::vector<ClientWord> words;
    std::size_t clients = 0;
    for (const net::ServiceView& v : views) {
        if (v.peers.empty()) continue;
        words.push_back({v.name, true});
        for (const std::string& peer : v.peers) words.push_back({peer, false});
        clients += v.peers.size();
    }
    for (int r = 0; r < rows; ++r) put_value(kX + kClientsX, first_row + r, "", kClientsWidth);
    if (words.empty()) {
        put_value(kX + kClientsX, first_row, "no client connected", kClientsWidth);
        return;
    }
    int row = 0, column = 0;
    std::size_t shown = 0;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const ClientWord& w = words[k];
        const int gap = column == 0 ? 0 : (w.is_service ? 3 : 1);
        // A service's name keeps its first client beside it; the last row keeps room for "+N more".
        int need = gap + static_cast<int>(w.text.size());
        if (w.is_service && k + 1 < words.size()) need += 1 + static_cast<int>(words[k + 1].text.size());
        const bool last_row = row == rows - 1;
        const std::size_t left_after = clients - shown - (w.is_service ? 0 : 1);
        const int reserve = last_row && left_after > 0 ? 9 : 0;
        if (column + need + reserve > kClientsWidth) {
            if (last_row || column == 0) break;  // no row holds more
            ++row;
            column = 0;
            --k;
            continue;
        }
        column += gap;
        put_text_at(kX + kClientsX + column, first_row + row, w.text, w.is_service ? kLabel : kValue, kBack);
        column += static_cast<int>(w.text.size());
        if (!w.is_service) ++shown;
    }
    if (shown < clients)
        put_text_at(kX + kClientsX + column + 1, first_row + row, "+" + std::to_string(clients - shown) + " more", kLabel,
                    kBack);
}

void draw_network_values(const std::vector<net::ServiceView>& views) {
    if (views.empty()) return;
    int y = window_top + kNetworkTop;
    // The one limit of every service together; the routing page's readers have HTTP's own.
    const int connected_clients = net::client_count();
    put_value(kX + 12, y, std::to_string(connected_clients) + "/" + std::to_string(net::kMaxClients) + " ", 6, false,
              kLabel);
    for (std::size_t k = 0; k < views.size(); ++k) {
        const net::ServiceView& v = views[k];
        int row = y + 1 + static_cast<int>(k);
        put_value(kX + kNameX, row, v.name, kAddressX - kNameX - 1, false, kLabel);
        put_value(kX + kAddressX, row, fitted_path(v.address, kAddressWidth), kAddressWidth);
        const std::uint64_t counts[] = {v.stats.requests,  v.stats.naks,    v.stats.takes_queued,
                                        v.stats.takes_sent, v.stats.refused, v.stats.dropped + v.stats.stalled};
        for (std::size_t c = 0; c < std::size(kNetworkColumns); ++c) {
            const NetworkColumn& column = kNetworkColumns[c];
            const int end = column.x + static_cast<int>(std::string_view(column.name).size());
            put_count(kX + end - column.width, row, counts[c], column.width);
        }
    }
    draw_client_rows(views, y + 1 + static_cast<int>(views.size()), client_rows(views.size()));
}

bool inside_window(int column, int row) {
    return column >= kX && column < kX + kWidth && row >= window_top && row < window_top + window_height;
}

}  // namespace

void note_link_second() {
    std::time_t now = platform::wall_time();
    if (model::link_counters().polls_answered != answers_seen) {
        answers_seen = model::link_counters().polls_answered;
        model::count::answer_heard_at(now);
    }
    samples[next_sample] = {now, frames_dropped_total()};
    next_sample = (next_sample + 1) % kSamples;
    if (sample_count < kSamples) ++sample_count;
    log_drops_summary();
}

void note_connection_change(bool connected) {
    model::count::link_went_at(connected, platform::wall_time());
    log_connection_change(connected);
}

std::uint64_t frames_dropped_last_minute(std::time_t now) {
    // The newest second a minute or more ago; before the first, the counts began at 0.
    std::uint64_t before = 0;
    std::time_t newest = 0;
    for (int k = 0; k < sample_count; ++k) {
        const Sample& s = samples[k];
        // At second 1000 the sample of second 940 is chosen if there is one, otherwise the newest
        // before it. With 38 drops then and 50 now, the result is 12.
        if (s.second <= now - 60 && s.second >= newest) {
            newest = s.second;
            before = s.dropped;
        }
    }
    return frames_dropped_total() - before;
}

void reset_link_history() {
    sample_count = 0;
    next_sample = 0;
    answers_seen = model::link_counters().polls_answered;
}

void show_link_status() {
    int saved_x = con::where_x(), saved_y = con::where_y();
    size_window();
    // Must follow size_window() and precede any drawing. The area takes in one more column and row
    // for the shadow, and restore_text1() puts it back at the end.
    remember_text1(kX, window_top, kX + kWidth + 1, window_top + window_height);
    draw_frame();
    draw_network_frame(net::service_views());
    // Read before the values are drawn: if the second turns meanwhile, the next own step sees a
    // new time and draws them again.
    std::time_t shown = platform::wall_time();
    draw_values();
    draw_network_values(net::service_views());

    bool up = true;
    static constexpr LoopStep kSteps[] = {LoopStep::heartbeat, LoopStep::receive_pump, LoopStep::workstation_reader,
                                          LoopStep::own, LoopStep::mouse, LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return up; },
        .on_key = [&](std::uint8_t code) { up = code != platform::key::esc; },
        .on_click =
            [&] {
                // ESC lies in the top border and so counts as inside the window, which is why it
                // is tested apart. Other clicks inside do nothing.
                bool on_esc = mouse_row() == window_top && mouse_column() >= kEscColumn && mouse_column() <= kEscColumn + 2;
                if (on_esc || !inside_window(mouse_column(), mouse_row())) {
                    platform::wait_mouse_release();  // the press must not reach the menu below
                    up = false;
                }
            },
        // The figures follow the clock.
        .own_step =
            [&] {
                // The loop comes by here far more often than once a second, so most passes end at
                // once.
                if (platform::wall_time() == shown) return;
                shown = platform::wall_time();
                draw_values();
                draw_network_values(net::service_views());
            },
    });

    restore_text1();
    con::go_to(saved_x, saved_y);
}
