// The pushbutton tables between memory, disk and the controller: the
// button file (the 64 templates, then the template of each output), and the
// 0xFD frame, which carries the same tables the other way round.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "buttons/button_screen.h"
#include "buttons/buttons.h"
#include "model/configuration.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"
#include "ui/file_prompt.h"
#include "ui/screen_kit.h"

using namespace buttons;

namespace {

constexpr std::size_t kTableBytes = kTemplates * kButtons;
// On the wire: the template of each output first, then the templates; a
// pair per value and the check byte.
constexpr int kWireValues = kChannels + kTemplates * kButtons;
constexpr int kButtonFrameDataBytes = 2 * kWireValues + 1;

// The controller stores each template before the next arrives.
constexpr int kGapAfterTemplateMs = 40;
// The progress bar: a block for every 40 output templates, then one for every third template.

constexpr std::uint8_t kLastTemplate = kTemplates - 1;

FilePrompt button_prompt(const char* header) {
    FilePrompt p;
    p.x = kBoxColumn;
    p.y = kBoxRow;
    p.header = header;
    p.enter_first = 25;
    p.enter_last = 31;
    p.esc_first = 45;
    p.esc_last = 49;
    p.act_on_press = false;
    p.run_heartbeat = false;
    return p;
}

void draw_sending_box(int x, int y) {
    draw_progress_box(x, y, {10, 26, 11, "SENDING BUTTONS", 13, "<Transmitting Buttons>"});
}

}  // namespace

std::vector<std::uint8_t> button_file_image() {
    std::vector<std::uint8_t> image(kButtonFileBytes);
    std::memcpy(image.data(), model::frame().button_tables, kTableBytes);
    std::memcpy(image.data() + kTableBytes, model::frame().output_button_templates, kChannels);
    return image;
}

bool load_button_file(const std::uint8_t* bytes, std::size_t count) {
    if (bytes == nullptr || count != kButtonFileBytes) return false;
    // A template number past the last template counts as the last.
    model::buttons_loaded({bytes, count});
    return true;
}

bool save_buttons() {
    bool saved = false;
    prompt_file_name(button_prompt("SAVE BUTTN TBLE"), [&](const std::string& name) {
        const std::vector<std::uint8_t> image = button_file_image();
        if (!platform::save_operator_file(name, image.data(), image.size())) {
            show_file_error(kBoxColumn, kBoxRow);
            return;
        }
        show_button_file_name(name.c_str());
        saved = true;
    });
    return saved;
}

bool restore_buttons() {
    bool loaded = false;
    prompt_file_name(button_prompt("LOAD BUTTN TBLE"), [&](const std::string& name) {
        // Read whole and checked before any table changes.
        const std::optional<std::vector<unsigned char>> bytes = platform::read_operator_file(name, kButtonFileBytes);
        if (!bytes || !load_button_file(bytes->data(), bytes->size())) {
            show_file_error(kBoxColumn, kBoxRow);
            return;
        }
        show_button_file_name(name.c_str());
        loaded = true;
    });
    return loaded;
}

void transmit_buttons(int x, int y) {
    const int saved_x = con::where_x(), saved_y = con::where_y();
    con::set_cursor_shape(con::CursorShape::hidden);
    draw_sending_box(x, y);

    int blocks = 0;
    auto add_block = [&] {
        if (blocks < kProgressCells) fill_row(x + 4 + blocks++, y + 1, 1, glyph::full_block, con::BLUE, con::LIGHTGRAY);
    };

    // Nothing is received meanwhile: the controller's messages wait in the ring.
    FrameSender frame;
    frame.begin(wire::button_tables);
    for (int o = 0; o < kChannels; ++o) {
        frame.paired(std::min(model::frame().output_button_templates[o], kLastTemplate));
        if (o != 0 && o % 40 == 0) add_block();
    }
    for (int t = 0; t < kTemplates; ++t) {
        for (int b = 0; b < kButtons; ++b) frame.paired(model::frame().button_tables[t][b]);
        if (t != 0 && t % 3 == 0) add_block();
        pause_between_frames(model::settings().port, kGapAfterTemplateMs);
    }
    frame.end();

    con::set_cursor_shape(con::CursorShape::normal);
    con::go_to(saved_x, saved_y);
}

void received_button_tables(const ReceivedFrame& frame) {
    if (frame.code != wire::button_tables || frame.size() != kButtonFrameDataBytes) return;
    model::button_tables_received(frame.values<kWireValues>());
    model::stage_arrived(model::Stage::button_tables);
}

void register_button_handlers() { register_receive_handler(wire::button_tables, received_button_tables); }
