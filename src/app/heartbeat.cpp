#include "app/heartbeat.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "app/link_status.h"
#include "model/frame.h"
#include "model/link.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/settings.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "serial/port_driver.h"
#include "serial/wire.h"
#include "ui/screen_kit.h"

// Defined further down.
static void update_connected_flags();

namespace {

// The screens that own row 25 while they are up.
bool row_25_belongs_to_screen() {
    switch (model::session().screen_active) {
        case screens::button_editor:
        case screens::alpha_editor:
        case screens::crosspoint_map:
        case screens::salvo_list:
        case screens::routing_list:
        case screens::help_viewer:
            return true;
        default:
            return false;
    }
}

void update_link_state() {
    if (const std::optional<bool> up = model::judge_link(port_lost(model::settings().port))) {
        note_connection_change(*up);
        model::link_judged(*up);
    }
}

// A map request until the first map arrives, then polls with a map
// request every sixth second.
void send_poll_or_map_request() {
    switch (model::request_due()) {
        case model::Request::nothing: break;
        case model::Request::map: send_request(wire::map_request); break;
        case model::Request::poll: send_request(wire::poll); break;
    }
}

}  // namespace

// The clock text of a moment: "Mon Jan 02 03:04:05 1995" and a line feed.
static void format_clock_text(char (&text)[30], long long epoch_seconds) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t = platform::local_time(static_cast<std::time_t>(epoch_seconds));
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d\n", kDays[t.tm_wday % 7],
                  kMonths[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, (t.tm_year + 1900) % 10000);
}

void reset_heartbeat() { model::restart_link_judge(); }

// The heartbeat's second: the link judged, the poll sent, the clock's text
// kept; true when the second changed.
static bool beat_second() {
    char text[30];
    format_clock_text(text, platform::wall_time());
    if (std::strcmp(text, model::link().time_string) == 0) return false;

    update_link_state();
    send_poll_or_map_request();
    // Takes the frame did not confirm in time are announced (and logged) as
    // their time runs out, whatever screen is up.
    model::settle_overdue_takes();
    note_link_second();
    model::clock_ticked(text);
    return true;
}

void keep_link() { beat_second(); }

void do_time() {
    if (!beat_second()) return;
    if (row_25_belongs_to_screen()) return;
    con::Screen& s = con::screen();
    int saved_x = s.cursor_x, saved_y = s.cursor_y;
    std::uint8_t saved_attr = s.attr;
    update_connected_flags();
    put_text_at(2, 25, std::string(26, ' '), con::BLUE, con::LIGHTGRAY);
    put_text_at(3, 25, model::link().prt_str, con::BLUE, con::LIGHTGRAY);
    s.cursor_x = saved_x;
    s.cursor_y = saved_y;
    s.attr = saved_attr;
}

// Draws "YES" or "NO" in the connection flag of row 25.
static void update_connected_flags() {
    if (model::session().screen_active == screens::retrieving) return;
    con::Screen& s = con::screen();
    int saved_x = s.cursor_x, saved_y = s.cursor_y;
    std::uint8_t saved_attr = s.attr;
    if (model::link().connected == 1) {
        put_text_at(75, 25, "YES", con::LIGHTBLUE, con::LIGHTGRAY);
    } else if (model::link().connected == 0) {
        put_text_at(75, 25, "   ", con::RED, con::LIGHTGRAY);
        put_text_at(75, 25, "NO", con::RED, con::LIGHTGRAY);
    }
    s.cursor_x = saved_x;
    s.cursor_y = saved_y;
    s.attr = saved_attr;
}
