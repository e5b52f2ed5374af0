#include "app/dialer.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/line_box.h"
#include "model/frame.h"
#include "model/link.h"
#include "model/link_state.h"
#include "model/settings.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"

namespace {

// Among the settings: no echo and result codes as words (E0 Q0 V1 X4), so
// the modem's answer is plain text the matcher can read.
constexpr const char* kModemSetup = "ATE0F1M1Q0V1X4&N10S6=8\r";
constexpr int kAfterSetupMs = 500;
constexpr int kAfterDialMs = 2000;
constexpr const char* kAbort = "\x1b";  // any character abandons a call being made

constexpr std::int64_t kSilentDialMs = 60000;  // a modem that says nothing this long has failed

// The modem's text, from the set-up to the end of its CONNECT line, goes to
// the matchers and is counted as modem text; the controller's frames after
// it go to the pump as ever. Whatever observer was there sees every byte too.
ConnectMatcher matcher;
RefusalMatcher refusal_matcher;
ByteObserver outer_observer = nullptr;
bool modem_connected = false;
bool modem_talking = false;          // false once the CONNECT line has ended
const char* modem_refusal = nullptr;  // the word that ended the call
std::int64_t last_heard_at = 0;

bool offer_to_matcher(std::uint8_t byte) {
    if (outer_observer) outer_observer(byte);
    if (!modem_talking) return false;
    last_heard_at = platform::now_ms();
    if (modem_connected) {
        // The rest of "CONNECT 9600\r\n"; a control byte is the controller's already.
        if (byte >= 0x80) {
            modem_talking = false;
            return false;
        }
        if (byte == '\n') modem_talking = false;
        return true;
    }
    if (matcher.take(byte)) modem_connected = true;
    else if (const char* word = refusal_matcher.take(byte)) modem_refusal = word;
    return true;
}

std::string dial_number() {
    const char* number = reinterpret_cast<const char*>(model::settings().dial_string);
    return std::string(number, strnlen(number, kDialStringSize));
}

// Until a key (read and dropped) or a press on the ESC label, released.
// The heartbeat and the workstation reader run only where the caller says.
void wait_for_dismissal(bool heartbeat, bool workstation_requests) {
    std::vector<LoopStep> steps;
    if (heartbeat) steps.push_back(LoopStep::heartbeat);
    steps.push_back(LoopStep::receive_pump);
    if (workstation_requests) steps.push_back(LoopStep::workstation_reader);
    steps.insert(steps.end(), {LoopStep::mouse, LoopStep::keys});
    platform::result_box_appears();  // a key typed ahead must not close it unread
    bool up = true;
    run_screen({
        .steps = steps,
        .still_up = [&] { return up; },
        .on_key = [&](std::uint8_t) { up = false; },
        .on_click =
            [&] {
                if (!pressed_on_line_box_esc()) return;
                platform::wait_mouse_release();
                up = false;
            },
    });
}

enum class DialEnd { connected, aborted, refused, silent };

// Until the modem reports the connection, names a failure, stays silent
// for a minute, or the operator aborts. Workstation takes wait in their
// files: no take may reach a modem mid-call.
DialEnd wait_for_connect() {
    bool aborted = false;
    auto silent = [] { return platform::now_ms() - last_heard_at >= kSilentDialMs; };
    static constexpr LoopStep kSteps[] = {LoopStep::heartbeat, LoopStep::receive_pump, LoopStep::mouse,
                                          LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return !modem_connected && !modem_refusal && !aborted && !silent(); },
        .on_key = [&](std::uint8_t) { aborted = true; },
        .on_click =
            [&] {
                if (!pressed_on_line_box_esc()) return;
                // Waited out here, so the same press cannot also close the next box.
                platform::wait_mouse_release();
                aborted = true;
            },
    });
    if (modem_connected) return DialEnd::connected;
    if (modem_refusal) return DialEnd::refused;
    return aborted ? DialEnd::aborted : DialEnd::silent;
}

// A box line of 30 characters.
std::string box_line(const std::string& text) {
    std::string line = text.substr(0, 30);
    return line + std::string(30 - line.size(), ' ');
}

}  // namespace

const char* RefusalMatcher::take(std::uint8_t byte) {
    static constexpr const char* kWords[] = {"BUSY", "NO CARRIER", "NO DIALTONE", "NO DIAL TONE", "NO ANSWER", "ERROR"};
    std::memmove(recent, recent + 1, sizeof recent - 1);
    recent[sizeof recent - 1] = static_cast<char>(byte);
    for (const char* word : kWords) {
        const std::size_t length = std::strlen(word);
        if (std::memcmp(recent + sizeof recent - length, word, length) == 0) return word;
    }
    return nullptr;
}

bool ConnectMatcher::take(std::uint8_t byte) {
    buffer[position] = byte;
    if (buffer[0] == 'C') ++position;
    if (position < 6) return false;
    position = 0;
    return std::memcmp(buffer, "CONNEC", 6) == 0;
}

void dial_modem() {
    int saved_x = con::where_x(), saved_y = con::where_y();
    remember_text1(kLineBoxLeft, kLineBoxTop, kLineBoxRight, kLineBoxBottom);

    auto close_box = [&] {
        restore_text1();
        con::go_to(saved_x, saved_y);
    };
    if (model::settings().dial_string[0] == 0) {
        draw_line_box("DIAL ERROR ", "No Phone Number Specified. Use", "/C=xxx-xxxx switch to specify");
        wait_for_dismissal(false, true);
        close_box();
        return;
    }
    if (model::link().connected == 1) {
        draw_line_box("DIAL ERROR ", "System connection already     ", "established.                  ");
        wait_for_dismissal(false, true);
        close_box();
        return;
    }

    model::hold_polling();
    draw_line_box("PLEASE WAIT", "Dialing Remote Switcher At    ", "Phone Number:                 ");
    const std::string number = dial_number();
    put_text_at(56, 22, number, con::LIGHTGREEN, con::BROWN);
    // Where the connection flag stands; the heartbeat writes the flag over it at its next second.
    put_text_at(75, 25, "DLG", con::LIGHTGREEN, con::LIGHTGRAY);

    // The pump drains the port on every pass, so the modem's answer reaches
    // the matcher through it, whenever it arrives.
    matcher = ConnectMatcher{};
    refusal_matcher = RefusalMatcher{};
    modem_connected = false;
    modem_talking = true;
    modem_refusal = nullptr;
    outer_observer = set_byte_observer(offer_to_matcher);
    send_text(kModemSetup);
    pause_between_frames(model::settings().port, kAfterSetupMs);
    send_text("ATDT" + number + "\r");
    last_heard_at = platform::now_ms();
    pause_between_frames(model::settings().port, kAfterDialMs);
    draw_line_box("PLEASE WAIT", "Waiting For Modem CONNECT Msg ", "Press Any Key To Abort     ");

    switch (wait_for_connect()) {
        case DialEnd::connected:
            // Polling resumes at once, so the status row shows the link as soon as it answers.
            model::resume_polling();
            draw_line_box("CONNECTION!", "Successful dialup connection! ", "Exit software to disconnect   ");
            break;
        case DialEnd::aborted:
            send_text(kAbort);
            draw_line_box("NO CONNECT!", "Abort before modem indicated  ", "successful connection         ");
            break;
        case DialEnd::refused:
            draw_line_box("NO CONNECT!", box_line(std::string("Modem answered ") + modem_refusal).c_str(),
                          "No connection was made        ");
            break;
        case DialEnd::silent:
            send_text(kAbort);
            draw_line_box("NO CONNECT!", "No answer from modem in 60 s  ", "No connection was made        ");
            break;
    }
    wait_for_dismissal(true, false);
    set_byte_observer(outer_observer);
    outer_observer = nullptr;
    model::resume_polling();
    close_box();
}
