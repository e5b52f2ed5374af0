#include "serial/serial_device.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "model/frame.h"
#include "model/link_counters.h"
#include "platform/platform.h"
#include "serial/serial_internal.h"

namespace {

// The wait source the device's descriptor is registered as.
constexpr int kWaitSlot = platform::kSerialWaitSlot;
// How often a vanished device is looked for again. The tries ride on the
// loops' own wake-up on each wall-clock second, so a try falls due a little
// before the second after next would have it: about once a second, and
// never a wake-up of its own.
constexpr std::int64_t kRetryMs = 1000;
constexpr std::int64_t kRetryEarlyMs = 100;
// A send waits for room in polls of this length, and gives up after this
// many in a row during which the output queue did not shrink.
constexpr int kRoomPollMs = 100;
constexpr int kStillPollsBeforeStall = 10;
// One read takes at most this much.
constexpr std::size_t kReadChunk = 4096;

constexpr std::string_view kTcpPrefix = "tcp:";
constexpr std::string_view kRfc2217Prefix = "rfc2217://";

speed_t speed_of(int rate) {
    switch (rate) {
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return B19200;
    }
}

tcflag_t size_bits(int data_bits) {
    switch (data_bits) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        default: return CS8;
    }
}

}  // namespace

bool is_tcp_device(const std::string& path) { return path.compare(0, kTcpPrefix.size(), kTcpPrefix) == 0; }

bool is_rfc2217_device(const std::string& path) {
    return path.compare(0, kRfc2217Prefix.size(), kRfc2217Prefix) == 0;
}

bool is_device_server(const std::string& path) { return is_tcp_device(path) || is_rfc2217_device(path); }

void split_tcp_device(const std::string& path, std::string& host, std::string& service) {
    std::string rest = is_tcp_device(path)       ? path.substr(kTcpPrefix.size())
                       : is_rfc2217_device(path) ? path.substr(kRfc2217Prefix.size())
                                                 : path;
    std::size_t colon = rest.rfind(':');
    host = colon == std::string::npos ? rest : rest.substr(0, colon);
    service = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
}

SerialDevice::~SerialDevice() {
    // Only the descriptor: the platform may already be gone at process exit.
    if (fd_ >= 0) ::close(fd_);
}

// ---- Opening and closing ----------------------------------------------------

bool SerialDevice::open(const std::string& path, const LineFormat& format, Retry retry) {
    close();
    path_ = path;
    format_ = format;
    wanted_ = true;
    lost_ = false;
    failure_ = {};
    notice_ = {};
    rfc2217_ = is_rfc2217_device(path);
    address_length_ = 0;  // a server is looked up anew
    if (is_device_server(path) ? connect_first() : open_terminal()) {
        if (rfc2217_) await_com_port_answer();
        return true;
    }
    release_fd();
    // A name that is not found has no address to try again: that is the
    // user's to mend, not a server still starting.
    wanted_ = retry == Retry::always || (retry == Retry::until_found && failure_.kind != OpenFailure::Kind::name_lookup);
    next_try_ms_ = platform::now_ms() + kRetryMs - kRetryEarlyMs;
    return false;
}

void SerialDevice::close() {
    wanted_ = false;
    if (telnet_active() && !connecting_) end_telnet();
    if (fd_ >= 0 && kind_ == Kind::terminal) {
        // Closing waits for unsent output (up to 30 s on a serial port): a
        // program told to end drops it instead.
        if (platform::termination_requested()) tcflush(fd_, TCOFLUSH);
        // DTR and RTS drop, as a closed UART port leaves them: a modem on the line hangs up.
        int lines = TIOCM_DTR | TIOCM_RTS;
        ioctl(fd_, TIOCMBIC, &lines);
        if (have_original_) tcsetattr(fd_, TCSANOW, &original_);
    }
    release_fd();
}

void SerialDevice::set_format(const LineFormat& format) {
    format_ = format;
    if (fd_ >= 0 && kind_ == Kind::terminal) configure();
    if (telnet_active() && !connecting_) {
        telnet_.set_format(format);
        flush_telnet(false);
    }
}

bool SerialDevice::open_terminal() {
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EBUSY: another program set TIOCEXCL on the line.
        failure_ = errno == EBUSY ? OpenFailure{OpenFailure::Kind::in_use, errno}
                                  : OpenFailure{OpenFailure::Kind::system, errno};
        return false;
    }
    // Before anything is changed: the settings and the input are the
    // holder's while another program has the line.
    if (!hold_exclusively(fd)) {
        ::close(fd);
        failure_ = {OpenFailure::Kind::in_use, EWOULDBLOCK};
        return false;
    }
    fd_ = fd;
    have_original_ = tcgetattr(fd, &original_) == 0;
    if (have_original_) exclusive_ = ioctl(fd, TIOCEXCL) == 0;
    kind_ = have_original_ ? Kind::terminal : Kind::stream;
    marks_errors_ = false;
    if (kind_ == Kind::terminal) {
        configure();
        // Whatever came in before the line was set up (a new
        // pseudo-terminal is cooked until now) is not the peer's data.
        tcflush(fd, TCIFLUSH);
        start_counting_overruns();
    }
    start_reception();
    note_found_again();
    return true;
}

// Two programs reading one line would split its frames between them. The
// advisory lock keeps out every program that locks (serial terminals do);
// TIOCEXCL, set once the device is known to be a terminal, refuses any
// further open of it but by root.
bool SerialDevice::hold_exclusively(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    return errno != EWOULDBLOCK;  // a device that cannot be locked is used unlocked
}

// Settings are staged on a copy of the device's own, applied, and read
// back: what the device accepted decides how input is decoded.
void SerialDevice::configure() {
    termios raw = original_;
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cflag &= ~CRTSCTS;
    raw.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With O_NONBLOCK, VMIN 1 makes "nothing there" EAGAIN and a read of 0
    // the end of the device (hung up), never the same answer for both.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    termios line = raw;
    cfsetspeed(&line, speed_of(format_.rate));
    line.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
#ifdef CMSPAR
    line.c_cflag &= ~CMSPAR;
#endif
    line.c_cflag |= size_bits(format_.data_bits);
    if (format_.stop_bits == 2) line.c_cflag |= CSTOPB;
    if (format_.parity != 'N') line.c_cflag |= PARENB;
    if (format_.parity == 'O') line.c_cflag |= PARODD;
    // Damaged bytes and breaks arrive marked, and a data byte 0xFF doubled,
    // with or without parity; the marks are undone on the way in.
    line.c_iflag |= INPCK | PARMRK;
    line.c_iflag &= ~(IGNPAR | IGNBRK | BRKINT | ISTRIP);

    // A device that refuses part of the format (a pseudo-terminal has no
    // line speed) is still put in raw mode; beyond that its refusal is ignored.
    if (tcsetattr(fd_, TCSANOW, &line) != 0) tcsetattr(fd_, TCSANOW, &raw);
    termios applied{};
    marks_errors_ = tcgetattr(fd_, &applied) == 0 && (applied.c_iflag & PARMRK) && !(applied.c_iflag & ISTRIP);
}

void SerialDevice::start_reception() {
    platform::set_wait_source(kWaitSlot, {fd_, [this](short revents) { on_ready(revents); }});
}

// Overruns lose bytes before they reach the line discipline, so they are
// never marked; a real serial port counts them.
void SerialDevice::start_counting_overruns() {
    counts_overruns_ = false;
#ifdef TIOCGICOUNT
    serial_icounter_struct counts{};
    if (ioctl(fd_, TIOCGICOUNT, &counts) == 0) {
        counts_overruns_ = true;
        overruns_seen_ = static_cast<std::uint64_t>(counts.overrun) + static_cast<std::uint64_t>(counts.buf_overrun);
    }
#endif
}

void SerialDevice::note_overruns() {
#ifdef TIOCGICOUNT
    if (!counts_overruns_) return;
    serial_icounter_struct counts{};
    if (ioctl(fd_, TIOCGICOUNT, &counts) != 0) {
        counts_overruns_ = false;
        return;
    }
    std::uint64_t overruns = static_cast<std::uint64_t>(counts.overrun) + static_cast<std::uint64_t>(counts.buf_overrun);
    if (overruns != overruns_seen_) port_line_error(port_, line_status::overrun);
    overruns_seen_ = overruns;
#endif
}

// ---- TCP ----------------------------------------------------------------------

// The name is looked up once, here; later tries reuse the address that
// answered, so a retry never waits for a name server.
bool SerialDevice::connect_first() {
    std::string host, service;
    split_tcp_device(path_, host, service);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0) {
        failure_ = {OpenFailure::Kind::name_lookup, error};
        return false;
    }

    bool made = false;
    for (addrinfo* a = found; a && !made; a = a->ai_next) {
        if (a->ai_addrlen > sizeof address_) continue;
        std::memcpy(&address_, a->ai_addr, a->ai_addrlen);
        address_length_ = a->ai_addrlen;
        if (!start_connect()) continue;
        if (connecting_) {
            pollfd wait{fd_, POLLOUT, 0};
            int ready;
            const std::int64_t deadline = platform::now_ms() + kConnectWaitMs;
            while ((ready = poll(&wait, 1, static_cast<int>(std::max<std::int64_t>(0, deadline - platform::now_ms())))) <
                       0 &&
                   errno == EINTR && !platform::termination_requested()) {
            }
            int error = ready > 0 ? connection_error() : 0;
            if (ready > 0 && error == 0) {
                connecting_ = false;
                socket_ready();
            } else {
                failure_ = ready > 0 ? OpenFailure{OpenFailure::Kind::system, error}
                                     : OpenFailure{OpenFailure::Kind::no_answer, ETIMEDOUT};
            }
        }
        made = fd_ >= 0 && !connecting_;
        if (!made) release_fd();
    }
    freeaddrinfo(found);
    return made;
}

// Starts a connection to the remembered address without waiting for it.
bool SerialDevice::start_connect() {
    int fd = ::socket(address_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failure_ = {OpenFailure::Kind::system, errno};
        return false;
    }
    int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address_), address_length_);
    if (result != 0 && errno != EINPROGRESS) {
        failure_ = {OpenFailure::Kind::system, errno};
        ::close(fd);
        return false;
    }
    fd_ = fd;
    kind_ = Kind::socket;
    marks_errors_ = false;
    counts_overruns_ = false;
    have_original_ = false;
    connecting_ = result != 0;
    connect_deadline_ms_ = platform::now_ms() + kConnectWaitMs;
    if (!connecting_) socket_ready();
    return true;
}

void SerialDevice::finish_connect() {
    pollfd wait{fd_, POLLOUT, 0};
    if (poll(&wait, 1, 0) > 0) {
        if (!connection_made()) {
            vanish();
            return;
        }
        connecting_ = false;
        socket_ready();
    } else if (platform::now_ms() >= connect_deadline_ms_) {
        vanish();
    }
}

bool SerialDevice::connection_made() const { return connection_error() == 0; }

int SerialDevice::connection_error() const {
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 ? error : errno;
}

void SerialDevice::socket_ready() {
    int on = 1;
    // Bytes go out as they are sent, as on a serial line.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    if (rfc2217_) start_telnet();
    start_reception();
    note_found_again();
}

// ---- A vanished device ----------------------------------------------------------

// Closes the descriptor and leaves the wait, so a dead device can neither
// wake every wait nor be read again; the path is tried again later.
void SerialDevice::vanish() {
    // A retry that fails (a connection refused) loses nothing.
    bool was_usable = connected();
    release_fd();
    // Whatever comes after the reopen starts afresh: a frame cut here is dropped.
    if (was_usable) port_stream_cut(port_);
    next_try_ms_ = platform::now_ms() + kRetryMs - kRetryEarlyMs;
    if (was_usable) {
        lost_ = true;
        note_link_event(LinkEvent::device_lost);
    }
}

void SerialDevice::note_found_again() {
    if (!lost_) return;
    lost_ = false;
    note_link_event(LinkEvent::device_reopened);
}

void SerialDevice::release_fd() {
    if (fd_ < 0) return;
    if (platform::wait_source(kWaitSlot).fd == fd_) platform::set_wait_source(kWaitSlot, {});
    // The flag outlives the descriptor on a line that stays open (a
    // pseudo-terminal whose peer is still there): cleared, so the line can be opened again.
    if (exclusive_) ioctl(fd_, TIOCNXCL);
    exclusive_ = false;
    ::close(fd_);
    fd_ = -1;
    connecting_ = false;
    stalled_ = false;
    marks_.reset();
}

void SerialDevice::retry_if_due() {
    std::int64_t now = platform::now_ms();
    if (now < next_try_ms_) return;
    next_try_ms_ = now + kRetryMs - kRetryEarlyMs;
    // Not there yet: tried again when the next try is due. A server whose
    // name was never found is looked up again; one found keeps its address.
    if (is_device_server(path_) && address_length_ == 0)
        connect_first();
    else if (is_device_server(path_))
        start_connect();
    else
        open_terminal();
}

// True when the device can be read and written now; finishes a connection
// being made and looks for a vanished device when its try is due.
bool SerialDevice::ready_for_io() {
    if (!wanted_) return false;
    if (fd_ < 0) retry_if_due();
    if (fd_ >= 0 && connecting_) finish_connect();
    return connected();
}

// ---- Receiving ----------------------------------------------------------------

// The pump asks before every byte: the device is read only once the ring is
// empty, and no more than the ring can take, so a burst larger than the ring
// waits in the device instead of being lost.
// The device is read only when it reports input (or its end): a loop pass
// with nothing arrived costs no read.
void SerialDevice::take_input() {
    if (ready_for_io() && port_ring_count(port_) == 0 && input_waiting()) read_all(port_ring_room(port_));
}

bool SerialDevice::input_waiting() const {
    pollfd wait{fd_, POLLIN, 0};
    int ready;
    while ((ready = poll(&wait, 1, 0)) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

// The wait found bytes: what the ring can take goes in. With the ring full
// (a loop waiting without running the pump) the device is read all the same
// and the bytes are dropped under the overflow rule, as a UART's would be;
// left unread they would end every wait at once.
void SerialDevice::on_ready(short revents) {
    if (!connected()) return;
    std::size_t room = port_ring_room(port_);
    read_all(room > 0 ? room : kReadChunk);
    // A device reporting a hang-up while it still reads as empty is gone all the same.
    if (fd_ >= 0 && (revents & (POLLHUP | POLLERR | POLLNVAL))) vanish();
}

void SerialDevice::read_all(std::size_t limit) {
    std::uint8_t buffer[kReadChunk];
    bool received = false;
    while (limit > 0) {
        ssize_t n = ::read(fd_, buffer, std::min(limit, sizeof buffer));
        if (n > 0) {
            received = true;
            limit -= static_cast<std::size_t>(n);
            deliver(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        vanish();  // end of file (hung up, peer closed) or a failed device
        return;
    }
    if (received) note_overruns();
}

void SerialDevice::deliver(std::uint8_t* bytes, std::size_t count) {
    if (telnet_active()) {
        deliver_telnet(bytes, count);
        return;
    }
    if (!marks_errors_) {
        port_received(port_, bytes, count);
        return;
    }
    std::uint8_t damaged = format_.parity == 'N' ? line_status::framing_error : line_status::parity_error;
    marks_.decode(
        bytes, count, damaged, [this](const std::uint8_t* data, std::size_t n) { port_received(port_, data, n); },
        [this](std::uint8_t status) { port_line_error(port_, status); });
}

// ---- Sending --------------------------------------------------------------------

void SerialDevice::send(std::uint8_t byte) {
    if (!ready_for_io() || (stalled_ && !writable_now())) {
        model::count::bytes_unsent();  // the device is gone or takes nothing: the byte is dropped
        return;
    }
    stalled_ = false;
    if (telnet_active()) {
        send_telnet(byte);
        return;
    }
    for (;;) {
        ssize_t n = kind_ == Kind::socket ? ::send(fd_, &byte, 1, MSG_NOSIGNAL) : ::write(fd_, &byte, 1);
        if (n == 1) {
            model::count::bytes_sent();
            return;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_for_room()) continue;
            if (fd_ >= 0) stalled_ = true;
        } else {
            vanish();
        }
        model::count::bytes_unsent();
        return;
    }
}

// Waits for room in the output queue as long as the queue keeps shrinking:
// a slow line is waited for, a peer that takes nothing is given up on.
bool SerialDevice::wait_for_room() {
    int queued = output_queue();
    for (int still = 0; still < kStillPollsBeforeStall;) {
        if (platform::termination_requested()) return false;
        pollfd wait{fd_, POLLOUT, 0};
        int ready = poll(&wait, 1, kRoomPollMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready > 0) {
            if (wait.revents & (POLLHUP | POLLERR | POLLNVAL)) {
                vanish();
                return false;
            }
            return true;
        }
        int now_queued = output_queue();
        still = (now_queued >= 0 && now_queued < queued) ? 0 : still + 1;
        queued = now_queued;
    }
    return false;
}

bool SerialDevice::writable_now() const {
    pollfd wait{fd_, POLLOUT, 0};
    return poll(&wait, 1, 0) > 0 && (wait.revents & POLLOUT);
}

// Bytes sent and not yet gone (TIOCOUTQ is SIOCOUTQ for a socket); -1 when unknown.
int SerialDevice::output_queue() const {
    int queued = 0;
    return ioctl(fd_, TIOCOUTQ, &queued) == 0 ? queued : -1;
}

// tcdrain would block without limit (a line held by flow control, a
// pseudo-terminal nobody reads) and even a termination request would not
// end it; instead the output queue is watched, in sleeps as long as its
// bytes take at the line rate, until it is empty or the program is to end.
void SerialDevice::drain() {
    // A socket has no line to wait for: its bytes are on their way once sent.
    if (!connected() || kind_ != Kind::terminal) return;
    for (int queued = output_queue(); queued != 0; queued = output_queue()) {
        if (queued < 0) {
            while (tcdrain(fd_) != 0 && errno == EINTR && !platform::termination_requested()) {
            }
            return;
        }
        if (platform::termination_requested()) return;
        const int bits_per_byte = 2 + format_.data_bits + (format_.parity != 'N' ? 1 : 0);
        const long long line_ms = 1000LL * queued * bits_per_byte / std::max(format_.rate, 1);
        timespec pause{0, std::clamp<long long>(line_ms, 1, kRoomPollMs) * 1000000L};
        nanosleep(&pause, nullptr);  // a signal ends it early, and the loop looks again
    }
}
