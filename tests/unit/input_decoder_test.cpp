/*
 * Feeds raw terminal bytes to the input decoder and compares the key and mouse events that come
 * out. Time is passed in as plain milliseconds, so the Esc timeout is tested without sleeping. The
 * key table runs through one decoder per terminal, where leftovers of one row would spoil the
 * next, while the split and mouse tables start each row with a fresh decoder. Bytes that could
 * still grow into a longer sequence are held, and are settled by later input or by a tick at the
 * deadline.
 */
#include "platform/input_decoder.h"
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using platform::InputDecoder;
using platform::InputEvent;
using platform::MouseReport;
namespace key = platform::key;
using namespace std::string_literals;

// Returns the events released by this one read. That includes any that a late arrival forces out
// of bytes held from an earlier read. The length travels with the view, so a NUL byte inside a
// std::string gets through, whereas a plain literal is cut at its first NUL.
std::vector<InputEvent> feed(InputDecoder& decoder, std::string_view bytes, std::int64_t now_ms) {
    std::vector<InputEvent> out;
    decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), now_ms, out);
    return out;
}

// Key codes of the events; a mouse report shows as -1, so a stray one fails the comparison.
std::vector<int> keys_of(const std::vector<InputEvent>& events) {
    std::vector<int> keys;
    // One entry per event in arrival order, so a missing or surplus event changes the length and
    // fails the comparison too.
    for (const InputEvent& e : events) keys.push_back(e.kind == InputEvent::Kind::key ? e.key : -1);
    return keys;
}

// The terminals a row's bytes come from.
enum : unsigned {
    // Each terminal has a bit of its own, so a row can name several with |. A new terminal needs a
    // bit here, a place in kAny and an entry in kFlavours, or its rows are never run.
    kXterm256 = 1,
    kXterm = 2,
    kScreen = 4,  // GNU screen, and tmux
    kLinux = 8,   // the Linux console
    kXterms = kXterm256 | kXterm,
    kAny = kXterms | kScreen | kLinux,
};

// The decoder is constructed without the terminal's name, so the same decoding has to suit all of
// them. The name serves only to label a failure.
struct Flavour {
    const char* term;
    unsigned bit;
};
constexpr Flavour kFlavours[] = {
    {"xterm-256color", kXterm256}, {"xterm", kXterm}, {"screen", kScreen}, {"linux", kLinux}};

// One row: the bytes of a single read and the exact keys they must give. Names may repeat, as
// "Home" does, when terminals send different bytes for the same key.
struct KeyCase {
    unsigned terms;
    const char* name;
    // A std::string, because the Ctrl+Space row is a single NUL byte, which a plain literal would
    // turn into an empty string. In these literals a hex escape swallows every hex digit after it,
    // so a following 0-9 or a-f must start a new literal.
    std::string bytes;
    // Characters outside ASCII are expected as their code page 437 codes: e acute is C3 A9 in
    // UTF-8 and 0x82 here. Control letters keep their byte value, so Ctrl+Z is 26.
    std::vector<int> keys;
};

// Rows for input that must be dropped end in an ordinary key, which shows that the whole sequence
// was swallowed and that decoding resumed right after it. The modifier number is 1 plus Shift 1,
// Alt 2 and Ctrl 4: 5 is Ctrl alone and gives ctrl_right, while 6 is Ctrl+Shift and falls back to
// plain right. The overlong row E0 81 81 would come out as 'A' (0x41) if its length were not
// checked.
const std::vector<KeyCase> kKeyCases = {
    // Characters and control bytes.
    {kAny, "letters and digits", "aZ7", {'a', 'Z', '7'}},
    {kAny, "space and tilde", " ~", {' ', '~'}},
    {kAny, "Tab", "\t", {key::tab}},
    {kAny, "Enter as carriage return", "\r", {key::enter}},
    {kAny, "Enter as line feed", "\n", {key::enter}},
    {kAny, "Backspace as DEL", "\x7f", {key::backspace}},
    {kAny, "Backspace as BS", "\b", {key::backspace}},
    {kAny, "Ctrl+Space", "\0"s, {0}},
    {kAny, "Ctrl+A and Ctrl+Z", "\x01\x1a", {1, 26}},
    {kAny, "UTF-8 e acute", "\xc3\xa9", {0x82}},
    {kAny, "UTF-8 light shade", "\xe2\x96\x91", {0xB0}},
    {kAny, "UTF-8 no-break space", "\xc2\xa0", {0xFF}},
    {kAny, "character code page 437 lacks is dropped", "\xe2\x82\xac" "x", {'x'}},
    {kAny, "four-byte character is dropped", "\xf0\x9f\x98\x80" "z", {'z'}},
    {kAny, "stray continuation byte is dropped", "\xa9" "z", {'z'}},
    {kAny, "overlong UTF-8 is dropped", "\xe0\x81\x81" "z", {'z'}},
    {kAny, "UTF-8 broken off by a character", "\xc3" "z", {'z'}},
    {kAny, "Alt+x gives x", "\x1bx", {'x'}},
    {kAny, "Esc then Enter in one read", "\x1b\r", {key::esc, key::enter}},
    {kAny, "keys back to back", "\x1b[A\x1bOBq\x1b[5~", {key::up, key::down, 'q', key::pgup}},

    // Cursor keys: ESC [ in normal cursor mode, ESC O in application mode.
    {kAny, "Up", "\x1b[A", {key::up}},
    {kAny, "Down", "\x1b[B", {key::down}},
    {kAny, "Right", "\x1b[C", {key::right}},
    {kAny, "Left", "\x1b[D", {key::left}},
    {kAny, "Up, application mode", "\x1bOA", {key::up}},
    {kAny, "Down, application mode", "\x1bOB", {key::down}},
    {kAny, "Right, application mode", "\x1bOC", {key::right}},
    {kAny, "Left, application mode", "\x1bOD", {key::left}},

    // Editing keys.
    {kXterms, "Home", "\x1b[H", {key::home}},
    {kXterms, "End", "\x1b[F", {key::end}},
    {kXterms, "Home, application mode", "\x1bOH", {key::home}},
    {kXterms, "End, application mode", "\x1bOF", {key::end}},
    {kScreen | kLinux, "Home", "\x1b[1~", {key::home}},
    {kScreen | kLinux, "End", "\x1b[4~", {key::end}},
    {kAny, "Home as ESC[7~", "\x1b[7~", {key::home}},
    {kAny, "End as ESC[8~", "\x1b[8~", {key::end}},
    {kAny, "Insert", "\x1b[2~", {key::ins}},
    {kAny, "Delete", "\x1b[3~", {key::del}},
    {kAny, "PgUp", "\x1b[5~", {key::pgup}},
    {kAny, "PgDn", "\x1b[6~", {key::pgdn}},
    {kAny, "Shift+Tab", "\x1b[Z", {key::shift_tab}},

    // Function keys.
    {kXterms | kScreen, "F1", "\x1bOP", {key::f1}},
    {kXterms | kScreen, "F2", "\x1bOQ", {key::f2}},
    {kXterms | kScreen, "F3", "\x1bOR", {key::f3}},
    {kXterms | kScreen, "F4", "\x1bOS", {key::f4}},
    {kXterms | kScreen, "F5", "\x1b[15~", {key::f5}},
    {kLinux, "F1", "\x1b[[A", {key::f1}},
    {kLinux, "F2", "\x1b[[B", {key::f2}},
    {kLinux, "F3", "\x1b[[C", {key::f3}},
    {kLinux, "F4", "\x1b[[D", {key::f4}},
    {kLinux, "F5", "\x1b[[E", {key::f5}},
    {kAny, "F6", "\x1b[17~", {key::f6}},
    {kAny, "F7", "\x1b[18~", {key::f7}},
    {kAny, "F8", "\x1b[19~", {key::f8}},
    {kAny, "F9", "\x1b[20~", {key::f9}},
    {kAny, "F10", "\x1b[21~", {key::f10}},
    {kAny, "F1..F4 as ESC[11~..14~", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {key::f1, key::f2, key::f3, key::f4}},
    {kAny, "F1..F4 as ESC[P..S", "\x1b[P\x1b[Q\x1b[R\x1b[S", {key::f1, key::f2, key::f3, key::f4}},

    // Keys with modifiers, as xterm and tmux report them.
    {kXterms | kScreen, "Ctrl+PgUp", "\x1b[5;5~", {key::ctrl_pgup}},
    {kXterms | kScreen, "Ctrl+PgDn", "\x1b[6;5~", {key::ctrl_pgdn}},
    {kXterms | kScreen, "Ctrl+Left", "\x1b[1;5D", {key::ctrl_left}},
    {kXterms | kScreen, "Ctrl+Right", "\x1b[1;5C", {key::ctrl_right}},
    {kXterms | kScreen, "Ctrl+Home", "\x1b[1;5H", {key::ctrl_home}},
    {kXterms | kScreen, "Ctrl+End", "\x1b[1;5F", {key::ctrl_end}},
    {kXterms | kScreen, "Shift+Up is Up", "\x1b[1;2A", {key::up}},
    {kXterms | kScreen, "Ctrl+Up is Up", "\x1b[1;5A", {key::up}},
    {kXterms | kScreen, "Alt+Left is Left", "\x1b[1;3D", {key::left}},
    {kXterms | kScreen, "Ctrl+Shift+Right is Right", "\x1b[1;6C", {key::right}},
    {kXterms | kScreen, "Shift+PgUp is PgUp", "\x1b[5;2~", {key::pgup}},
    {kXterms | kScreen, "Ctrl+Alt+PgDn is PgDn", "\x1b[6;7~", {key::pgdn}},
    {kXterms | kScreen, "Ctrl+Delete is Delete", "\x1b[3;5~", {key::del}},
    {kXterms | kScreen, "Ctrl+F1 is F1", "\x1b[1;5P", {key::f1}},
    {kXterms | kScreen, "Ctrl+F5 is F5", "\x1b[15;5~", {key::f5}},
    {kXterms, "Shift+F1 the old way is F1", "\x1bO2P", {key::f1}},

    // Characters with modifiers: modifyOtherKeys (ESC[27;mod;char~) and CSI u.
    {kXterms | kScreen, "Ctrl+Tab, modifyOtherKeys", "\x1b[27;5;9~", {key::ctrl_tab}},
    {kXterms | kScreen, "Ctrl+Tab, CSI u", "\x1b[9;5u", {key::ctrl_tab}},
    {kXterms | kScreen, "Shift+Tab, modifyOtherKeys", "\x1b[27;2;9~", {key::shift_tab}},
    {kXterms | kScreen, "Ctrl+Enter is Enter", "\x1b[27;5;13~", {key::enter}},
    {kXterms | kScreen, "Ctrl+comma is comma", "\x1b[27;5;44~", {','}},

    // The numeric keypad in application mode.
    {kAny, "keypad Enter", "\x1bOM", {key::enter}},
    {kAny, "keypad digits", "\x1bOp\x1bOy", {'0', '9'}},
    {kAny, "keypad minus and plus", "\x1bOm\x1bOk", {'-', '+'}},

    // Sequences that mean nothing here vanish whole.
    {kAny, "device attributes reply", "\x1b[?1;2c" "a", {'a'}},
    {kAny, "cursor position report", "\x1b[12;34R" "b", {'b'}},
    {kAny, "unknown CSI final", "\x1b[1;5Y" "c", {'c'}},
    {kAny, "unknown ESC[n~ number", "\x1b[99~" "d", {'d'}},
    {kAny, "unknown SS3 final", "\x1bOz" "e", {'e'}},
    {kAny, "bracketed paste marker", "\x1b[200~" "f", {'f'}},
    {kAny, "sub-parameters", "\x1b[5:5~" "g", {'g'}},
    {kAny, "intermediate byte", "\x1b[2 q" "h", {'h'}},
    {kAny, "too many parameters", "\x1b[1;2;3;4;5~" "i", {'i'}},
    {kAny, "letter key with a number", "\x1b[2A" "j", {'j'}},
    {kAny, "ESC[[ and not a console F-key", "\x1b[[Z" "k", {'k'}},
    {kAny, "modifyOtherKeys form with another number", "\x1b[28;5;9~" "l", {'l'}},
    {kAny, "mouse report with two numbers", "\x1b[<0;5M" "m", {'m'}},
    {kAny, "mouse report ending in a letter", "\x1b[<0;5;5X" "n", {'n'}},
    {kAny, "sequence longer than the buffer", "\x1b[" + std::string(40, '1') + "~o", {'o'}},
    {kAny, "control byte breaks a sequence off", "\x1b[1\r", {key::enter}},
    {kAny, "ESC breaks a sequence off", "\x1b[1;\x1b[A", {key::up}},
    {kAny, "UTF-8 breaks a sequence off", "\x1b[1\xc3\xa9", {0x82}},
};

// One decoder per terminal, fed every row that terminal sends, as in a session.
TEST(InputDecoder, KeysEachTerminalSends) {
    for (const Flavour& flavour : kFlavours) {
        // Made outside the row loop on purpose: state left by one row has to show up in the next.
        InputDecoder decoder;
        std::int64_t now = 0;
        for (const KeyCase& row : kKeyCases) {
            if (!(row.terms & flavour.bit)) continue;
            // A failed EXPECT does not stop the loop, so each failure must carry its terminal and
            // row.
            SCOPED_TRACE("TERM="s + flavour.term + ": " + row.name);
            // A full second between rows is far beyond the Esc timeout, so a row can never
            // complete a sequence begun by the one before. Held leftovers would surface as extra
            // events instead.
            now += 1000;
            EXPECT_EQ(keys_of(feed(decoder, row.bytes, now)), row.keys);
            EXPECT_FALSE(decoder.pending());  // nothing waits for the Esc timeout
        }
    }
}

// An Esc byte may be the key itself or the start of a sequence, so the decoder reports nothing
// until the deadline has passed without more input.
TEST(InputDecoder, LoneEscIsEscOnceItsTimeIsUp) {
    InputDecoder decoder;
    EXPECT_TRUE(feed(decoder, "\x1b", 1000).empty());
    // An ASSERT, since the deadline read below has a meaning only while something is pending.
    ASSERT_TRUE(decoder.pending());
    EXPECT_EQ(decoder.pending_deadline(), 1000 + InputDecoder::kEscapeTimeoutMs);

    std::vector<InputEvent> out;
    // The deadline is inclusive: one millisecond earlier the Esc is still held, and at the exact
    // time it is released.
    decoder.tick(decoder.pending_deadline() - 1, out);
    EXPECT_TRUE(out.empty());
    decoder.tick(decoder.pending_deadline(), out);
    EXPECT_EQ(keys_of(out), std::vector<int>{key::esc});
    EXPECT_FALSE(decoder.pending());

    // The vector is not cleared in between, so a size of 1 means the later tick added nothing to
    // the Esc already there.
    decoder.tick(5000, out);  // resolved once only
    EXPECT_EQ(out.size(), 1u);
}

// Input that arrives in several reads, where the gaps between them decide the meaning.
struct SplitCase {
    const char* name;
    // Times must not run backwards within a row, and there must be at least one piece, because the
    // final tick is reckoned from the last one.
    std::vector<std::pair<std::int64_t, std::string>> pieces;  // arrival time, bytes
    std::vector<int> keys;  // including what a final tick resolves
};

TEST(InputDecoder, BytesSplitAcrossReads) {
    // The times bracket the timeout: a gap of 20 ms still continues a sequence, 25 ms is already
    // too late. After ESC [ at 0, an A at 5 gives Up, but an A at 30 finds the sequence expired
    // and gives Esc, '[' and 'A' as separate keys. Half a UTF-8 character is discarded instead: C3
    // at 0 expires, A9 at 30 is then a stray byte, and only the z remains.
    const std::vector<SplitCase> cases = {
        {"CSI split after ESC[", {{0, "\x1b["}, {5, "A"}}, {key::up}},
        {"SS3 split after ESC", {{0, "\x1b"}, {10, "OP"}}, {key::f1}},
        {"CSI split inside the number", {{0, "\x1b[1"}, {20, "5~"}}, {key::f5}},
        {"continuation after the timeout", {{0, "\x1b["}, {30, "A"}}, {key::esc, '[', 'A'}},
        {"continuation at the deadline", {{0, "\x1b["}, {25, "A"}}, {key::esc, '[', 'A'}},
        {"character after the timeout is not Alt", {{0, "\x1b"}, {40, "x"}}, {key::esc, 'x'}},
        {"ESC ESC, then an arrow", {{0, "\x1b\x1b"}, {5, "[A"}}, {key::esc, key::up}},
        {"ESC ESC alone", {{0, "\x1b\x1b"}}, {key::esc, key::esc}},
        {"UTF-8 in three reads", {{0, "\xe2"}, {3, "\x96"}, {6, "\x91"}}, {0xB0}},
        {"UTF-8 cut off by the timeout", {{0, "\xc3"}, {30, "\xa9" "z"}}, {'z'}},
        {"overlong sequence timed out leaves nothing", {{0, "\x1b[" + std::string(40, '1')}, {40, "x"}}, {'x'}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        InputDecoder decoder;
        std::vector<InputEvent> out;
        for (const auto& [when, bytes] : c.pieces) {
            // Each read returns its own vector, so the events are joined in order. The row's keys
            // say what came out overall, not which read released it.
            std::vector<InputEvent> got = feed(decoder, bytes, when);
            out.insert(out.end(), got.begin(), got.end());
        }
        // Releases what is still held, such as the second Esc of "ESC ESC alone". For a row that
        // is already complete it must add nothing.
        decoder.tick(c.pieces.back().first + 1000, out);
        EXPECT_EQ(keys_of(out), c.keys);
    }
}

// One complete report in a single read, with the event expected from it.
struct MouseCase {
    const char* name;
    std::string bytes;
    // In the order button bits, column, row, release.
    MouseReport expected;
};

TEST(InputDecoder, SgrMouseReports) {
    // A final M is a press or movement and a final m a release. The button number passes through
    // unchanged, so Ctrl+wheel down stays 81, which is 64 + 16 + 1. Positions count from 1 and are
    // clamped to 80 columns by 25 rows: column 200 becomes 80, row 60 becomes 25, and 0;0 becomes
    // 1;1.
    const std::vector<MouseCase> cases = {
        {"left press", "\x1b[<0;10;5M", {0, 10, 5, false}},
        {"left release", "\x1b[<0;10;5m", {0, 10, 5, true}},
        {"drag with the left button", "\x1b[<32;11;5M", {32, 11, 5, false}},
        {"hover without a button", "\x1b[<35;12;6M", {35, 12, 6, false}},
        {"right press", "\x1b[<2;1;1M", {2, 1, 1, false}},
        {"Ctrl+left press", "\x1b[<16;3;4M", {16, 3, 4, false}},
        {"bottom right cell", "\x1b[<0;80;25M", {0, 80, 25, false}},
        {"column past the screen", "\x1b[<0;200;5M", {0, 80, 5, false}},
        {"row past the screen", "\x1b[<0;10;60M", {0, 10, 25, false}},
        {"column and row zero", "\x1b[<0;0;0m", {0, 1, 1, true}},
        {"huge position saturates", "\x1b[<0;9999999999999;9999999999M", {0, 80, 25, false}},
        {"wheel up", "\x1b[<64;20;9M", {64, 20, 9, false}},
        {"wheel down", "\x1b[<65;20;9M", {65, 20, 9, false}},
        {"Ctrl+wheel down", "\x1b[<81;2;3M", {81, 2, 3, false}},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        InputDecoder decoder;
        std::vector<InputEvent> out = feed(decoder, c.bytes, 0);
        // These two checks are ASSERTs because the lines below read out[0] and its mouse part.
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].kind, InputEvent::Kind::mouse);
        const MouseReport& got = out[0].mouse;
        // Compared field by field, so a failure tells which number is wrong.
        EXPECT_EQ(got.button_bits, c.expected.button_bits);
        EXPECT_EQ(got.column, c.expected.column);
        EXPECT_EQ(got.row, c.expected.row);
        EXPECT_EQ(got.release, c.expected.release);
    }
}

// 2^32 wraps to 0 in 32-bit arithmetic: a wrapped button would read as a left
// press, a wrapped column as column 1.
TEST(InputDecoder, HugeMouseNumbersDoNotWrap) {
    InputDecoder decoder;
    std::vector<InputEvent> out = feed(decoder, "\x1b[<4294967296;4294967297;5M", 0);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].kind, InputEvent::Kind::mouse);
    // The button number has to stay recognisably out of range; only its effect is checked, not the
    // value it ends up with.
    EXPECT_FALSE(out[0].mouse.left_down());
    EXPECT_EQ(out[0].mouse.column, 80);
    // The ordinary row after the two huge numbers must still be read correctly.
    EXPECT_EQ(out[0].mouse.row, 5);
}

// Wheel up is 64, whose two lowest bits are 0 just like the left button's. A test of those bits
// alone would turn scrolling into clicks.
TEST(InputDecoder, WheelIsNoLeftPress) {
    InputDecoder decoder;
    std::vector<InputEvent> out = feed(decoder, "\x1b[<64;5;5M\x1b[<65;5;5M", 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FALSE(out[0].mouse.left_down());
    EXPECT_FALSE(out[1].mouse.left_down());
}

// Keys and reports in one read must keep their order, and a report must end exactly at its M or m
// so that the b after it is still a key.
TEST(InputDecoder, MouseReportsBetweenKeys) {
    InputDecoder decoder;
    std::vector<InputEvent> out = feed(decoder, "a\x1b[<0;3;4Mb\x1b[<0;3;4m", 0);
    EXPECT_EQ(keys_of(out), (std::vector<int>{'a', -1, 'b', -1}));
    // The comparison above does not stop the test, so the size is asserted before out[1] and
    // out[3] are used.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(out[1].mouse.left_down());
    EXPECT_TRUE(out[3].mouse.release);
}

}  // namespace
