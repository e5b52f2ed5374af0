// The device's side of RFC 2217: a TCP connection to a serial device server
// spoken to in Telnet. The Telnet client (telnet.h) says what to send and
// which received bytes are the line's; here those bytes are moved.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "model/frame.h"
#include "model/link_counters.h"
#include "platform/platform.h"
#include "serial/serial_device.h"

// A new connection: the offers go out at once, and the line's settings as
// soon as the server takes the COM-port option, with no wait for its answers.
void SerialDevice::start_telnet() {
    telnet_.start();
    telnet_.set_format(format_);
    flush_telnet(false);
}

// At start the user is told when the server will not set the line, so the
// first open waits for the server's word on the option, as long as a
// connection may take to be made. What arrives meanwhile is not kept: it
// came before the line had its format, as a terminal's input before its
// set-up is flushed.
void SerialDevice::await_com_port_answer() {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectWaitMs);
    while (fd_ >= 0 && telnet_.com_port() == TelnetClient::ComPort::asked && !platform::termination_requested()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd wait{fd_, POLLIN, 0};
        int ready = poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        std::uint8_t buffer[512];
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a closed connection is found by the next read of the wait
        telnet_.decode(
            buffer, static_cast<std::size_t>(n), [](const std::uint8_t*, std::size_t) {}, [](std::uint8_t) {});
        flush_telnet(false);
    }
    switch (telnet_.com_port()) {
        case TelnetClient::ComPort::accepted: notice_ = {}; break;
        case TelnetClient::ComPort::refused: notice_ = {OpenFailure::Kind::line_control_refused, 0}; break;
        case TelnetClient::ComPort::asked: notice_ = {OpenFailure::Kind::line_control_unanswered, ETIMEDOUT}; break;
    }
}

void SerialDevice::deliver_telnet(const std::uint8_t* bytes, std::size_t count) {
    telnet_.decode(
        bytes, count, [this](const std::uint8_t* data, std::size_t n) { port_received(port_, data, n); },
        [this](std::uint8_t status) { port_line_error(port_, status); });
    // Answers to the server's negotiation go as soon as they are owed.
    if (!telnet_.output().empty()) flush_telnet(false);
}

// The byte joins what is owed, behind any answer not yet sent, so the
// stream stays whole Telnet: a doubled 0xFF is never split by a command.
void SerialDevice::send_telnet(std::uint8_t byte) {
    if (!telnet_.queue_data(byte)) {
        model::count::bytes_unsent();  // the server has taken nothing for long: dropped
        return;
    }
    model::count::bytes_sent();
    if (!flush_telnet(true) && fd_ >= 0) stalled_ = true;
}

// Sends what is owed. With wait, waits for room as a data byte does (and a
// failed connection is given up); without, sends what the connection takes
// now and leaves the rest, and any failure, to the next send or read.
bool SerialDevice::flush_telnet(bool wait) {
    std::string& out = telnet_.output();
    std::size_t sent = 0;
    bool all = true;
    while (sent < out.size() && fd_ >= 0) {
        ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait && wait_for_room()) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && wait) {
            vanish();
            return false;
        }
        all = false;
        break;
    }
    if (fd_ >= 0) out.erase(0, sent);
    return all && fd_ >= 0;
}

void SerialDevice::end_telnet() {
    telnet_.lower_control_lines();
    flush_telnet(false);
}
