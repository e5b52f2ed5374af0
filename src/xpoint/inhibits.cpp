// The inhibit matrix: toggled cell by cell on the map screen, sent to the
// controller as one bitmapped row per output, and received the same way
// when the whole configuration is retrieved.

#include "model/configuration.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/screen.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"
#include "ui/screen_kit.h"
#include "xpoint/xpoint.h"

namespace {

constexpr int kRowBytes = model::kInhibitRowBytes;       // one output's inhibits, a bit per input
constexpr int kInhibitRowDataBytes = 2 * kRowBytes + 1;  // a pair per byte and the check byte
constexpr int kLastOutput = kChannels - 1;

// The progress bar: 27 blocks, one for every 303 table bytes sent.
constexpr int kBytesPerBlock = 303;

constexpr int kGapAfterRowMs = 40;         // the controller stores a row before the next arrives
constexpr int kWaitBeforeSendingMs = 500;  // the formatting box stays up long enough to be read

bool is_channel(int index) { return index >= 0 && index < kChannels; }

void draw_formatting_box(int x, int y) {
    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_box(x, y, kSendBoxWidth, kSendBoxHeight, BoxLines::double_);
    draw_slot(x + 5, x + 19, y, BoxLines::double_);
    put_text_at(x + 1, y + 1, " Formating Inhibit Tables for", con::LIGHTGRAY, con::BROWN);
    put_text_at(x + 1, y + 2, " Bitmapped Transmission", con::LIGHTGRAY, con::BROWN);
    put_text_at(x + 7, y, "PLEASE WAIT", con::WHITE, con::BROWN);
}

void draw_sending_box(int x, int y) {
    draw_progress_box(x, y, {5, 24, 7, "SENDING INHIBITS", 17, "<Sending Inhibits>"});
}

void draw_progress_block(int x, int y) {
    fill_row(x, y, 1, glyph::full_block, con::BLUE, con::LIGHTGRAY);
}

}  // namespace

bool inhibit_refused(int out, int in) { return is_channel(out) && is_channel(in) && model::frame().outputs[out] == in; }

void toggle_inhibit(std::int16_t out, std::int16_t in) {
    if (!is_channel(out) || !is_channel(in)) return;
    if (inhibit_refused(out, in)) return;  // the routed crosspoint keeps its "X"

    const int x = con::where_x(), y = con::where_y();
    const bool inhibited = model::frame().inhibits[out][in] == 0;
    model::inhibit_set(static_cast<std::uint8_t>(out), static_cast<std::uint8_t>(in), inhibited);
    if (inhibited) {
        con::set_colors(con::LIGHTRED, con::BLUE);
        con::write("I");
    } else {
        con::set_colors(con::LIGHTGRAY, con::BLUE);
        con::write("-");
    }
    con::go_to(x, y);
}

void send_inhibits(int x, int y) {
    const int saved_x = con::where_x(), saved_y = con::where_y();
    con::set_cursor_shape(con::CursorShape::hidden);
    remember_text1(x, y, x + kSendBoxWidth - 1, y + kSendBoxHeight - 1);

    draw_formatting_box(x, y);
    model::pack_inhibit_bits();
    pause_between_frames(model::settings().port, kWaitBeforeSendingMs);
    draw_sending_box(x, y);

    // Nothing is received meanwhile: the controller's messages wait in the ring.
    int bytes_since_block = 0;
    int blocks = 0;
    for (int o = 0; o < kChannels; ++o) {
        FrameSender frame;
        frame.begin(wire::inhibit_row, static_cast<std::uint8_t>(o));
        for (int j = 0; j < kRowBytes; ++j) {
            frame.paired(model::frame().inhibit_bits[o * kRowBytes + j]);
            if (bytes_since_block == kBytesPerBlock) {
                if (blocks < kProgressCells) draw_progress_block(x + 4 + blocks++, y + 1);
                bytes_since_block = 0;
            }
            ++bytes_since_block;
        }
        frame.end();
        pause_between_frames(model::settings().port, kGapAfterRowMs);
    }

    con::set_cursor_shape(con::CursorShape::normal);
    restore_text1();
    con::go_to(saved_x, saved_y);
}

void received_inhibits(const ReceivedFrame& frame) {
    if (frame.size() != kInhibitRowDataBytes) return;
    const std::uint8_t o = frame.output();
    model::inhibit_row_received(o, frame.values<kRowBytes>());
    // The controller sends its rows in order; the last one ends a retrieval.
    if (o == kLastOutput) {
        model::stage_arrived(model::Stage::inhibit_rows);
    }
}
