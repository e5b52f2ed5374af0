// mcusim: the simulated controller served on a line, so that the terminal
// can be run and tested without a frame. The line is a new pseudo-terminal
// (the default), a real serial device, or a TCP port on this machine.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/controller.h"
#include "sim/modem.h"

namespace {

const char kUsage[] =
    "Usage: mcusim [options]\n"
    "Serves a simulated routing-frame controller on a line.\n"
    "\n"
    "Line (one of):\n"
    "  --pty                  a new pseudo-terminal; its path is the first line on stdout (default)\n"
    "  --device=PATH          a serial device, raw, at --baud\n"
    "  --listen=PORT          a TCP server on 127.0.0.1:PORT, one client at a time (0: any free port);\n"
    "                         prints tcp:127.0.0.1:PORT as the first line\n"
    "  --link=PATH            with --pty: make PATH a symbolic link to the pseudo-terminal\n"
    "\n"
    "Behaviour:\n"
    "  --baud=N               line speed of --device, and of --pace (default 9600)\n"
    "  --pace                 send no faster than N/10 bytes per second\n"
    "  --modem                a Hayes modem in front of the controller (AT commands, ATDT, +++)\n"
    "  --connect-delay=MS     modem: time from ATDT to its answer (default 1500)\n"
    "  --dial-answer=WHAT     modem: the call's answer, connect (default), busy or no-carrier\n"
    "  --cut-configuration=N  the configuration stream stops after N frames\n"
    "  --random-takes=MS      another panel makes a random take every MS milliseconds\n"
    "  --seed=N               seed of the random takes and faults (default: from the clock)\n"
    "  --noise=PERCENT        chance of noise bytes before each answer\n"
    "  --drop=PERCENT         chance of losing each byte sent\n"
    "  --silence=START:SECS   no poll answers from START seconds after start, for SECS seconds\n"
    "  --mute                 while silent, answer nothing at all\n"
    "\n"
    "Program:\n"
    "  --pid-file=PATH        write the process id to PATH (removed at exit)\n"
    "  --quiet                no log of received messages on stderr\n"
    "  --help                 this text\n"
    "\n"
    "Signals: SIGUSR1 stops answering polls, SIGUSR2 resumes; SIGTERM and SIGINT end the program.\n";

constexpr int64_t kRetryMs = 100;  // how often a closed line is looked at again
constexpr size_t kReadChunk = 4096;

enum class LineKind { pty, device, listen };

// Defaults hold for whatever the command line leaves out. Line and run keep or read this by
// reference, so it has to outlive them; main owns it.
struct Options {
    LineKind line = LineKind::pty;
    std::string link_path;
    std::string device_path;
    int listen_port = 0;
    int baud = 9600;
    bool pace = false;
    bool modem = false;
    int64_t connect_delay_ms = 1500;
    sim::DialAnswer dial_answer = sim::DialAnswer::connect;
    // The option accepts 0 and up, so -1 can only mean that it was not given.
    int configuration_frames = -1;
    int64_t random_takes_ms = 0;
    // Optional because 0 is itself a seed that can be asked for.
    std::optional<uint32_t> seed;
    int noise_percent = 0;
    int drop_percent = 0;
    // Negative means no silence was asked for; run passes the two times on only when this is 0 or
    // more.
    int64_t silence_start_s = -1;
    int64_t silence_s = 0;
    bool mute = false;
    std::string pid_file;
    bool quiet = false;
};

// Takes the text only if all of it is one number within low and high; value is left alone
// otherwise. Empty text, "12x" and "+5" are refused, the last because from_chars accepts no plus
// sign.
template <typename T>
bool parse_number(std::string_view text, T& value, T low, T high) {
    T parsed{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

// Returns the exit status to end with, or nothing to go on.
std::optional<int> parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Without an equals sign eq is npos, so name is the whole argument and value is empty.
        // That is how a bare --link or --baud ends up as a bad value.
        const size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : arg.substr(eq + 1);
        bool ok = true;
        if (name == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (name == "--pty") {
            o.line = LineKind::pty;
        } else if (name == "--link") {
            o.link_path = value;
            ok = !value.empty();
        } else if (name == "--device") {
            // Each of the line options overwrites the kind, so the last one given wins.
            o.line = LineKind::device;
            o.device_path = value;
            ok = !value.empty();
        } else if (name == "--listen") {
            o.line = LineKind::listen;
            ok = parse_number(value, o.listen_port, 0, 65535);
        } else if (name == "--baud") {
            ok = parse_number(value, o.baud, 10, 4000000);
        } else if (name == "--pace") {
            o.pace = true;
        } else if (name == "--modem") {
            o.modem = true;
        } else if (name == "--connect-delay") {
            ok = parse_number<int64_t>(value, o.connect_delay_ms, 0, 600000);
        } else if (name == "--dial-answer") {
            if (value == "connect") o.dial_answer = sim::DialAnswer::connect;
            else if (value == "busy") o.dial_answer = sim::DialAnswer::busy;
            else if (value == "no-carrier") o.dial_answer = sim::DialAnswer::no_carrier;
            else ok = false;
        } else if (name == "--cut-configuration") {
            ok = parse_number(value, o.configuration_frames, 0, 100000);
        } else if (name == "--random-takes") {
            ok = parse_number<int64_t>(value, o.random_takes_ms, 1, 86400000);
        } else if (name == "--seed") {
            uint32_t seed = 0;
            ok = parse_number<uint32_t>(value, seed, 0, UINT32_MAX);
            o.seed = seed;
        } else if (name == "--noise") {
            ok = parse_number(value, o.noise_percent, 0, 100);
        } else if (name == "--drop") {
            ok = parse_number(value, o.drop_percent, 0, 100);
        } else if (name == "--silence") {
            const size_t colon = value.find(':');
            // Both halves must parse: 30:10 sets the start to 30 and the length to 10 seconds,
            // while 30 alone is refused for want of a colon.
            ok = colon != std::string_view::npos &&
                 parse_number<int64_t>(value.substr(0, colon), o.silence_start_s, 0, 86400 * 365) &&
                 parse_number<int64_t>(value.substr(colon + 1), o.silence_s, 0, 86400 * 365);
        } else if (name == "--mute") {
            o.mute = true;
        } else if (name == "--pid-file") {
            o.pid_file = value;
            ok = !value.empty();
        } else if (name == "--quiet") {
            o.quiet = true;
        } else {
            std::fprintf(stderr, "mcusim: unknown option %s (see --help)\n", argv[i]);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "mcusim: bad value in %s (see --help)\n", argv[i]);
            return 2;
        }
    }
    // Checked after the loop, when the final line kind is known, so the order of the options does
    // not matter.
    if (!o.link_path.empty() && o.line != LineKind::pty) {
        std::fprintf(stderr, "mcusim: --link goes with --pty\n");
        return 2;
    }
    return std::nullopt;
}

// Signals reach the loop through a pipe, so poll() wakes for them.
int signal_pipe[2] = {-1, -1};

// Runs in signal context, where little more than write is allowed, so it only passes the number on
// and leaves the work to the loop in run. errno is restored because the interrupted code may be
// about to read it.
void on_signal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t n = write(signal_pipe[1], &byte, 1);
    errno = saved;
}

bool install_signals() {
    // Non-blocking at both ends: a full pipe must not hang the handler, and the loop must not hang
    // on an empty one.
    if (pipe2(signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
    // Writing to a client that has closed its socket must come back as an error from write, which
    // Sender reports as a lost line, and not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Counts from its own first call, so the clock handed to the endpoint starts near 0. A steady
// clock keeps timed work unaffected by changes to the system time.
int64_t now_ms() {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return duration_cast<milliseconds>(steady_clock::now() - start).count();
}

// Finer clock for the pacing. Its zero point differs from that of now_ms, so the two must not be
// mixed; only differences between its own readings mean anything.
int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Sets the line to pass every byte through unchanged. A baud of 0 leaves the speed as it is, which
// is what the pseudo-terminal uses.
bool make_raw(int fd, int baud) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect still works; CREAD
    // turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    // With software flow control on, the values 0x11 and 0x13 would be swallowed as stop and start
    // characters, yet both are ordinary data bytes in a frame.
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (baud > 0) {
        speed_t speed = B9600;
        switch (baud) {
        case 300: speed = B300; break;
        case 1200: speed = B1200; break;
        case 2400: speed = B2400; break;
        case 4800: speed = B4800; break;
        case 9600: speed = B9600; break;
        case 19200: speed = B19200; break;
        case 38400: speed = B38400; break;
        case 57600: speed = B57600; break;
        case 115200: speed = B115200; break;
        default: std::fprintf(stderr, "mcusim: %d baud not supported by devices, using 9600\n", baud);
        }
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
    }
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

class Log {
public:
    explicit Log(bool quiet) : quiet_(quiet) {}
    // The stamp is seconds on the now_ms clock: 1500 ms prints as 1.500.
    void line(const std::string& text) const {
        if (!quiet_) std::fprintf(stderr, "mcusim %7.3f: %s\n", static_cast<double>(now_ms()) / 1000.0, text.c_str());
    }

private:
    bool quiet_;
};

// The line to the terminal, whichever kind it is. connected() says whether a
// terminal is there to hear us; while none is, output is thrown away.
class Line {
public:
    // Keeps references only, so options and log must outlive the line.
    Line(const Options& options, const Log& log) : options_(options), log_(log) {}
    ~Line() { close_all(); }

    // Opens the line; prints its address as the first line of stdout.
    bool open() {
        switch (options_.line) {
        case LineKind::pty: return open_pty();
        case LineKind::device: return open_device();
        case LineKind::listen: return open_listener();
        }
        return false;
    }

    // For a pseudo-terminal the descriptor stays open while nobody is at the other end, so an open
    // descriptor alone is not enough.
    bool connected() const { return fd_ >= 0 && connected_; }
    // Gives -1 while no terminal is there. Polling a master whose slave is closed would report a
    // hangup at once every time and make the loop in run spin.
    int fd() const { return connected() ? fd_ : -1; }
    // Offered only while there is no client. Later callers wait in the listen queue until the
    // present one has gone, which also means accept_client never overwrites a descriptor in use.
    int listen_fd() const { return options_.line == LineKind::listen && fd_ < 0 ? listen_fd_ : -1; }
    // A closed pseudo-terminal or a lost device is looked at again now and then.
    bool waiting_to_retry() const {
        return options_.line != LineKind::listen && !connected();
    }

    // Looks again at a line that was gone; true when a terminal is back.
    bool retry() {
        if (options_.line == LineKind::pty) {
            // The master reports POLLHUP as long as no one has the slave open, so its absence
            // means a terminal has come. A zero timeout makes this a mere look.
            pollfd probe{fd_, POLLIN, 0};
            if (poll(&probe, 1, 0) >= 0 && !(probe.revents & POLLHUP)) {
                connected_ = true;
                log_.line("terminal opened the line");
            }
        } else if (options_.line == LineKind::device && fd_ < 0) {
            // Quiet on failure: this is tried every kRetryMs, and a message each time would flood
            // stderr.
            open_device_fd(false);
        }
        return connected();
    }

    void accept_client() {
        const int client = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The caller may have given up between poll and here; the listener simply stays open for
        // the next one.
        if (client < 0) return;
        const int on = 1;
        // Answers are often a few bytes long; without this the kernel could hold them back to
        // gather more.
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        fd_ = client;
        connected_ = true;
        log_.line("client connected");
    }

    // The terminal side went away.
    void lost() {
        // Each kind is left in the state its way back needs: the pseudo-terminal waits for its
        // hangup to clear, the device is reopened by retry because fd_ is -1, and the listener is
        // offered to poll again for the same reason.
        switch (options_.line) {
        case LineKind::pty:
            connected_ = false;  // keep the master: the next open of the slave finds us again
            log_.line("terminal closed the line");
            break;
        case LineKind::device:
            close(fd_);
            fd_ = -1;
            connected_ = false;
            log_.line("device lost; trying to open it again");
            break;
        case LineKind::listen:
            close(fd_);
            fd_ = -1;
            connected_ = false;
            log_.line("client gone");
            break;
        }
    }

    // Removes the link only if it still points at our own slave, since another process may have
    // put its link on the same path meanwhile.
    void remove_link() const {
        if (options_.link_path.empty() || slave_path_.empty()) return;
        char target[4096];
        // readlink adds no terminating zero, so the string below is built from the returned
        // length.
        const ssize_t n = readlink(options_.link_path.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == slave_path_) unlink(options_.link_path.c_str());
    }

private:
    bool open_pty() {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of this process.
        fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) return fail("cannot open a pseudo-terminal");
        const char* name = ptsname(fd_);
        if (!name) return fail("no name for the pseudo-terminal");
        slave_path_ = name;
        // A new pseudo-terminal starts cooked with echo; the settings stay with it while the master is open.
        const int slave = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0 || !make_raw(slave, 0)) return fail("cannot set the pseudo-terminal raw");
        // The slave must not stay open here, or the master would never show a hangup and a
        // terminal would seem to be connected all the time.
        close(slave);
        // The link is made before the path is printed, so a script that waits for the first line
        // of output can use the link straight away.
        if (!options_.link_path.empty() && !make_link()) return false;
        connected_ = false;  // until the terminal opens the slave
        std::printf("%s\n", slave_path_.c_str());
        // Output to a pipe is held in a buffer; unflushed, the line would not reach a waiting
        // script while the program runs.
        std::fflush(stdout);
        return true;
    }

    bool make_link() {
        // Build the new link beside the old one and rename it over, so the path never goes missing.
        const std::string temporary = options_.link_path + ".new" + std::to_string(getpid());
        // A leftover from an earlier process with the same id would make symlink fail.
        unlink(temporary.c_str());
        if (symlink(slave_path_.c_str(), temporary.c_str()) != 0 ||
            rename(temporary.c_str(), options_.link_path.c_str()) != 0) {
            unlink(temporary.c_str());
            return fail("cannot make the link " + options_.link_path);
        }
        return true;
    }

    bool open_device() {
        if (!open_device_fd(true)) return false;
        std::printf("%s\n", options_.device_path.c_str());
        std::fflush(stdout);
        return true;
    }

    bool open_device_fd(bool report) {
        const int fd = ::open(options_.device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // Held as the terminal holds its line: a device another program
        // holds (or one that came back under the name as someone else's) is
        // left alone, never written to.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return report ? fail(options_.device_path + " is in use by another program") : false;
        }
        if (fd < 0 || !make_raw(fd, options_.baud)) {
            if (fd >= 0) close(fd);
            return report ? fail("cannot open " + options_.device_path) : false;
        }
        tcflush(fd, TCIOFLUSH);
        fd_ = fd;
        connected_ = true;
        if (!report) log_.line("device open again");
        return true;
    }

    bool open_listener() {
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        // Lets a restarted program bind the same port while connections of the previous run are
        // still in TIME_WAIT.
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Loopback only, so other machines cannot connect.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(options_.listen_port));
        socklen_t length = sizeof address;
        // getsockname fills address with the port really bound. With --listen=0 the system picks
        // one, and the line printed below has to name that one.
        if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listen_fd_, 4) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return fail("cannot listen on port " + std::to_string(options_.listen_port));
        std::printf("tcp:127.0.0.1:%d\n", ntohs(address.sin_port));
        std::fflush(stdout);
        return true;
    }

    bool fail(const std::string& what) {
        std::fprintf(stderr, "mcusim: %s: %s\n", what.c_str(), std::strerror(errno));
        return false;
    }

    void close_all() {
        if (fd_ >= 0) close(fd_);
        if (listen_fd_ >= 0) close(listen_fd_);
        fd_ = listen_fd_ = -1;
    }

    const Options& options_;
    const Log& log_;
    int fd_ = -1;
    int listen_fd_ = -1;
    bool connected_ = false;
    std::string slave_path_;
};

// Bytes on their way to the terminal, sent no faster than the line speed when pacing.
class Sender {
public:
    explicit Sender(const Options& options)
        : pace_(options.pace), bytes_per_second_(std::max(1, options.baud / 10)) {}

    // Adds behind what is still unsent; sent_ marks the first byte that has not gone out, so
    // sending needs no shifting of the vector.
    void queue(const std::vector<uint8_t>& bytes) { pending_.insert(pending_.end(), bytes.begin(), bytes.end()); }
    void clear() {
        pending_.clear();
        sent_ = 0;
    }
    bool has_pending() const { return sent_ < pending_.size(); }

    // Milliseconds until the pacing lets the next byte go (0: now).
    int64_t wait_ms() const {
        if (!pace_ || !has_pending()) return 0;
        const int64_t wait_us = ready_us_ - now_us();
        // Rounded up, so 1500 microseconds wait 2 ms. Rounding down would give 0 for the last
        // fraction of a millisecond and let bytes go early.
        return wait_us <= 0 ? 0 : (wait_us + 999) / 1000;
    }

    // Writes what may go now. False when the line is gone.
    bool write_to(int fd) {
        if (!has_pending() || wait_ms() > 0) return true;
        size_t allowed = pending_.size() - sent_;
        // At 9600 baud that is 960 bytes a second and so 9 bytes a turn. Below 1000 baud the
        // division gives 0, and the floor of 1 keeps the line moving.
        if (pace_) allowed = std::min<size_t>(allowed, std::max(1, bytes_per_second_ / 100));  // 10 ms at a time
        const ssize_t n = write(fd, pending_.data() + sent_, allowed);
        // A full or interrupted line is not a lost one: the bytes stay queued and go at a later
        // turn.
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        sent_ += static_cast<size_t>(n);
        if (pace_) {
            // On a steady schedule, so the waits' rounding does not add up; after
            // an idle spell the schedule starts again from now.
            const int64_t now = now_us();
            if (ready_us_ < now - 20000) ready_us_ = now;
            // The next turn is due after the time these bytes take on the line: 9 bytes at 960 a
            // second are 9375 microseconds.
            ready_us_ += n * 1000000 / bytes_per_second_;
        }
        if (sent_ == pending_.size()) clear();
        return true;
    }

private:
    bool pace_;
    int bytes_per_second_;
    std::vector<uint8_t> pending_;
    size_t sent_ = 0;
    int64_t ready_us_ = 0;
};

// Wires the parts together and runs one loop over signals, line and listener. Each pass does due
// work, collects output, works out how long it may sleep, polls, then handles what came in.
int run(const Options& options) {
    const Log log(options.quiet);

    sim::ControllerOptions settings;
    settings.seed = options.seed ? *options.seed : std::random_device{}();
    settings.random_take_every_ms = options.random_takes_ms;
    settings.noise_percent = options.noise_percent;
    settings.drop_percent = options.drop_percent;
    if (options.silence_start_s >= 0) {
        settings.silence_from_ms = options.silence_start_s * 1000;
        settings.silence_for_ms = options.silence_s * 1000;
    }
    settings.silence_mutes_all = options.mute;
    settings.configuration_frames = options.configuration_frames;
    sim::Controller controller(settings);
    controller.set_logger([&log](const std::string& text) { log.line(text); });

    sim::ModemOptions modem_settings;
    modem_settings.connect_delay_ms = options.connect_delay_ms;
    modem_settings.line_speed = options.baud;
    modem_settings.answer = options.dial_answer;
    sim::Modem modem(controller, modem_settings);
    // The modem wraps the controller, and the loop talks to whichever is in front. Signals still
    // go straight to the controller below.
    sim::Endpoint& peer = options.modem ? static_cast<sim::Endpoint&>(modem) : controller;

    // Before the line is opened, so that a signal arriving during start-up waits in the pipe for
    // the loop, and the link and pid file are still removed.
    if (!install_signals()) {
        std::perror("mcusim: pipe");
        return 1;
    }
    Line line(options, log);
    if (!line.open()) return 1;
    // Written once the line is open, so a fresh file means that signals are handled and the line
    // can be used.
    if (!options.pid_file.empty()) {
        if (FILE* file = std::fopen(options.pid_file.c_str(), "w")) {
            std::fprintf(file, "%d\n", static_cast<int>(getpid()));
            std::fclose(file);
        }
    }

    Sender sender(options);
    bool running = true;
    bool was_on_line = false;
    int64_t next_retry_ms = 0;
    std::vector<uint8_t> buffer(kReadChunk);

    // The three steps belong together: without the last two, the next terminal would receive the
    // rest of answers meant for the previous one, and its first bytes could be joined to a
    // half-received message.
    auto drop_line = [&] {
        line.lost();
        sender.clear();
        peer.line_dropped();
    };

    while (running) {
        const int64_t now = now_ms();
        // Ticking comes before take_output, so what falls due now is sent in this same pass.
        peer.tick(now);
        if (options.modem && modem.on_line() != was_on_line) {
            was_on_line = modem.on_line();
            log.line(was_on_line ? "modem: connected" : "modem: call ended");
        }

        if (line.waiting_to_retry() && now >= next_retry_ms) {
            next_retry_ms = now + kRetryMs;
            line.retry();
        }

        // Said to nobody when no terminal is there.
        const std::vector<uint8_t> output = peer.take_output();
        if (line.connected()) sender.queue(output);

        // Stays -1, meaning sleep until something happens, unless one of the calls below sets a
        // deadline.
        int timeout = -1;
        auto sooner = [&timeout](int64_t ms) {
            // Overdue work gives 0. The cap of a minute keeps the value within an int, and waking
            // too early does no harm because the pass works everything out again.
            const int wait = static_cast<int>(std::clamp<int64_t>(ms, 0, 60000));
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        };
        if (const std::optional<int64_t> next = peer.next_event_ms()) sooner(*next - now);
        if (line.waiting_to_retry()) sooner(next_retry_ms - now);
        if (sender.has_pending() && sender.wait_ms() > 0) sooner(sender.wait_ms());

        pollfd fds[3];
        nfds_t count = 0;
        // The signal pipe is in slot 0 on every pass; the other two are added only when they
        // exist, and a slot of -1 marks an absent one.
        fds[count++] = {signal_pipe[0], POLLIN, 0};
        const int line_fd = line.fd();
        int line_slot = -1;
        if (line_fd >= 0) {
            line_slot = static_cast<int>(count);
            // POLLOUT is asked for only when bytes may go now. A line is writable nearly all the
            // time, so asking without need would keep poll from sleeping.
            const bool can_send = sender.has_pending() && sender.wait_ms() == 0;
            fds[count++] = {line_fd, static_cast<short>(POLLIN | (can_send ? POLLOUT : 0)), 0};
        }
        int listen_slot = -1;
        if (line.listen_fd() >= 0) {
            listen_slot = static_cast<int>(count);
            fds[count++] = {line.listen_fd(), POLLIN, 0};
        }

        if (poll(fds, count, timeout) < 0) {
            // The handler has put its byte in the pipe by now, so the next poll returns at once
            // with the signal.
            if (errno == EINTR) continue;
            std::perror("mcusim: poll");
            return 1;
        }

        if (fds[0].revents & POLLIN) {
            unsigned char signals[16];
            // Signals beyond 16 stay in the pipe and wake the next poll.
            const ssize_t n = read(signal_pipe[0], signals, sizeof signals);
            for (ssize_t i = 0; i < n; ++i) {
                switch (signals[i]) {
                case SIGUSR1:
                    controller.set_silenced(true);
                    log.line("silenced: polls go unanswered");
                    break;
                case SIGUSR2:
                    controller.set_silenced(false);
                    log.line("answering polls again");
                    break;
                // SIGTERM, SIGINT and SIGHUP land here. The rest of this pass still runs, then the
                // loop ends and the clean-up follows.
                default:
                    running = false;
                    break;
                }
            }
        }

        if (listen_slot >= 0 && (fds[listen_slot].revents & POLLIN)) line.accept_client();

        if (line_slot >= 0 && fds[line_slot].revents) {
            const short events = fds[line_slot].revents;
            bool gone = false;
            // Input is looked at before a hangup: both can be reported together, and the
            // terminal's last bytes should be read first. Once they are used up, the hangup shows
            // on a later pass.
            if (events & POLLIN) {
                const ssize_t n = read(line_fd, buffer.data(), buffer.size());
                if (n > 0) {
                    // poll may have slept for a long time since the tick above, so the clock is
                    // brought up to date before the bytes are handled.
                    peer.tick(now_ms());
                    peer.receive(buffer.data(), static_cast<size_t>(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    gone = true;  // end of file, or EIO from a master whose slave is closed
                }
            } else if (events & (POLLHUP | POLLERR | POLLNVAL)) {
                gone = true;
            }
            if (!gone && (events & POLLOUT) && !sender.write_to(line_fd)) gone = true;
            if (gone) {
                drop_line();
                next_retry_ms = now_ms() + kRetryMs;
            }
        }
    }

    // Done while the line still holds the master; the pseudo-terminal closes only when line is
    // destroyed on return.
    line.remove_link();
    if (!options.pid_file.empty()) unlink(options.pid_file.c_str());
    log.line("stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Tests whether there is a status at all, not its value: --help gives 0 and still ends the
    // program here.
    if (const std::optional<int> status = parse_options(argc, argv, options)) return *status;
    return run(options);
}
