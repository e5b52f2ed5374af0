#include "app/heartbeat.h"

#include <cstdio>
#include <cstring>

#include "app/link_status.h"
#include "model/frame.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/settings.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "serial/port_driver.h"
#include "serial/wire.h"
#include "ui/screen_kit.h"
#include "xpoint/take_tracking.h"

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

// The poll answer flag is cleared only when a poll is sent, and none is
// sent while the first map is awaited or polling is paused: a controller
// that answered once and then fell silent would show connected for good.
// So an answer counts for three heartbeat seconds at most, unless the
// controller is heard again: a poll answer, or a sound frame (a
// configuration stream), as the pump counts them.
constexpr int kSilentSecondsAllowed = 3;
int silent_seconds = 0;
std::uint64_t signs_counted = 0;

bool controller_heard() {
    const std::uint64_t signs = model::link_counters().polls_answered + frames_accepted_total();
    const bool heard = signs != signs_counted;
    signs_counted = signs;
    return heard;
}

// Polling was held off at the last second: the silence that follows is the
// program's own, not the controller's.
bool polling_was_held = false;

void update_link_state() {
    std::int16_t was_connected = model::link().connected;
    const bool held = model::link().ok_poll != 1;
    if (held || polling_was_held) {
        // No poll goes out, so no answer is missed: the link stays as it was
        // (an answer or a frame may still bring it up, a lost device still
        // takes it down), and once polling resumes the silence counts anew.
        silent_seconds = 0;
        controller_heard();
        model::link().missed_polls = 0;
    } else {
        silent_seconds = controller_heard() ? 0 : silent_seconds + 1;
    }
    polling_was_held = held;
    if (port_lost(model::settings().port)) {
        model::link().got_poll_response = 0;
        model::link().connected = 0;
        model::link().missed_polls = 0;
    } else if (held) {
        if (model::link().got_poll_response) model::link().connected = 1;
    } else if (model::link().got_poll_response && silent_seconds >= kSilentSecondsAllowed) {
        // Nothing heard for too long: down at once, and an old answer
        // never brings it up again.
        model::link().got_poll_response = 0;
        model::link().connected = 0;
        model::link().missed_polls = 0;
    } else if (model::link().got_poll_response) {
        model::link().connected = 1;
        model::link().missed_polls = 0;
    } else if (++model::link().missed_polls > 1) {
        // Two seconds in a row without an answer mark the link down.
        model::link().connected = 0;
        model::link().missed_polls = 0;
    }
    if (model::link().connected != was_connected) {
        note_connection_change(model::link().connected == 1);
        model::link_judged(model::link().connected == 1);
    }
}

// A map request until the first map arrives, then polls with a map
// request every sixth second.
void send_poll_or_map_request() {
    if (model::link().ok_poll != 1) return;
    if (model::link().got_mcu_xmap != 1) {
        model::link().allow_mcu_links = 1;
        send_request(wire::map_request);
    } else if (model::link().refresh_mcu_xmap == 1) {
        model::link().allow_mcu_links = 0;
        model::link().refresh_mcu_xmap = 0;
        send_request(wire::map_request);
    } else {
        send_request(wire::poll);
        model::link().got_poll_response = 0;
        if (++model::link().xmap_req_count >= 5) {
            model::link().refresh_mcu_xmap = 1;
            model::link().xmap_req_count = 0;
        }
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

void reset_heartbeat() {
    silent_seconds = 0;
    polling_was_held = false;
    signs_counted = model::link_counters().polls_answered + frames_accepted_total();
}

// The heartbeat's second: the link judged, the poll sent, the clock's text
// kept; true when the second changed.
static bool beat_second() {
    char text[30];
    format_clock_text(text, platform::wall_time());
    if (std::strcmp(text, model::link().time_string) == 0) return false;

    update_link_state();
    send_poll_or_map_request();
    // Takes the frame did not confirm in time are logged as their time runs
    // out, whatever screen is up.
    settle_expired_takes();
    note_link_second();
    model::settle_overdue_takes();
    std::memcpy(model::link().time_string, text, sizeof model::link().time_string);
    std::memset(model::link().prt_str, 0, sizeof model::link().prt_str);
    std::memcpy(model::link().prt_str, text, 24);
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
