#include "app/tmrterm.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "alphas/alpha_files.h"
#include "alphas/transmission.h"
#include "app/dialer.h"
#include "app/exit_state.h"
#include "app/headless.h"
#include "app/heartbeat.h"
#include "app/link_log.h"
#include "app/link_status.h"
#include "app/menu.h"
#include "app/network.h"
#include "app/options.h"
#include "app/program_work.h"
#include "app/retrieval.h"
#include "buttons/buttons.h"
#include "equipment/equipment.h"
#include "model/frame.h"
#include "model/link.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/settings.h"
#include "model/sorting.h"
#include "model/system_tables.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "salvo/salvo.h"
#include "salvo/salvo_data.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"
#include "server/server_files.h"
#include "ui/link_marker.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"
#include "xpoint/routing_list.h"
#include "xpoint/xpoint.h"

namespace {
bool started = false;
}  // namespace

void on_termination_request() {
    if (!started) platform::exit_process(1);
    quit();
}

void init_variables(int argc, char** argv) {
    started = false;
    // The tables start cleared, the button templates as the identity and
    // the working salvo record in place.
    reset_system_tables();

    setup_default_alphas();
    sort_inalphas();
    sort_outalphas();

    // Clock readings use the user's own time zone (TZ, or the system's).
    tzset();
    setmouse_TEXT();
    handle_cmdlarg(argc, argv);

    if (!platform_options.device.empty()) set_port_device(model::settings().port, platform_options.device);
    platform::set_printer(platform_options.printer);
    set_link_bell(platform_options.bell);
    setup_ports();
    pace_network_takes_to_the_line();
    open_link_log(platform_options.log_file);
    register_xpoint_handlers();
    register_salvo_handlers();
    register_alpha_handlers();
    register_button_handlers();
    register_equipment_handlers();
    start_program_work();

    if (model::settings().fetch_system_info == 1) {
        // The last run's state comes back first: the notes only the terminal
        // holds survive, and an aborted retrieval leaves the rest as it was.
        // Whatever the frame sends then replaces what was recalled.
        if (model::settings().run_wakeup == 1) wake_up();
        retrieve_system_config();
    } else {
        model::take_link_maps();
        send_request(wire::map_request);
        if (model::settings().run_wakeup == 1) wake_up();
    }

    // Other workstations find the state as soon as the terminal is up.
    write_server_xpoint_file();
    write_server_inhibit_file();
    write_server_alpha_file();
    write_server_buttons_file();
    write_server_status_file();
    // A workstation's take request wakes the loops as soon as it is dropped.
    if (model::settings().run_server == 1) platform::watch_current_directory(workstation_request_file);
    // Network clients that came during the start hear of the labels it recalled.
    model::labels_loaded();

    menu_screen();
    started = true;
}

namespace {

void act_on_menu_key(std::uint8_t key) {
    switch (key) {
        case platform::key::enter: run_menu_item(model::session().menu); break;
        case 'X':
        case 'x': run_menu_item(10); break;
        case platform::key::f1: display_about(10, 5); break;
        case platform::key::f2: dial_modem(); break;
        case platform::key::f3: show_link_status(); break;
        case platform::key::f4: routing_list::run(); break;
        case platform::key::up: up_menu(&model::session().menu); break;
        case platform::key::down: down_menu(&model::session().menu); break;
        default:
            if (key >= '1' && key <= '9') run_menu_item(key - '0');
            break;
    }
}

constexpr LoopStep kMainSteps[] = {LoopStep::heartbeat, LoopStep::receive_pump, LoopStep::workstation_reader,
                                   LoopStep::mouse, LoopStep::keys};

const ScreenLoop& main_menu_loop() {
    static const ScreenLoop screen{
        .steps = kMainSteps,
        .still_up = [] { return model::session().loop != 0; },
        .on_key = act_on_menu_key,
        .on_click = do_mouse_main,
    };
    return screen;
}

}  // namespace

void main_loop_pass() { run_screen_pass(main_menu_loop()); }

void main_loop() { run_screen(main_menu_loop()); }

void quit() {
    headless_stopping();
    reset_port(model::settings().port);
    con::set_colors(con::LIGHTGRAY, con::BLACK);
    con::reset_window();
    con::clear();
    // The server files stay unless the state they publish was saved.
    const bool saved = model::settings().exit_save != 0 && write_exit_state();
    if (saved && model::settings().run_server == 1) delete_server_files();
    close_link_log();
    con::set_cursor_shape(con::CursorShape::normal);
    platform::exit_process(0);
}
