// Sort tables, link maps and labels between the terminal and the controller.
//
// The terminal sends one side at a time: its sort table, its link map and
// its labels in sorted order. The controller sends labels back in channel
// order, and its link maps with every crosspoint map it is asked for.

#include "alphas/transmission.h"

#include <string_view>

#include "alphas/alphas_internal.h"
#include "model/configuration.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/settings.h"
#include "model/sorting.h"
#include "model/system_tables.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"
#include "ui/screen_kit.h"

namespace {

constexpr int kBitMapBytes = model::kLinkMapBytes;
constexpr int kLinkMapDataBytes = 2 * kBitMapBytes + 1;         // a pair per byte and the check byte
constexpr int kLabelDataBytes = kChannels * kLabelChars + 1;  // 2048 characters and the check byte

// The controller needs these after a frame before it takes the next.
constexpr int kWaitAfterLinksMs = 200;
constexpr int kWaitAfterTableMs = 300;

// The label progress bar: a block for every 9 labels, never past its 27 cells.
constexpr int kLabelsPerBlock = 9;


struct Side {
    const Label* alphas;
    const Label* sorted;
    const std::uint8_t* sort_table;
    const std::uint8_t* links;
    const std::uint8_t* bit_links;
    std::uint8_t sort_code, links_code, labels_code;
};

Side side_of(int inout) {
    if (inout == 0) {
        return {model::frame().input_alphas, model::frame().sorted_input_alphas, model::frame().ialpha_sort_table, model::frame().input_links, model::frame().input_bit_links,
                wire::input_sort_table, wire::input_link_map, wire::input_labels};
    }
    return {model::frame().output_alphas, model::frame().sorted_output_alphas, model::frame().oalpha_sort_table, model::frame().output_links, model::frame().output_bit_links,
            wire::output_sort_table, wire::output_link_map, wire::output_labels};
}

void send_link_map(const Side& side) {
    FrameSender frame;
    frame.begin(side.links_code);
    for (int j = 0; j < kBitMapBytes; ++j) frame.paired(side.bit_links[j]);
    frame.end();
}

// The brown box of the sends, its title in a slot of the top border.
void draw_send_box(int x, int y, std::string_view title) {
    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_box(x, y, kSendBoxWidth, kSendBoxHeight, BoxLines::double_);
    draw_slot(x + 5, x + 7 + static_cast<int>(title.size()) + 1, y, BoxLines::double_);
    put_text_at(x + 7, y, title, con::WHITE, con::BROWN);
}

void draw_message_box(int x, int y, std::string_view title, std::string_view first, std::string_view second) {
    draw_send_box(x, y, title);
    put_text_at(x + 2, y + 1, first, con::WHITE, con::BROWN);
    put_text_at(x + 2, y + 2, second, con::WHITE, con::BROWN);
}

void draw_alphas_progress_box(int x, int y) {
    draw_progress_box(x, y, {5, 22, 7, "SENDING ALPHAS", 14, "<Transmitting Alphas>"});
}

// A block stands for labels that are on the wire, not just handed to the driver.
void draw_progress_block(int x, int y) {
    drain_port(model::settings().port);
    fill_row(x, y, 1, glyph::full_block, con::BLUE, con::LIGHTGRAY);
    platform::show_screen();
}

// A send box covers what is under it, with the cursor off, until it is done.
struct SendBox {
    int x, y, saved_x, saved_y;
    SendBox(int x_, int y_) : x(x_), y(y_), saved_x(con::where_x()), saved_y(con::where_y()) {
        con::set_cursor_shape(con::CursorShape::hidden);
        remember_text1(x, y, x + kSendBoxWidth - 1, y + kSendBoxHeight - 1);
    }
    ~SendBox() {
        con::set_cursor_shape(con::CursorShape::normal);
        restore_text1();
        con::go_to(saved_x, saved_y);
    }
};

void receive_link_map(const ReceivedFrame& frame, model::Side side, model::Stage stage) {
    if (model::link().allow_mcu_links == 0 || frame.size() != kLinkMapDataBytes) return;
    model::links_received(side, frame.values<kBitMapBytes>());
    model::stage_arrived(stage);
}

}  // namespace

void bitmap_link_tables() { model::pack_link_bits(); }

void transmit_links(int x, int y, int inout) {
    const Side side = side_of(inout);
    bitmap_link_tables();
    SendBox box(x, y);
    draw_message_box(x, y, "SENDING LINKS", " Sending Stereo Links Tables Only ", " To The System.                 ");
    send_link_map(side);
    pause_between_frames(model::settings().port, kWaitAfterLinksMs);
}

void transmit_alphas(int x, int y, int inout) {
    const Side side = side_of(inout);
    SendBox box(x, y);
    draw_message_box(x, y, "PLEASE WAIT", " System Sorting Alpha Labels And  ", " Establishing Stereo Links      ");

    if (inout == 0) sort_inalphas();
    else sort_outalphas();
    FrameSender table;
    table.begin(side.sort_code);
    for (int k = 0; k < kChannels; ++k) table.paired(side.sort_table[k]);
    table.end();
    pause_between_frames(model::settings().port, kWaitAfterTableMs);

    bitmap_link_tables();
    send_link_map(side);
    pause_between_frames(model::settings().port, kWaitAfterTableMs);

    draw_alphas_progress_box(x, y);
    FrameSender labels;
    labels.begin(side.labels_code);
    int blocks = 0;
    for (int place = 0; place < kChannels; ++place) {
        for (int m = 0; m < kLabelChars; ++m) labels.character(static_cast<std::uint8_t>(side.sorted[place][m]));
        if (place != 0 && place % kLabelsPerBlock == 0 && blocks < kProgressCells)
            draw_progress_block(x + 4 + blocks++, y + 1);
    }
    labels.end();
}

// Input labels (0xFC) and output labels (0xFB).
static void received_alphas(const ReceivedFrame& frame) {
    switch (frame.code) {
        case wire::input_labels:
        case wire::output_labels: {
            if (frame.size() != kLabelDataBytes) return;
            const bool inputs = frame.code == wire::input_labels;
            // Other workstations and network clients see the new labels at once.
            model::labels_received(inputs ? model::Side::inputs : model::Side::outputs,
                                   frame.data.first(kChannels * kLabelChars));
            model::stage_arrived(inputs ? model::Stage::input_labels : model::Stage::output_labels);
            return;
        }
        default:
            return;
    }
}

// Link maps, taken only while allow_mcu_links is non-zero.
static void received_inlinks(const ReceivedFrame& frame) {
    receive_link_map(frame, model::Side::inputs, model::Stage::input_links);
}
static void received_outlinks(const ReceivedFrame& frame) {
    receive_link_map(frame, model::Side::outputs, model::Stage::output_links);
}

void register_alpha_handlers() {
    register_receive_handler(wire::input_labels, received_alphas);
    register_receive_handler(wire::output_labels, received_alphas);
    register_receive_handler(wire::input_link_map, received_inlinks);
    register_receive_handler(wire::output_link_map, received_outlinks);
}
