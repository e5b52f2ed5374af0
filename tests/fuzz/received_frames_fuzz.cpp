// Random byte streams from the "controller" through the receive pump with
// the terminal's own handlers registered, one of the screens they draw on
// up (or one where they draw nothing), and the server and tally off. The
// sanitizers catch any index taken from a frame that reaches outside a table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_directory.h"

#include "alphas/transmission.h"
#include "buttons/buttons.h"
#include "equipment/equipment.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/screen.h"
#include "platform/test_backend.h"
#include "salvo/salvo.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/receive_state.h"
#include "ui/screen_kit.h"
#include "xpoint/xpoint.h"

namespace {

struct Terminal {
    platform::TestBackend backend;
    Terminal() {
        reset_system_tables();
        reset_port_driver();
        set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize);
        clear_all_buffers();
        register_xpoint_handlers();
        register_alpha_handlers();
        register_button_handlers();
        register_equipment_handlers();
        register_salvo_handlers();
    }
    FuzzDirectory directory{"frames-fuzz"};  // received salvo data is written to SALVO.001
};

constexpr std::int16_t kScreens[] = {
    screens::main_menu,      screens::crosspoint_map,   screens::alpha_editor,  screens::crosspoint_map,
    screens::equipment_qmts, screens::equipment_panels, screens::equipment_xys, screens::equipment_info,
    screens::button_editor,  screens::help_viewer,      screens::salvo_list,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Terminal terminal;
    if (size < 3) return 0;
    const InDirectory in_directory(terminal.directory);
    // The first byte picks the pages, so redraws run on every part of the grid;
    // the second the screen that is up (bits 0, 1, 3 and 4) and whether link
    // maps are taken (bit 2).
    model::session().in_page = static_cast<std::int16_t>((data[0] & 7) * 60 > 240 ? 240 : (data[0] & 7) * 60);
    model::session().out_page = static_cast<std::int16_t>((data[0] >> 3 & 15) * 16);
    const int screen = (data[1] & 3) | (data[1] >> 1 & 0x0C);
    model::session().screen_active = kScreens[screen % (sizeof kScreens / sizeof kScreens[0])];
    model::detail::writable_link().allow_mcu_links = (data[1] & 4) ? 0 : 1;
    con::reset_screen();
    clear_all_buffers();
    data += 2;
    size -= 2;
    // Pieces no larger than the ring, as the line delivers them between pump calls.
    while (size > 0) {
        std::size_t piece = size < kPortInputBufferSize ? size : kPortInputBufferSize;
        port_received(model::settings().port, data, piece);
        check_rcvd_data();
        data += piece;
        size -= piece;
    }
    return 0;
}
