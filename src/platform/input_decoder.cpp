#include "platform/input_decoder.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/screen.h"

namespace platform {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// One row of a lookup table: what the terminal reports -> PC key code.
struct Entry {
    int reported;
    std::uint8_t code;
};

template <std::size_t N>
int look_up(const Entry (&table)[N], int reported) {
    for (const Entry& e : table)
        if (e.reported == reported) return e.code;
    return -1;
}

// Bytes whose key is not their own code (every other control byte, Ctrl+letter
// and Ctrl+Space among them, is its own code).
constexpr Entry kRemappedBytes[] = {
    {0x0A, key::enter},      // line feed, as some terminals send Enter
    {0x7F, key::backspace},  // DEL, the usual Backspace
};

// Keys named by the final byte alone: ESC [ X, ESC O X, and ESC [ 1 ; mod X.
constexpr Entry kLetterKeys[] = {
    {'A', key::up},   {'B', key::down}, {'C', key::right}, {'D', key::left},
    {'H', key::home}, {'F', key::end},  {'P', key::f1},    {'Q', key::f2},
    {'R', key::f3},   {'S', key::f4},   {'Z', key::shift_tab},
};

// ESC [ n ~ and ESC [ n ; mod ~, by n.
constexpr Entry kTildeKeys[] = {
    {1, key::home},  {2, key::ins},   {3, key::del},   {4, key::end},   {5, key::pgup},
    {6, key::pgdn},  {7, key::home},  {8, key::end},   {11, key::f1},   {12, key::f2},
    {13, key::f3},   {14, key::f4},   {15, key::f5},   {17, key::f6},   {18, key::f7},
    {19, key::f8},   {20, key::f9},   {21, key::f10},
};

// The Linux console's F1..F5: ESC [ [ A..E.
constexpr Entry kLinuxFunctionKeys[] = {
    {'A', key::f1}, {'B', key::f2}, {'C', key::f3}, {'D', key::f4}, {'E', key::f5},
};

// The numeric keypad in application mode (ESC O final), as the characters it types.
constexpr Entry kKeypadKeys[] = {
    {'M', key::enter}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'},
    {'o', '/'},        {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'},
    {'u', '5'},        {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'}, {'X', '='},
};

// The modifier parameter is 1 + Shift 1 + Alt 2 + Ctrl 4.
constexpr int kShift = 2;
constexpr int kCtrl = 5;

// The few keys the PC gives their own code with a modifier; every other
// combination is the plain key.
struct ModifiedKey {
    int plain;
    int modifier;
    std::uint8_t code;
};
constexpr ModifiedKey kModifiedKeys[] = {
    {key::pgup, kCtrl, key::ctrl_pgup}, {key::pgdn, kCtrl, key::ctrl_pgdn},
    {key::left, kCtrl, key::ctrl_left}, {key::right, kCtrl, key::ctrl_right},
    {key::home, kCtrl, key::ctrl_home}, {key::end, kCtrl, key::ctrl_end},
};
// Characters reported with their modifiers (modifyOtherKeys, CSI u), by character.
constexpr ModifiedKey kModifiedCharacters[] = {
    {'\t', kCtrl, key::ctrl_tab},
    {'\t', kShift, key::shift_tab},
};

// The code a key or character has with this modifier, or -1 when it has none of its own.
template <std::size_t N>
int look_up_modified(const ModifiedKey (&table)[N], int plain, int modifier) {
    for (const ModifiedKey& m : table)
        if (m.plain == plain && m.modifier == modifier) return m.code;
    return -1;
}

// The key for a typed character (a byte, a decoded UTF-8 character, or the
// character of a modifyOtherKeys / CSI u report), or -1 when there is none.
int key_for_character(char32_t c) {
    if (int code = look_up(kRemappedBytes, static_cast<int>(c)); code >= 0) return code;
    if (c < 0x20) return static_cast<int>(c);
    return unicode_to_cp437(c);  // printable ASCII is itself; the rest only where code page 437 has it
}

// A key from the tables with the modifier parameter it came with (0 or 1: none).
int modified_key(int plain, int modifier) {
    if (plain < 0) return -1;
    int code = look_up_modified(kModifiedKeys, plain, modifier);
    return code >= 0 ? code : plain;
}

// A character reported with its modifier parameter.
int modified_character(int character, int modifier) {
    int code = look_up_modified(kModifiedCharacters, character, modifier);
    return code >= 0 ? code : key_for_character(static_cast<char32_t>(character));
}

bool is_control(std::uint8_t b) { return b < 0x20 || b == 0x7F; }
// Within ESC [ and ESC O: parameters and intermediates 0x20..0x3F, then one final byte.
bool is_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool is_parameter(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }

// The parameters of a finished CSI or SS3 sequence.
struct Sequence {
    static constexpr int kMaxParams = 4;
    static constexpr int kParamLimit = 0xFFFF;  // larger numbers saturate

    std::uint8_t introducer = 0;  // '[' or 'O'
    std::uint8_t marker = 0;      // private marker '<', '=', '>' or '?' right after the introducer
    int params[kMaxParams] = {};  // 0 where left out
    int count = 0;
    std::uint8_t final = 0;
    bool well_formed = true;

    int param(int i) const { return i < count ? params[i] : 0; }
};

// bytes: ESC, introducer, parameter bytes, final.
Sequence parse(const std::uint8_t* bytes, std::size_t length) {
    Sequence s;
    s.introducer = bytes[1];
    s.final = bytes[length - 1];
    std::size_t i = 2;
    if (i < length - 1 && bytes[i] >= '<' && bytes[i] <= '?') s.marker = bytes[i++];
    if (i == length - 1) return s;  // no parameters at all
    s.count = 1;
    for (; i < length - 1; ++i) {
        std::uint8_t b = bytes[i];
        if (b == ';') {
            if (s.count == Sequence::kMaxParams) {
                s.well_formed = false;
                break;
            }
            ++s.count;
        } else if (b >= '0' && b <= '9') {
            int& p = s.params[s.count - 1];
            p = std::min(p * 10 + (b - '0'), Sequence::kParamLimit);
        } else {
            s.well_formed = false;  // sub-parameters, intermediates, a marker out of place
            break;
        }
    }
    return s;
}

// ESC [ < b ; x ; y M (press, motion) or m (release).
bool decode_mouse(const Sequence& s, MouseReport& report) {
    if (s.marker != '<' || s.count != 3 || (s.final != 'M' && s.final != 'm')) return false;
    report.button_bits = s.params[0];
    // The terminal may be larger than the screen the program draws.
    report.column = std::clamp(s.params[1], 1, con::kColumns);
    report.row = std::clamp(s.params[2], 1, con::kRows);
    report.release = s.final == 'm';
    return true;
}

int decode_key(const Sequence& s) {
    if (s.marker) return -1;
    if (s.introducer == 'O') {
        // ESC O X, and ESC O mod X from older terminals.
        int plain = look_up(kLetterKeys, s.final);
        if (plain < 0) plain = look_up(kKeypadKeys, s.final);
        return s.count <= 1 ? modified_key(plain, s.param(0)) : -1;
    }
    if (s.count > 3 || (s.count == 3 && s.final != '~')) return -1;
    switch (s.final) {
    case '~':
        if (s.count == 3)  // modifyOtherKeys: ESC [ 27 ; mod ; character ~
            return s.params[0] == 27 ? modified_character(s.params[2], s.params[1]) : -1;
        return modified_key(look_up(kTildeKeys, s.param(0)), s.param(1));
    case 'u':  // ESC [ character ; mod u
        return s.count >= 1 ? modified_character(s.params[0], s.param(1)) : -1;
    default:
        if (s.param(0) > 1) return -1;
        return modified_key(look_up(kLetterKeys, s.final), s.param(1));
    }
}

// A finished escape sequence as an event; false for sequences that mean nothing here.
bool decode_escape(const std::uint8_t* bytes, std::size_t length, InputEvent& event) {
    int code = -1;
    if (length == 4 && bytes[1] == '[' && bytes[2] == '[') {
        code = look_up(kLinuxFunctionKeys, bytes[3]);
    } else {
        Sequence s = parse(bytes, length);
        if (!s.well_formed) return false;
        if (decode_mouse(s, event.mouse)) {
            event.kind = InputEvent::Kind::mouse;
            return true;
        }
        code = decode_key(s);
    }
    if (code < 0) return false;
    event.key = static_cast<std::uint8_t>(code);
    return true;
}

// Length of the UTF-8 character a lead byte opens; 0 for bytes that open none
// (continuation bytes, and leads that only start overlong or out-of-range forms).
std::size_t utf8_length(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

void emit_key(int code, std::vector<InputEvent>& out) {
    if (code < 0) return;
    InputEvent event;
    event.key = static_cast<std::uint8_t>(code);
    out.push_back(event);
}

}  // namespace

void InputDecoder::feed(const std::uint8_t* bytes, std::size_t count, std::int64_t now_ms,
                        std::vector<InputEvent>& out) {
    tick(now_ms, out);  // bytes after the deadline no longer belong to the old sequence
    for (std::size_t i = 0; i < count; ++i) {
        if (pending() && extend(bytes[i], out)) continue;
        start(bytes[i], now_ms, out);
    }
}

void InputDecoder::tick(std::int64_t now_ms, std::vector<InputEvent>& out) {
    if (pending() && now_ms >= pending_deadline()) settle_timed_out(out);
}

void InputDecoder::start(std::uint8_t byte, std::int64_t now_ms, std::vector<InputEvent>& out) {
    if (byte == kEsc || utf8_length(byte) > 0) {
        append(byte);
        started_ms_ = now_ms;
    } else if (byte < 0x80) {
        emit_key(key_for_character(byte), out);
    }
    // Any other byte above 0x7F is a stray piece of UTF-8: dropped.
}

bool InputDecoder::extend(std::uint8_t byte, std::vector<InputEvent>& out) {
    return pending_[0] == kEsc ? extend_escape(byte, out) : extend_utf8(byte, out);
}

bool InputDecoder::extend_escape(std::uint8_t byte, std::vector<InputEvent>& out) {
    if (length_ == 1) {
        if (byte == '[' || byte == 'O') {
            append(byte);
            return true;
        }
        // ESC and a control byte (ESC ESC among them) are two keys: Esc, then that key.
        // ESC and a character is Alt held with that key; there is no Alt on the
        // screens, so the character alone is taken.
        if (is_control(byte)) emit_key(key::esc, out);
        clear();
        return false;
    }
    if (length_ == 2 && pending_[1] == '[' && byte == '[') {  // Linux console F-keys: ESC [ [ X
        append(byte);
        return true;
    }
    if (is_parameter(byte)) {
        append(byte);
        return true;
    }
    if (is_final(byte)) {
        append(byte);
        InputEvent event;
        if (!overflowed_ && decode_escape(pending_, length_, event)) out.push_back(event);
        clear();  // unknown sequences are swallowed whole
        return true;
    }
    // A control byte or UTF-8 broke the sequence off: what came so far is
    // dropped, the byte itself is taken as typed.
    clear();
    return false;
}

bool InputDecoder::extend_utf8(std::uint8_t byte, std::vector<InputEvent>& out) {
    if (byte < 0x80 || byte > 0xBF) {  // not a continuation: the broken character is dropped
        clear();
        return false;
    }
    append(byte);
    std::size_t length = utf8_length(pending_[0]);
    if (length_ < length) return true;

    char32_t c = pending_[0] & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (pending_[i] & 0x3F);
    constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c >= kShortest[length]) emit_key(key_for_character(c), out);  // overlong forms are dropped
    clear();
    return true;
}

void InputDecoder::append(std::uint8_t byte) {
    if (length_ < kMaxSequence)
        pending_[length_++] = byte;
    else
        overflowed_ = true;
}

void InputDecoder::settle_timed_out(std::vector<InputEvent>& out) {
    // Nothing more came in time: the ESC was the Esc key, and what followed it
    // (only characters can have followed) was typed after it. A cut-off UTF-8
    // character or an overlong sequence is dropped.
    if (pending_[0] == kEsc && !overflowed_) {
        emit_key(key::esc, out);
        for (std::size_t i = 1; i < length_; ++i) emit_key(key_for_character(pending_[i]), out);
    }
    clear();
}

void InputDecoder::clear() {
    length_ = 0;
    overflowed_ = false;
}

}  // namespace platform
