// The real terminal. The terminal's description (terminfo, from ncursesw)
// gives the sequences; the grid's changed cells are turned into them here
// and sent as one write per screen update. The terminal's bytes are read
// raw after poll() and handed to the key decoder; signals reach the wait
// through a self-pipe, so everything they ask for happens in ordinary
// code, never inside a handler.
#include "platform/terminal_backend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/screen.h"

// Last, and without its function-like macros: curses would otherwise
// rewrite names such as clear() and move() in our own headers and code.
#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace platform {
namespace {

// Any-motion SGR mouse reports, and modifyOtherKeys 1 so Ctrl+Tab is reported.
constexpr char kModesOn[] = "\x1b[?1003h\x1b[?1006h\x1b[>4;1m";
constexpr char kModesOff[] = "\x1b[?1003l\x1b[?1006l\x1b[>4m";

// A hung-up source its owner keeps registered is left out of the poll for
// this long, so a dead device cannot make every wait return at once.
constexpr int kHangupQuietMs = 250;
constexpr std::int64_t kSecondPaintMs = 2000;

// ---- Signals -------------------------------------------------------------

// What each signal asks of the next wait, as one byte on the self-pipe.
constexpr char kTokenResized = 'W';
constexpr char kTokenTerminate = 'T';
constexpr char kTokenStop = 'Z';
constexpr char kTokenContinued = 'C';
constexpr char kTokenReload = 'H';

int signal_pipe[2] = {-1, -1};
// Headless, a hang-up is no closed session: it asks for the configuration anew.
volatile sig_atomic_t hangup_reloads = 0;

void on_signal(int sig) {
    int saved_errno = errno;
    char token = kTokenTerminate;
    if (sig == SIGHUP && hangup_reloads) token = kTokenReload;
    else if (sig == SIGHUP || sig == SIGTERM || sig == SIGINT) note_termination_signal();
    if (sig == SIGWINCH) token = kTokenResized;
    if (sig == SIGTSTP) token = kTokenStop;
    if (sig == SIGCONT) token = kTokenContinued;
    if (signal_pipe[1] >= 0) {
        ssize_t written = write(signal_pipe[1], &token, 1);
        (void)written;  // a full pipe already holds a wake-up
    }
    errno = saved_errno;
}

void catch_signal(int sig) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

// A crash must not leave the terminal raw, on the alternate screen and
// reporting every mouse motion. The fatal-signal handler may only use
// async-signal-safe calls, so what it writes is prepared beforehand.
struct CrashRestore {
    volatile sig_atomic_t armed = 0;
    char text[256] = {};
    std::size_t length = 0;
    termios original{};
    bool have_original = false;
} crash;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous_fatal_actions[std::size(kFatalSignals)];

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    if (crash.armed) {
        crash.armed = 0;
        ssize_t written = write(STDOUT_FILENO, crash.text, crash.length);
        (void)written;
        if (crash.have_original) tcsetattr(STDIN_FILENO, TCSANOW, &crash.original);
    }
    // Hand the signal on to whoever had it (the default, or a sanitizer). A
    // real fault repeats by itself on return; a sent signal is sent again.
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
        if (kFatalSignals[i] == sig) sigaction(sig, &previous_fatal_actions[i], nullptr);
    if (info == nullptr || info->si_code <= 0) raise(sig);
}

void catch_fatal_signals() {
    static bool caught = false;  // once: chaining to ourselves would loop
    if (caught) return;
    caught = true;
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        struct sigaction action {};
        action.sa_sigaction = on_fatal_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        sigaction(kFatalSignals[i], &action, &previous_fatal_actions[i]);
    }
}

// ---- Locale and colours --------------------------------------------------

bool codeset_is_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Only the character type is taken from the environment: that is all curses
// needs, and numbers and dates keep their fixed C formats.
void choose_utf8_ctype() {
    std::setlocale(LC_CTYPE, "");
    if (codeset_is_utf8()) return;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, name) && codeset_is_utf8()) return;
}

// PC colour numbers in curses order (the PC has blue at 1 and red at 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// How a PC attribute is drawn: bold and reverse, the terminal's colour
// numbers (-1 for none), and whether the glyph is to be left out (black on
// black on a terminal without colours).
struct Look {
    bool bold = false;
    bool reverse = false;
    int fg = -1, bg = -1;
    bool blank = false;
    bool operator==(const Look&) const = default;
};

// The terminal description, once set up: what the renderer sends.
struct Capabilities {
    const char* cup = nullptr;    // cursor to row, column
    const char* sgr0 = nullptr;   // attributes and colours off
    const char* bold = nullptr;
    const char* rev = nullptr;
    const char* setaf = nullptr;  // foreground colour
    const char* setab = nullptr;  // background colour
    const char* civis = nullptr;  // cursor hidden
    const char* cnorm = nullptr;  // cursor shown
    const char* clear = nullptr;  // clears the screen, cursor home
    const char* smcup = nullptr;  // alternate screen on, and off
    const char* rmcup = nullptr;
    bool back_colour_erase = false;  // clearing paints the current background
    bool moves_with_attributes = false;  // the cursor may move while colours are set
    bool bottom_right_scrolls = false;   // writing the last cell scrolls the screen
    int colours = 0, pairs = 0;
};

// Starts terminfo for a description (TERM's own when empty); false when
// there is no such description. Defined at the end, beside <term.h>.
bool start_terminfo(const std::string& description, Capabilities& caps);
// Appends a terminfo string to `out`, its padding dropped.
void append_terminfo(std::string& out, const char* value);

// A terminfo string as it is, or nullptr where the description has none.
const char* capability(const char* name) {
    const char* value = tigetstr(name);
    return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

// The bytes of one screen update, sent to the terminal in one write.
class Output {
public:
    void put(std::string_view bytes) { bytes_.append(bytes); }
    // A terminfo string (padding dropped); nothing for an absent one.
    void put_capability(const char* value) {
        if (value) append_terminfo(bytes_, value);
    }
    void put_capability(const char* value, int a) {
        if (value) put_capability(tiparm(value, a));
    }
    void put_capability(const char* value, int a, int b) {
        if (value) put_capability(tiparm(value, a, b));
    }
    bool empty() const { return bytes_.empty(); }
    // Writes everything; false once the terminal cannot take it (gone).
    bool send() {
        const char* at = bytes_.data();
        std::size_t left = bytes_.size();
        while (left > 0) {
            ssize_t n = ::write(STDOUT_FILENO, at, left);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd out{STDOUT_FILENO, POLLOUT, 0};
                ::poll(&out, 1, 100);
                continue;
            }
            if (n <= 0) break;
            at += n;
            left -= static_cast<std::size_t>(n);
        }
        bytes_.clear();
        return left == 0;
    }

private:
    std::string bytes_;
};

// The colours a terminal description announces; 0 when there is none such.
int announced_colours(const std::string& description);

// The description curses starts with: TERM's own (empty), unless the VGA
// colours are asked for and it announces fewer than 256. Then its 256-colour
// form (xterm-256color for xterm, screen-256color for screen.linux), which
// such terminals understand whatever TERM says; without one, TERM's own.
std::string description_for(Palette palette) {
    const char* term = std::getenv("TERM");
    const bool wants_vga = palette == Palette::vga || palette == Palette::readable;
    if (!wants_vga || !term || !*term || announced_colours(term) >= 256) return "";
    std::string name = term;
    for (const std::string& wider : {name + "-256color", name.substr(0, name.find_first_of("-.")) + "-256color"})
        if (announced_colours(wider) >= 256) return wider;
    return "";
}

// A colour as a direct-colour description takes it, 0xRRGGBB. Some such
// descriptions take numbers below 256 as palette entries, so black and blue
// carry 1 in red, a difference no eye sees.
int direct_colour(Rgb colour) {
    int value = colour.red << 16 | colour.green << 8 | colour.blue;
    return value < 256 ? value | 0x10000 : value;
}

std::int64_t steady_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ---- The backend ---------------------------------------------------------

// How the terminal takes a window title, judged by its type: xterm and the
// terminals that follow it take OSC 2 (and keep the old title on a stack),
// screen its own "ESC k", tmux both; the Linux console has none.
struct TitleStyle {
    bool osc = false, screen = false, stack = false;
};

TitleStyle title_style_for(const char* term) {
    const std::string_view t = term ? term : "";
    auto starts = [&](std::string_view prefix) { return t.substr(0, prefix.size()) == prefix; };
    if (starts("tmux")) return {true, true, false};
    if (starts("screen")) return {false, true, false};
    for (std::string_view prefix : {"xterm", "rxvt", "alacritty", "foot", "kitty", "vte", "gnome", "konsole", "st-"})
        if (starts(prefix)) return {true, false, true};
    return {};
}

class TerminalBackend;
TerminalBackend* instance = nullptr;

class TerminalBackend final : public Backend {
public:
    // Headless, the terminal is never taken over: nothing is drawn and no
    // key is read, and only the signals and the wait sources are polled.
    TerminalBackend(Palette palette, bool headless);
    ~TerminalBackend() override;

    void present(const con::Screen& screen) override;
    void wait(int timeout_ms) override;
    std::int64_t monotonic_ms() override { return steady_ms(); }
    std::int64_t wall_ms() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    void sleep_ms(int ms) override;
    void pause(int ms) override;
    void restore_terminal() override;
    [[noreturn]] void exit_process(int status) override;
    void drain_input() override;
    void set_title(std::string_view title) override;
    void bell() override;

private:
    enum class State { untouched, active, suspended, finished };

    void take_over();
    void stage_termios();
    void choose_looks();
    void build_glyphs();
    void prepare_crash_restore();
    void leave_terminal();
    void retake_terminal();

    bool too_small() const { return lines_ < con::kRows || columns_ < con::kColumns; }
    void paint_notice();
    void draw_cell(int x, int y, con::Cell cell);
    void move_to(int x, int y);
    void set_look(const Look& look);
    void set_cursor_visible(int visible);
    void clear_screen();
    void read_size();
    void send_modes_on();
    void send_title();

    void serve_signal_tokens();
    void stop_process();
    void resized();
    void read_terminal(short revents);

    // Per slot: what became of the descriptor the last wait watched.
    struct SourceGuard {
        int fd = -1;
        unsigned generation = 0;
        bool invalid = false;         // reported POLLNVAL and was kept
        std::int64_t quiet_until = 0;  // reported a hang-up and was kept
    };
    void serve_source(int slot, int fd, short revents);

    Palette palette_;
    bool headless_ = false;
    State state_ = State::untouched;
    Capabilities caps_;
    termios original_{};
    termios staged_{};
    bool have_original_ = false, have_staged_ = false;
    bool terminal_lost_ = false;
    int lines_ = con::kRows, columns_ = con::kColumns;

    std::array<std::string, 256> glyphs_{};  // each byte's glyph as the terminal's characters
    std::array<Look, 256> looks_{};

    // What the terminal is known to hold now, so an update sends only the
    // difference: the colours set, where its cursor stands.
    Output out_;
    Look current_look_{};
    bool look_known_ = false;
    int at_x_ = 0, at_y_ = 0;  // 0: not known
    bool clear_first_ = false;  // the next update clears the screen and paints it whole

    std::array<con::Cell, con::kColumns * con::kRows> painted_{};
    bool painted_valid_ = false;
    // Inside tmux: when the whole screen is sent once more (0: done).
    std::int64_t second_paint_at_ = 0;
    int cursor_visible_ = -1;  // as last set; -1 unknown
    int notice_lines_ = 0, notice_columns_ = 0;  // size the notice was drawn for; 0 none

    std::array<SourceGuard, kWaitSlots> guards_{};

    // The window title: how this terminal takes one, and the one to show.
    TitleStyle title_style_ = title_style_for(std::getenv("TERM"));
    std::string title_;
    bool title_pushed_ = false;  // the terminal's own title is kept on its stack
};

void restore_at_exit() {
    if (instance) instance->restore_terminal();
}

TerminalBackend::TerminalBackend(Palette palette, bool headless) : palette_(palette), headless_(headless) {
    instance = this;
    if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        signal_pipe[0] = signal_pipe[1] = -1;
    // A closed ssh session or a shutdown runs the program's normal exit path;
    // a service manager's stop (SIGTERM, or SIGINT by hand) does too.
    hangup_reloads = headless ? 1 : 0;
    catch_signal(SIGHUP);
    catch_signal(SIGTERM);
    if (headless) catch_signal(SIGINT);
    signal(SIGPIPE, SIG_IGN);  // a vanished serial peer shows as a failed write
    if (!headless) catch_fatal_signals();
}

TerminalBackend::~TerminalBackend() {
    restore_terminal();
    if (instance == this) instance = nullptr;
}

// ---- Taking the terminal over and giving it back --------------------------

void TerminalBackend::take_over() {
    if (state_ != State::untouched || headless_) return;
    choose_utf8_ctype();
    // Ours before curses starts, so it installs no handlers of its own.
    // Ctrl+C is an ordinary byte on the raw terminal; a SIGINT sent from
    // outside ends the program the same orderly way as SIGTERM.
    catch_signal(SIGINT);
    catch_signal(SIGWINCH);
    catch_signal(SIGTSTP);
    catch_signal(SIGCONT);

    have_original_ = tcgetattr(STDIN_FILENO, &original_) == 0;
    std::fflush(stdout);
    if (!start_terminfo(description_for(palette_), caps_)) {
        const char* term = std::getenv("TERM");
        std::fprintf(stderr, "tmrterm: cannot use the terminal type \"%s\"; set TERM, for example TERM=xterm-256color\n",
                     term ? term : "");
        std::exit(EXIT_FAILURE);
    }
    stage_termios();
    read_size();
    // tmux draws a client that attaches before it has learnt that client's
    // colours, and sends those cells again only when they are written anew;
    // a session started and attached together would keep a first screen in
    // the wrong colours. The whole screen is sent once more shortly after.
    if (std::getenv("TMUX")) second_paint_at_ = steady_ms() + kSecondPaintMs;
    choose_looks();
    build_glyphs();
    prepare_crash_restore();

    state_ = State::active;
    crash.armed = 1;
    static bool hook_registered = false;
    if (!hook_registered) hook_registered = std::atexit(restore_at_exit) == 0;

    out_.put_capability(caps_.smcup);
    clear_first_ = true;
    send_modes_on();
    send_title();
}

// Raw input without echo: the decoder needs the bytes exactly as the
// terminal sends them, with no carriage-return translation or parity
// stripping. Output processing is left as it is.
void TerminalBackend::stage_termios() {
    termios staged{};
    if (tcgetattr(STDIN_FILENO, &staged) != 0) return;
    staged.c_iflag &= ~(ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | BRKINT | PARMRK | INPCK);
    staged.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    staged.c_cflag = (staged.c_cflag & ~(CSIZE | PARENB)) | CS8;
    staged.c_cc[VMIN] = 1;  // after poll, one read returns what is there
    staged.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &staged);
    staged_ = staged;  // put back after a stop
    have_staged_ = true;
}

void TerminalBackend::read_size() {
    winsize size{};
    if ((ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 || ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0) &&
        size.ws_row > 0 && size.ws_col > 0) {
        lines_ = size.ws_row;
        columns_ = size.ws_col;
        return;
    }
    int lines = tigetnum("lines"), columns = tigetnum("cols");
    lines_ = lines > 0 ? lines : con::kRows;
    columns_ = columns > 0 ? columns : con::kColumns;
}

void TerminalBackend::choose_looks() {
    // With a pair for each PC foreground and background, the colours are the
    // terminal's own 16, the 256-colour palette's entries nearest the VGA
    // colours, or the VGA colours themselves where the description takes
    // colours as RGB values (it has more than 256).
    enum class Plan { mono, eight, sixteen, vga_entries, vga_direct } plan = Plan::mono;
    if (caps_.colours > 0 && caps_.setaf && caps_.setab) {
        bool direct = caps_.colours > 256;
        bool pairs_for_all = caps_.pairs > 16 * 8;
        if (palette_ != Palette::terminal && pairs_for_all && direct)
            plan = Plan::vga_direct;
        else if (palette_ != Palette::terminal && pairs_for_all && caps_.colours >= 256)
            plan = Plan::vga_entries;
        else if (caps_.colours >= 16 && pairs_for_all && !direct)  // a direct one's 8 to 15 are near black
            plan = Plan::sixteen;
        else if (caps_.pairs >= 8 * 8)
            plan = Plan::eight;
    }

    // Readable colours move each pair's foreground until the pair reads;
    // with the terminal's own 16 they are judged in xterm's default colours.
    const bool readable = palette_ == Palette::readable;
    for (int attr = 0; attr < 256; ++attr) {
        int fg = con::fg_of(static_cast<std::uint8_t>(attr));
        int bg = con::bg_of(static_cast<std::uint8_t>(attr));
        Look& look = looks_[attr];
        look = Look{};
        switch (plan) {
            case Plan::sixteen: {
                const int drawn = readable ? readable_terminal_foreground(fg, bg, kXtermColours) : fg;
                look.fg = kCursesColour[drawn & 7] + (drawn & 8);
                look.bg = kCursesColour[bg];
                break;
            }
            case Plan::vga_entries:
                look.fg = readable ? readable_foreground_entry(fg, bg) : kVgaPaletteEntries[fg];
                look.bg = kVgaPaletteEntries[bg];
                break;
            case Plan::vga_direct:
                look.fg = direct_colour(readable ? readable_foreground(fg, bg) : kVgaColours[fg]);
                look.bg = direct_colour(kVgaColours[bg]);
                break;
            case Plan::eight:
                look.fg = kCursesColour[fg & 7];
                look.bg = kCursesColour[bg];
                look.bold = fg >= 8;  // bold shows the bright half
                break;
            case Plan::mono:
                look.reverse = bg != con::BLACK;
                look.bold = fg >= 8;
                look.blank = fg == con::BLACK && bg == con::BLACK;
                break;
        }
    }
}

// One character per code-page-437 byte, in the locale's encoding. A glyph
// the locale cannot show in one column (no UTF-8 locale at all) falls back
// to plain ASCII.
void TerminalBackend::build_glyphs() {
    for (int byte = 0; byte < 256; ++byte) {
        wchar_t glyph = static_cast<wchar_t>(cp437_to_unicode(static_cast<std::uint8_t>(byte)));
        if (wcwidth(glyph) != 1) glyph = (byte > 0x20 && byte < 0x7F) ? static_cast<wchar_t>(byte) : L'?';
        if (byte == 0 || byte == ' ') glyph = L' ';
        char encoded[MB_LEN_MAX];
        std::mbstate_t state{};
        std::size_t length = std::wcrtomb(encoded, glyph, &state);
        glyphs_[byte] = length == static_cast<std::size_t>(-1) ? std::string("?") : std::string(encoded, length);
    }
}

void TerminalBackend::prepare_crash_restore() {
    std::string text = kModesOff;
    for (const char* capability : {"sgr0", "cnorm", "rmcup"}) {
        const char* value = tigetstr(capability);
        // Skip absent capabilities and those with padding, which only tputs understands.
        if (value && value != reinterpret_cast<char*>(-1) && !std::strstr(value, "$<")) text += value;
    }
    crash.length = std::min(text.size(), sizeof crash.text);
    std::memcpy(crash.text, text.data(), crash.length);
    crash.original = original_;
    crash.have_original = have_original_;
}

void TerminalBackend::send_modes_on() {
    out_.put(kModesOn);
    out_.send();
}

// The terminal as the shell had it: modes off, normal colours and cursor
// on the bottom line, the normal screen back.
void TerminalBackend::leave_terminal() {
    crash.armed = 0;
    if (title_pushed_) {
        out_.put("\x1b[23;0t");  // the terminal's own title back
        title_pushed_ = false;
    }
    out_.put(kModesOff);
    out_.put_capability(caps_.sgr0);
    out_.put_capability(caps_.cnorm);
    out_.put_capability(caps_.cup, lines_ - 1, 0);
    out_.put_capability(caps_.rmcup);
    out_.send();
    look_known_ = false;
    at_x_ = at_y_ = 0;
    cursor_visible_ = -1;
    if (have_original_) tcsetattr(STDIN_FILENO, TCSANOW, &original_);
}

void TerminalBackend::retake_terminal() {
    state_ = State::active;
    crash.armed = 1;
    if (have_staged_) tcsetattr(STDIN_FILENO, TCSANOW, &staged_);  // a shell may have changed the modes meanwhile
    out_.put_capability(caps_.smcup);  // back on the alternate screen
    clear_first_ = true;
    notice_lines_ = notice_columns_ = 0;
    cursor_visible_ = -1;
    send_modes_on();
    send_title();
    resized();
}

// ---- Title, bell and late input -------------------------------------------

void TerminalBackend::set_title(std::string_view title) {
    title_.clear();
    for (char c : title)
        if (c >= 0x20 && c < 0x7F) title_.push_back(c);  // never a control byte inside the sequence
    send_title();
}

void TerminalBackend::send_title() {
    if (state_ != State::active || title_.empty()) return;
    if (title_style_.stack && !title_pushed_) {
        out_.put("\x1b[22;0t");
        title_pushed_ = true;
    }
    if (title_style_.osc) out_.put("\x1b]2;" + title_ + "\x07");
    if (title_style_.screen) out_.put("\x1bk" + title_ + "\x1b\\");
    out_.send();
}

void TerminalBackend::bell() {
    if (state_ != State::active) return;
    out_.put("\a");
    out_.send();
}

// What the terminal holds unread now, without waiting; bounded, so a flood
// of input cannot hold the program here.
void TerminalBackend::drain_input() {
    if (state_ != State::active || terminal_lost_) return;
    for (int round = 0; round < 16; ++round) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN)) return;
        read_terminal(fd.revents);
        if (terminal_lost_) return;
    }
}

void TerminalBackend::restore_terminal() {
    if (state_ == State::active) leave_terminal();
    if (state_ != State::untouched) state_ = State::finished;
}

void TerminalBackend::exit_process(int status) {
    restore_terminal();
    std::exit(status);
}

// ---- Painting --------------------------------------------------------------

void TerminalBackend::move_to(int x, int y) {
    if (at_x_ == x && at_y_ == y) return;
    // Some terminals smear colours along a move: those are reset first.
    if (!caps_.moves_with_attributes && look_known_ && !(current_look_ == Look{})) {
        out_.put_capability(caps_.sgr0);
        current_look_ = Look{};
    }
    out_.put_capability(caps_.cup, y - 1, x - 1);
    at_x_ = x;
    at_y_ = y;
}

void TerminalBackend::set_look(const Look& look) {
    if (look_known_ && current_look_ == look) return;
    bool attributes_differ = !look_known_ || current_look_.bold != look.bold || current_look_.reverse != look.reverse;
    if (attributes_differ) {
        // Attributes come off only all together, colours with them.
        out_.put_capability(caps_.sgr0);
        if (look.bold) out_.put_capability(caps_.bold);
        if (look.reverse) out_.put_capability(caps_.rev);
        if (look.fg >= 0) out_.put_capability(caps_.setaf, look.fg);
        if (look.bg >= 0) out_.put_capability(caps_.setab, look.bg);
    } else {
        if (look.fg != current_look_.fg && look.fg >= 0) out_.put_capability(caps_.setaf, look.fg);
        if (look.bg != current_look_.bg && look.bg >= 0) out_.put_capability(caps_.setab, look.bg);
    }
    current_look_ = look;
    look_known_ = true;
}

void TerminalBackend::set_cursor_visible(int visible) {
    if (visible == cursor_visible_) return;
    out_.put_capability(visible ? caps_.cnorm : caps_.civis);
    cursor_visible_ = visible;
}

// Clears the whole terminal, in black where clearing paints the current
// background, so any margin around the grid is black like the screens.
void TerminalBackend::clear_screen() {
    Look black;
    if (caps_.back_colour_erase) black = looks_[con::make_attr(con::BLACK, con::BLACK)];
    black.bold = black.reverse = false;
    set_look(black);
    out_.put_capability(caps_.clear);
    at_x_ = at_y_ = 1;
    painted_valid_ = false;
}

void TerminalBackend::draw_cell(int x, int y, con::Cell cell) {
    // Where writing the last cell would scroll the screen, it is left out.
    if (caps_.bottom_right_scrolls && x == con::kColumns && y == lines_) return;
    const Look& look = looks_[cell.attr];
    move_to(x, y);
    set_look(look);
    out_.put(look.blank ? std::string_view(" ") : std::string_view(glyphs_[cell.ch]));
    // At the last column the terminal may or may not have moved on.
    if (x < columns_) {
        at_x_ = x + 1;
    } else {
        at_x_ = at_y_ = 0;
    }
}

void TerminalBackend::present(const con::Screen& screen) {
    take_over();
    if (state_ != State::active) return;
    if (too_small()) {
        paint_notice();
        return;
    }
    if (notice_lines_ != 0) {
        notice_lines_ = notice_columns_ = 0;
        clear_first_ = true;
    }

    if (second_paint_at_ != 0 && steady_ms() >= second_paint_at_) {
        second_paint_at_ = 0;
        clear_first_ = true;
    }
    if (clear_first_) {
        clear_first_ = false;
        clear_screen();
    }

    for (int y = 1; y <= con::kRows; ++y) {
        for (int x = 1; x <= con::kColumns; ++x) {
            const con::Cell& cell = screen.at(x, y);
            con::Cell& painted = painted_[(y - 1) * con::kColumns + (x - 1)];
            if (painted_valid_ && painted == cell) continue;
            draw_cell(x, y, cell);
            painted = cell;
        }
    }
    painted_valid_ = true;

    int cursor_x = std::clamp(screen.cursor_x, 1, con::kColumns);
    int cursor_y = std::clamp(screen.cursor_y, 1, con::kRows);
    set_cursor_visible(screen.cursor_shape == con::CursorShape::normal ? 1 : 0);
    move_to(cursor_x, cursor_y);
    if (!out_.empty() && !out_.send()) {
        // The terminal is gone: the program takes its normal exit path.
        terminal_lost_ = true;
        request_termination();
    }
}

// Shown instead of the grid while the terminal is too small; the program
// keeps running behind it and is repainted whole once there is room.
void TerminalBackend::paint_notice() {
    if (notice_lines_ == lines_ && notice_columns_ == columns_) return;
    notice_lines_ = lines_;
    notice_columns_ = columns_;

    // Word-wrapped to the width there is, sizes kept whole.
    const std::string words[] = {
        "tmrterm", "needs", "a", "terminal", "of", "at", "least",
        std::to_string(con::kColumns) + " x " + std::to_string(con::kRows),
        "(now " + std::to_string(columns_) + " x " + std::to_string(lines_) + ")"};
    std::size_t width = static_cast<std::size_t>(std::max(columns_, 1));
    std::vector<std::string> lines(1);
    for (const std::string& word : words) {
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) lines.emplace_back();
        if (!lines.back().empty()) lines.back() += ' ';
        lines.back() += word;
    }

    clear_screen();
    set_look(looks_[con::make_attr(con::LIGHTGRAY, con::BLACK)]);
    int top = std::max(0, (lines_ - static_cast<int>(lines.size())) / 2);
    for (std::size_t i = 0; i < lines.size() && top + static_cast<int>(i) < lines_; ++i) {
        int length = static_cast<int>(std::min(lines[i].size(), width));
        move_to(std::max(0, (columns_ - length) / 2) + 1, top + static_cast<int>(i) + 1);
        out_.put(std::string_view(lines[i]).substr(0, static_cast<std::size_t>(length)));
        at_x_ = at_y_ = 0;
    }
    set_cursor_visible(0);
    out_.send();
}

// ---- Waiting ---------------------------------------------------------------

void TerminalBackend::wait(int timeout_ms) {
    take_over();
    // A negative timeout waits without limit, as poll() does.
    int limit = timeout_ms;
    int decoder = decoder_timeout_ms();
    if (decoder >= 0 && (limit < 0 || decoder < limit)) limit = decoder;
    int source_deadline = wait_deadline_ms();
    if (source_deadline >= 0 && (limit < 0 || source_deadline < limit)) limit = source_deadline;

    pollfd fds[2 + kWaitSlots];
    int slot_of[2 + kWaitSlots];
    nfds_t count = 0;
    int pipe_index = -1, terminal_index = -1;
    if (signal_pipe[0] >= 0) {
        pipe_index = static_cast<int>(count);
        fds[count++] = {signal_pipe[0], POLLIN, 0};
    }
    if (state_ == State::active && !terminal_lost_) {
        terminal_index = static_cast<int>(count);
        fds[count++] = {STDIN_FILENO, POLLIN, 0};
    }
    std::int64_t now = steady_ms();
    for (int slot = 0; slot < kWaitSlots; ++slot) {
        int fd = wait_source(slot).fd;
        SourceGuard& guard = guards_[slot];
        unsigned generation = wait_source_generation(slot);
        if (fd != guard.fd || generation != guard.generation)
            guard = SourceGuard{fd, generation, false, 0};  // registered anew
        if (fd < 0 || guard.invalid || now < guard.quiet_until) continue;
        slot_of[count] = slot;
        fds[count++] = {fd, wait_source_events(slot), 0};
    }

    std::int64_t deadline = now + std::max(limit, 0);
    int ready;
    for (;;) {
        ready = poll(fds, count, limit);
        if (ready >= 0 || errno != EINTR) break;
        // A signal with nothing for us (its token, if any, is in the pipe).
        if (limit >= 0) limit = static_cast<int>(std::max<std::int64_t>(0, deadline - steady_ms()));
    }
    if (ready < 0) sleep_ms(limit < 0 ? 10 : std::min(limit, 10));  // never spin on a failing poll

    if (ready > 0) {
        if (pipe_index >= 0 && fds[pipe_index].revents) serve_signal_tokens();
        if (terminal_index >= 0 && fds[terminal_index].revents && state_ == State::active)
            read_terminal(fds[terminal_index].revents);
        for (nfds_t i = 0; i < count; ++i) {
            if (static_cast<int>(i) == pipe_index || static_cast<int>(i) == terminal_index) continue;
            if (fds[i].revents) serve_source(slot_of[i], fds[i].fd, fds[i].revents);
        }
    }
    serve_wait_deadlines();
    deliver_bytes(nullptr, 0);  // resolves a lone Esc whose time is up
}

void TerminalBackend::read_terminal(short revents) {
    if (revents & POLLIN) {
        std::uint8_t bytes[4096];
        ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n > 0) {
            deliver_bytes(bytes, static_cast<std::size_t>(n));
            return;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        // End of file or EIO: the terminal is gone.
    } else if (!(revents & (POLLHUP | POLLERR | POLLNVAL))) {
        return;
    }
    // The terminal went away (an ssh session closed): it is not polled
    // again, and the program takes its normal exit path.
    terminal_lost_ = true;
    request_termination();
}

void TerminalBackend::serve_source(int slot, int fd, short revents) {
    // An earlier handler in this wait may have replaced or removed it.
    const WaitSource& source = wait_source(slot);
    if (source.fd != fd) return;
    auto on_ready = source.on_ready;  // the handler may re-register the slot
    if (on_ready) on_ready(revents);

    // The owner drops a source that hung up; one it keeps must not keep
    // every wait returning at once.
    if (wait_source(slot).fd != fd) return;
    SourceGuard& guard = guards_[slot];
    if (revents & POLLNVAL)
        guard.invalid = true;
    else if (revents & (POLLHUP | POLLERR))
        guard.quiet_until = steady_ms() + kHangupQuietMs;
}

// ---- Signals, served from the wait -----------------------------------------

void TerminalBackend::serve_signal_tokens() {
    bool terminate = false, stop = false, continued = false, resize = false, reload = false;
    char tokens[64];
    ssize_t n;
    while ((n = read(signal_pipe[0], tokens, sizeof tokens)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            terminate |= tokens[i] == kTokenTerminate;
            stop |= tokens[i] == kTokenStop;
            continued |= tokens[i] == kTokenContinued;
            resize |= tokens[i] == kTokenResized;
            reload |= tokens[i] == kTokenReload;
        }
    }
    if (reload) note_reload_request();
    if (terminate) request_termination();
    if (stop) {
        stop_process();
    } else if (continued && !terminate && state_ == State::active) {
        // Stopped from outside (SIGSTOP): whatever ran meanwhile may have
        // drawn over us or changed the modes.
        retake_terminal();
    } else if (resize) {
        resized();
    }
}

// SIGTSTP: give the shell its terminal back, stop, and take over again when continued.
void TerminalBackend::stop_process() {
    bool had_terminal = state_ == State::active;
    if (had_terminal) {
        leave_terminal();
        state_ = State::suspended;
    }
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // stops here until SIGCONT
    catch_signal(SIGTSTP);
    if (had_terminal) retake_terminal();
}

void TerminalBackend::resized() {
    if (state_ != State::active) return;
    int lines = lines_, columns = columns_;
    read_size();
    if (lines != lines_ || columns != columns_) {
        clear_first_ = true;
        notice_lines_ = notice_columns_ = 0;
    }
}

// ---- Clock -----------------------------------------------------------------

// Sleeps on the signal pipe, so SIGTERM or SIGHUP ends a pause at once
// (a long send's gaps) instead of after it.
void TerminalBackend::sleep_ms(int ms) {
    const std::int64_t deadline = steady_ms() + ms;
    for (std::int64_t left = ms; left > 0 && !termination_requested(); left = deadline - steady_ms()) {
        pollfd pipe{signal_pipe[0], POLLIN, 0};
        int ready = poll(&pipe, signal_pipe[0] >= 0 ? 1 : 0, static_cast<int>(left));
        if (ready > 0) serve_signal_tokens();
    }
}

void TerminalBackend::pause(int ms) {
    if (pause_sources_present())
        serve_pause_sources(ms);
    else
        sleep_ms(ms);
}

}  // namespace

Backend* make_terminal_backend(Palette palette) { return new TerminalBackend(palette, false); }

Backend* make_headless_backend() { return new TerminalBackend(Palette::standard, true); }

}  // namespace platform

// Last of all, so that its capability macros (lines, columns, bell...) reach
// nothing above.
#include <term.h>

namespace platform {
namespace {

// Read before the terminal is set up, and let go again.
int announced_colours(const std::string& description) {
    int error = 0;
    if (setupterm(description.c_str(), STDOUT_FILENO, &error) != OK) return 0;
    int colours = tigetnum("colors");
    del_curterm(cur_term);
    return std::max(colours, 0);
}

std::string* terminfo_sink = nullptr;

int append_terminfo_byte(int c) {
    terminfo_sink->push_back(static_cast<char>(c));
    return c;
}

void append_terminfo(std::string& out, const char* value) {
    terminfo_sink = &out;
    tputs(value, 1, append_terminfo_byte);
    terminfo_sink = nullptr;
}

bool start_terminfo(const std::string& description, Capabilities& caps) {
    int error = 0;
    if (setupterm(description.empty() ? nullptr : description.c_str(), STDOUT_FILENO, &error) != OK) return false;
    caps.cup = capability("cup");
    caps.sgr0 = capability("sgr0");
    caps.bold = capability("bold");
    caps.rev = capability("rev");
    caps.setaf = capability("setaf");
    caps.setab = capability("setab");
    caps.civis = capability("civis");
    caps.cnorm = capability("cnorm");
    caps.clear = capability("clear");
    caps.smcup = capability("smcup");
    caps.rmcup = capability("rmcup");
    caps.back_colour_erase = tigetflag("bce") > 0;
    caps.moves_with_attributes = tigetflag("msgr") > 0;
    caps.bottom_right_scrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    caps.colours = std::max(tigetnum("colors"), 0);
    caps.pairs = std::max(tigetnum("pairs"), 0);
    return caps.cup != nullptr;
}

}  // namespace
}  // namespace platform
