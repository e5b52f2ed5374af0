// The operating-system device under a serial port: a terminal device (a
// UART, a USB adapter, a pseudo-terminal, a symlink to one) set up with
// termios, or a TCP connection to a serial device server: raw bytes
// ("tcp:HOST:PORT"), or Telnet with the server setting the far line's speed
// and format as the terminal asks ("rfc2217://HOST:PORT", RFC 2217). What
// arrives goes to the port's input ring, in the wait (the device is a wait
// source) and whenever the driver looks for input.
//
// A device that vanishes (an unplugged adapter, a closed peer) is closed
// and reads as silence, sends are dropped, and the same path is opened
// again about once a second until it answers; no thread, no spinning.
#pragma once

#include <sys/socket.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/open_failure.h"
#include "serial/port_driver.h"
#include "serial/telnet.h"

// Bits of a line status value, as an 8250 UART's line status register has them.
namespace line_status {
constexpr std::uint8_t data_ready = 0x01;
constexpr std::uint8_t overrun = 0x02;
constexpr std::uint8_t parity_error = 0x04;
constexpr std::uint8_t framing_error = 0x08;
constexpr std::uint8_t break_received = 0x10;
constexpr std::uint8_t transmitter_empty = 0x60;  // holding and shift registers both empty
}  // namespace line_status

// Undoes termios' PARMRK marking: 0xFF 0xFF is the data byte 0xFF,
// 0xFF 0x00 0x00 a break, 0xFF 0x00 x a byte x received damaged (x is
// dropped). A mark may be split across reads.
class MarkDecoder {
public:
    // Decodes count bytes in place. on_data(bytes, n) gets each run of data
    // bytes, on_error(status) each damaged byte or break where it was;
    // damaged_status is what a damaged byte reports.
    template <typename OnData, typename OnError>
    void decode(std::uint8_t* bytes, std::size_t count, std::uint8_t damaged_status, OnData&& on_data,
                OnError&& on_error);
    void reset() { state_ = State::plain; }

private:
    enum class State : std::uint8_t { plain, marked, marked_zero };
    State state_ = State::plain;
};

// "tcp:HOST:PORT" or "rfc2217://HOST:PORT", the host possibly in brackets
// ("tcp:[::1]:4001"): a serial device server rather than a device of this
// machine, reached raw or through RFC 2217.
bool is_tcp_device(const std::string& path);
bool is_rfc2217_device(const std::string& path);
bool is_device_server(const std::string& path);
void split_tcp_device(const std::string& path, std::string& host, std::string& service);

class SerialDevice {
public:
    // How long a TCP connection may take to be made.
    static constexpr int kConnectWaitMs = 2000;

    // The port whose ring receives what arrives.
    explicit SerialDevice(std::int16_t port) : port_(port) {}
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Whether a device that cannot be opened at first is tried again.
    enum class Retry : std::uint8_t {
        never,        // the failure is final (a local line the user named wrongly)
        until_found,  // not there yet: tried again about once a second, as a lost one
        always,       // as until_found, a server whose name is not found yet too (a
                      // service started before the name server answers)
    };
    // Opens path with the line format and starts reception. False when
    // nothing answers there or another program holds the line (failure()
    // says which). With Retry::never such a device is not retried; with
    // Retry::until_found it is (retrying() says so), except a server whose
    // host name is not found, and it comes up on its own once it answers.
    // The line is held exclusively: an advisory lock, and TIOCEXCL where
    // the device has it.
    bool open(const std::string& path, const LineFormat& format, Retry retry = Retry::never);
    // Not open yet, and tried again when due.
    bool retrying() const { return wanted_ && !connected(); }
    const OpenFailure& failure() const { return failure_; }
    // What the last open has to tell although it worked: an RFC 2217
    // server that would not set the line, or did not say. Kind::none when
    // there is nothing to say.
    const OpenFailure& notice() const { return notice_; }
    // An RFC 2217 server that has not taken the COM-port option (refused,
    // or not yet answered): the far line keeps the server's own format.
    bool format_left_to_server() const { return rfc2217_ && telnet_.com_port() != TelnetClient::ComPort::accepted; }
    // Puts the device's own settings back and closes it; retries stop.
    void close();
    void set_format(const LineFormat& format);

    // Takes everything the device holds now into the ring (what the
    // receive interrupt would have done by now); reopens a vanished
    // device when its next try is due.
    void take_input();
    // Sends one byte, waiting while the line takes output; dropped quietly
    // when the device is gone or nothing takes output any more.
    void send(std::uint8_t byte);
    // Returns once what was sent has left the device.
    void drain();

    // Open and usable now.
    bool connected() const { return wanted_ && fd_ >= 0 && !connecting_; }

private:
    enum class Kind : std::uint8_t { terminal, socket, stream };

    bool open_terminal();
    bool hold_exclusively(int fd);
    bool connect_first();
    bool start_connect();
    void finish_connect();
    bool connection_made() const;
    int connection_error() const;
    void socket_ready();

    // RFC 2217 (serial_device_telnet.cpp).
    bool telnet_active() const { return rfc2217_ && kind_ == Kind::socket && fd_ >= 0; }
    void start_telnet();
    void await_com_port_answer();
    void deliver_telnet(const std::uint8_t* bytes, std::size_t count);
    void send_telnet(std::uint8_t byte);
    bool flush_telnet(bool wait);
    void end_telnet();
    void configure();
    void start_reception();
    void start_counting_overruns();
    void note_overruns();

    bool ready_for_io();
    void retry_if_due();
    void on_ready(short revents);
    void read_all(std::size_t limit);
    bool input_waiting() const;
    void deliver(std::uint8_t* bytes, std::size_t count);
    bool wait_for_room();
    bool writable_now() const;
    int output_queue() const;
    void vanish();
    void note_found_again();
    void release_fd();

    std::int16_t port_;
    OpenFailure failure_;  // why the last open failed; small, it fills the gap after port_
    std::string path_;
    LineFormat format_;
    int fd_ = -1;
    Kind kind_ = Kind::terminal;
    bool wanted_ = false;      // between open and close: a lost device is retried
    bool connecting_ = false;  // a TCP connection still being made
    bool stalled_ = false;     // nothing took output for a while: bytes are dropped until it does
    std::int64_t next_try_ms_ = 0;
    std::int64_t connect_deadline_ms_ = 0;

    termios original_{};
    bool have_original_ = false;
    bool marks_errors_ = false;
    MarkDecoder marks_;
    bool counts_overruns_ = false;
    std::uint64_t overruns_seen_ = 0;

    sockaddr_storage address_{};
    socklen_t address_length_ = 0;

    bool exclusive_ = false;  // TIOCEXCL set on fd_, cleared again before it is closed
    bool lost_ = false;       // vanished after it was usable: finding it again is a reopen

    bool rfc2217_ = false;  // the server is spoken to in Telnet and sets the line
    TelnetClient telnet_;
    OpenFailure notice_;
};

template <typename OnData, typename OnError>
void MarkDecoder::decode(std::uint8_t* bytes, std::size_t count, std::uint8_t damaged_status,
                         OnData&& on_data, OnError&& on_error) {
    std::size_t kept = 0;  // data bytes so far, moved to the front; never ahead of i
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t byte = bytes[i];
        switch (state_) {
            case State::plain:
                if (byte == 0xFF)
                    state_ = State::marked;
                else
                    bytes[kept++] = byte;
                break;
            case State::marked:
                if (byte == 0x00) {
                    state_ = State::marked_zero;
                    break;
                }
                // 0xFF 0xFF is a data 0xFF; anything else cannot follow a
                // mark, and the lone mark is dropped.
                bytes[kept++] = byte;
                state_ = State::plain;
                break;
            case State::marked_zero:
                if (kept) on_data(bytes, kept);
                kept = 0;
                on_error(byte == 0x00 ? line_status::break_received : damaged_status);
                state_ = State::plain;
                break;
        }
    }
    if (kept) on_data(bytes, kept);
}
