#include "app/dialer.h"

#include <cstring>
#include <string>

#include "app/line_box.h"
#include "kit/link_state.h"
#include "kit/loop_work.h"
#include "kit/screen_kit.h"
#include "kit/settings.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"

namespace {

// Among the settings: no echo and result codes as words (E0 Q0 V1 X4), so
// the modem's answer is plain text the matcher can read.
constexpr const char* kModemSetup = "ATE0F1M1Q0V1X4&N10S6=8\r";
constexpr int kAfterSetupMs = 500;
constexpr int kAfterDialMs = 2000;
constexpr const char* kAbort = "\x1b";  // any character abandons a call being made

ConnectMatcher matcher;
bool modem_connected = false;

void offer_to_matcher(std::uint8_t byte) {
    if (matcher.take(byte)) modem_connected = true;
}

std::string dial_number() {
    const char* number = reinterpret_cast<const char*>(dial_string);
    return std::string(number, strnlen(number, kDialStringSize));
}

// Until a key (read and dropped) or a press on the ESC label, released.
// The heartbeat and the workstation reader run only where the caller says.
void wait_for_dismissal(bool heartbeat, bool workstation_requests) {
    for (;;) {
        if (heartbeat) loop_work::heartbeat();
        loop_work::receive_pump();
        if (workstation_requests) loop_work::workstation_reader();
        read_mouse_words();
        if (pressed_on_line_box_esc()) {
            platform::wait_mouse_release();
            return;
        }
        if (platform::key_waiting()) {
            platform::next_key();
            return;
        }
    }
}

// Until the modem reports the connection (true) or the operator aborts (false).
// Workstation takes wait in their files: no take may reach a modem mid-call.
bool wait_for_connect() {
    while (!modem_connected) {
        loop_work::heartbeat();
        loop_work::receive_pump();
        if (modem_connected) break;
        read_mouse_words();
        if (pressed_on_line_box_esc()) {
            // Waited out here, so the same press cannot also close the next box.
            platform::wait_mouse_release();
            return false;
        }
        if (platform::key_waiting()) {
            platform::next_key();
            return false;
        }
    }
    return true;
}

}  // namespace

bool ConnectMatcher::take(std::uint8_t byte) {
    buffer[position] = byte;
    if (buffer[0] == 'C') ++position;
    if (position < 6) return false;
    position = 0;
    return std::memcmp(buffer, "CONNEC", 6) == 0;
}

void dial_modem() {
    int saved_x = con::where_x(), saved_y = con::where_y();
    hide_pointer();
    remember_text1(kLineBoxLeft, kLineBoxTop, kLineBoxRight, kLineBoxBottom);

    auto close_box = [&] {
        hide_pointer();
        restore_text1();
        con::go_to(saved_x, saved_y);
        show_pointer();
    };
    if (dial_string[0] == 0) {
        draw_line_box("DIAL ERROR ", "No Phone Number Specified. Use", "/C=xxx-xxxx switch to specify");
        wait_for_dismissal(false, true);
        close_box();
        return;
    }
    if (connected == 1) {
        draw_line_box("DIAL ERROR ", "System connection already     ", "established.                  ");
        wait_for_dismissal(false, true);
        close_box();
        return;
    }

    ok_poll = 0;
    draw_line_box("PLEASE WAIT", "Dialing Remote Switcher At    ", "Phone Number:                 ");
    const std::string number = dial_number();
    put_text_at(56, 22, number, con::LIGHTGREEN, con::BROWN);
    // Where the connection flag stands; the heartbeat writes the flag over it at its next second.
    put_text_at(75, 25, "DLG", con::LIGHTGREEN, con::LIGHTGRAY);

    // The pump drains the port on every pass, so the modem's answer reaches
    // the matcher through it, whenever it arrives.
    matcher = ConnectMatcher{};
    modem_connected = false;
    ByteObserver previous_observer = set_byte_observer(offer_to_matcher);
    send_text(kModemSetup);
    pause_between_frames(port, kAfterSetupMs);
    send_text("ATDT" + number + "\r");
    pause_between_frames(port, kAfterDialMs);
    draw_line_box("PLEASE WAIT", "Waiting For Modem CONNECT Msg ", "Press Any Key To Abort     ");

    bool connected_by_modem = wait_for_connect();
    set_byte_observer(previous_observer);
    if (connected_by_modem) {
        draw_line_box("CONNECTION!", "Successful dialup connection! ", "Exit software to disconnect   ");
    } else {
        send_text(kAbort);
        draw_line_box("NO CONNECT!", "Abort before modem indicated  ", "successful connection         ");
    }
    wait_for_dismissal(true, false);
    ok_poll = 1;
    close_box();
}
