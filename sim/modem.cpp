/*
 * Sorts terminal bytes by one mode variable: they either build up a command line or go straight to
 * the far endpoint. Replies are queued in output_ until take_output collects them, together with
 * what the far end says during a call. Time comes in through tick alone, so receive works with the
 * clock of the last tick, and the deadlines it sets for connecting and escaping take effect in a
 * later tick.
 */
#include "sim/modem.h"

#include <algorithm>
#include <cctype>

namespace sim {

namespace {

constexpr size_t kMaxCommandLine = 80;  // longer lines are thrown away whole
constexpr uint8_t kEscapeCharacter = '+';

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

Modem::Modem(Endpoint& far_end, ModemOptions options) : far_end_(far_end), options_(options) {}

void Modem::result(const char* text) {
    output_.insert(output_.end(), {'\r', '\n'});
    for (const char* c = text; *c; ++c) output_.push_back(static_cast<uint8_t>(*c));
    output_.insert(output_.end(), {'\r', '\n'});
}

// The mode is read again for each byte, so one buffer can cross a change: in "ATO\rabc" the CR
// puts an escaped call back on line and "abc" goes to the far end.
void Modem::receive(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        switch (mode_) {
        case Mode::command:
        case Mode::escaped:
            command_byte(bytes[i]);
            break;
        case Mode::dialing:
            // Any character while dialing abandons the call, as on every Hayes modem.
            mode_ = Mode::command;
            result("NO CARRIER");
            break;
        case Mode::on_line:
            on_line_byte(bytes[i]);
            break;
        }
    }
}

void Modem::on_line_byte(uint8_t byte) {
    // "+++" counts only after a guard time of silence, and only if silence follows it.
    if (byte == kEscapeCharacter && pluses_ < 3 && (pluses_ > 0 || now_ms_ - last_byte_ms_ >= options_.guard_ms)) {
        ++pluses_;
    } else {
        pluses_ = 0;
    }
    // A further byte calls off a pending escape. With a guard of 1000 ms and the third plus at
    // 6200, the escape is due at 7200 unless something arrives first; a fourth plus also sets the
    // count back to 0.
    escape_at_ms_.reset();
    if (pluses_ == 3) escape_at_ms_ = now_ms_ + options_.guard_ms;
    last_byte_ms_ = now_ms_;
    // The pluses are passed on too, since nobody can tell yet whether silence will follow.
    far_end_.receive(&byte, 1);
}

void Modem::command_byte(uint8_t byte) {
    if (byte == '\r') {
        if (!line_too_long_) run_command_line(line_);
        line_.clear();
        line_too_long_ = false;
    } else if (byte == '\b' || byte == 0x7F) {
        if (!line_.empty()) line_.pop_back();
    } else if (byte >= ' ' && byte < 0x7F) {
        // Eighty characters fit; the next one marks the line, and backspacing does not clear the
        // mark, so the CR drops it without an answer.
        if (line_.size() == kMaxCommandLine)
            line_too_long_ = true;
        else
            line_.push_back(static_cast<char>(byte));
    }
    // Line feeds, Esc and other control bytes are ignored in command mode.
}

void Modem::run_command_line(const std::string& text) {
    std::string line;
    for (char c : text)
        if (c != ' ') line.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (line.size() < 2 || line.compare(0, 2, "AT") != 0) return;  // not for the modem: no answer

    size_t i = 2;
    auto skip_number = [&] {
        while (i < line.size() && is_digit(line[i])) ++i;
    };
    // Commands take effect from left to right and stay in effect if a later one fails: "ATH0DT5"
    // hangs up and then dials, "ATZ!" hangs up and then answers ERROR. A bare "AT" skips the loop
    // and gets OK.
    while (i < line.size()) {
        const char command = line[i++];
        switch (command) {
        case 'D':
            if (carrier()) {
                result("ERROR");
                return;
            }
            // The rest of the line is the number (T tone, P pulse, digits, pauses).
            mode_ = Mode::dialing;
            connect_at_ms_ = now_ms_ + options_.connect_delay_ms;
            return;
        case 'O':
            skip_number();
            if (!carrier()) {
                result("NO CARRIER");
                return;
            }
            go_on_line();
            return;
        case 'H':
        case 'Z':
            skip_number();
            hang_up();
            break;
        case '&':
            if (i < line.size()) ++i;  // &F, &D2, &N10 ...
            skip_number();
            break;
        case 'S':
            skip_number();
            if (i < line.size() && line[i] == '=') {
                ++i;
                skip_number();
            } else if (i < line.size() && line[i] == '?') {
                ++i;
                result("000");
            }
            break;
        default:
            if (!std::isalpha(static_cast<unsigned char>(command))) {
                result("ERROR");
                return;
            }
            skip_number();  // E0, F1, M1, Q0, V1, X4, L2 ... all accepted
            break;
        }
    }
    result("OK");
}

void Modem::go_on_line() {
    mode_ = Mode::on_line;
    pluses_ = 0;
    escape_at_ms_.reset();
    // Guard time starts afresh here, so pluses sent right after CONNECT do not count as an escape.
    last_byte_ms_ = now_ms_;
    result(("CONNECT " + std::to_string(options_.line_speed)).c_str());
}

void Modem::hang_up() {
    // This must precede the mode change, because carrier() is worked out from mode_.
    if (carrier()) far_end_.line_dropped();
    mode_ = Mode::command;
    pluses_ = 0;
    escape_at_ms_.reset();
}

std::vector<uint8_t> Modem::take_output() {
    std::vector<uint8_t> far = far_end_.take_output();
    if (on_line()) output_.insert(output_.end(), far.begin(), far.end());  // otherwise nobody hears it
    std::vector<uint8_t> out;
    out.swap(output_);
    return out;
}

void Modem::tick(int64_t now_ms) {
    now_ms_ = now_ms;
    far_end_.tick(now_ms);
    // Emptying it before the dial check keeps what was said before the connection from turning up
    // after CONNECT.
    if (!on_line()) far_end_.take_output();  // no call: what the far end says is lost
    if (mode_ == Mode::dialing && now_ms >= connect_at_ms_) {
        switch (options_.answer) {
        case DialAnswer::connect:
            far_end_.line_dropped();  // a new call starts with a clean line
            go_on_line();
            break;
        case DialAnswer::busy:
            mode_ = Mode::command;
            result("BUSY");
            break;
        case DialAnswer::no_carrier:
            mode_ = Mode::command;
            result("NO CARRIER");
            break;
        }
    }
    // A deadline exists only while on line, as go_on_line and hang_up both clear it, so this
    // cannot pull another mode into escaped.
    if (escape_at_ms_ && now_ms >= *escape_at_ms_) {
        escape_at_ms_.reset();
        pluses_ = 0;
        mode_ = Mode::escaped;
        result("OK");
    }
}

std::optional<int64_t> Modem::next_event_ms() const {
    std::optional<int64_t> next = far_end_.next_event_ms();
    auto earliest = [&](int64_t t) { next = next ? std::min(*next, t) : t; };
    if (mode_ == Mode::dialing) earliest(connect_at_ms_);
    if (escape_at_ms_) earliest(*escape_at_ms_);
    return next;
}

void Modem::line_dropped() {
    hang_up();
    line_.clear();
    line_too_long_ = false;
    far_end_.line_dropped();
}

}  // namespace sim
