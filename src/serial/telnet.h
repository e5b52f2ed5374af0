// The client's side of a Telnet connection to a serial device server that
// sets the far line for it (RFC 2217, the COM-port control option). Pure
// code, no descriptor: received bytes go in and come out as the line's data
// and the server's notifications of line errors; what the client owes the
// server (answers to its negotiation, the line's settings) collects in
// output() for the device to send.
//
// The line's data travels as Telnet data: a 0xFF byte is sent doubled
// (IAC IAC) and a doubled one received is one data byte, so the frames'
// 0xFF terminators pass unchanged. Everything else after an IAC is the
// server's: options are negotiated with the least said (RFC 1143's rule:
// answer only what changes an option's state, so no two ends ever loop),
// and subnegotiations are read whole before anything after them is data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "serial/port_driver.h"

namespace telnet {

constexpr std::uint8_t IAC = 255;
constexpr std::uint8_t DONT = 254;
constexpr std::uint8_t DO = 253;
constexpr std::uint8_t WONT = 252;
constexpr std::uint8_t WILL = 251;
constexpr std::uint8_t SB = 250;
constexpr std::uint8_t SE = 240;

// The options this client takes: binary both ways (no NVT line-end rules
// on the frames' bytes), no go-aheads, and the COM-port option on its side.
constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kComPort = 44;

// COM-port commands from client to server; the server's answer and its own
// notifications carry the code plus kServerCode.
namespace com_port {
constexpr std::uint8_t set_baudrate = 1;
constexpr std::uint8_t set_datasize = 2;
constexpr std::uint8_t set_parity = 3;
constexpr std::uint8_t set_stopsize = 4;
constexpr std::uint8_t set_control = 5;
constexpr std::uint8_t notify_linestate = 6;
constexpr std::uint8_t set_linestate_mask = 10;
constexpr std::uint8_t set_modemstate_mask = 11;
constexpr std::uint8_t kServerCode = 100;

// Values of set_parity.
constexpr std::uint8_t parity_none = 1;
constexpr std::uint8_t parity_odd = 2;
constexpr std::uint8_t parity_even = 3;
// Values of set_control.
constexpr std::uint8_t no_flow_control = 1;
constexpr std::uint8_t dtr_on = 8;
constexpr std::uint8_t dtr_off = 9;
constexpr std::uint8_t rts_on = 11;
constexpr std::uint8_t rts_off = 12;
// Line-state bits the server is asked to report: overrun, parity and
// framing errors and breaks, where an 8250's line status register has them.
constexpr std::uint8_t kLineErrors = 0x1E;
}  // namespace com_port

}  // namespace telnet

class TelnetClient {
public:
    // Where the COM-port option stands.
    enum class ComPort : std::uint8_t { asked, accepted, refused };
    // Bytes owed to the server beyond this are not kept: no server that
    // negotiates sanely is owed more than a few dozen.
    static constexpr std::size_t kMaxOwed = 4096;

    // A new connection: everything negotiated before is forgotten, and the
    // client's offers (COM-port control, binary, no go-aheads) are owed.
    void start();
    // The line's format: sent as soon as the server has taken the option,
    // and again whenever it changes. DTR and RTS go up with it; their
    // answers are never waited for (some servers give none on some lines).
    void set_format(const LineFormat& format);
    // DTR and RTS down, as a closed port leaves them (a modem hangs up).
    void lower_control_lines();

    // A data byte for the server, 0xFF doubled, after what is owed already;
    // false (nothing queued) when the queue is full.
    bool queue_data(std::uint8_t byte);

    ComPort com_port() const { return com_port_; }
    // What the client owes the server (commands and queued data), in
    // order; the caller sends it and erases what was sent.
    std::string& output() { return out_; }

    // Splits count received bytes into runs of data, handed to
    // on_data(bytes, n) as pointers into the input, and the server's line
    // errors, handed to on_line_error(status). A command or a doubled 0xFF
    // may be split across calls.
    template <typename OnData, typename OnLineError>
    void decode(const std::uint8_t* bytes, std::size_t count, OnData&& on_data, OnLineError&& on_line_error);

    // A data byte as it goes on the connection: 0xFF doubled. Returns how
    // many of out's two bytes it takes.
    static std::size_t escape(std::uint8_t byte, std::uint8_t out[2]) {
        out[0] = out[1] = byte;
        return byte == telnet::IAC ? 2 : 1;
    }

private:
    enum class State : std::uint8_t { data, command, option, sub, sub_command };
    // One side's state of one option, as RFC 1143 keeps it.
    enum class Side : std::uint8_t { no, yes, asked };
    static constexpr std::size_t kMaxSub = 16;  // COM-port answers are 6 bytes at most

    // Returns a line error the subnegotiation reported, or 0.
    std::uint8_t take_command(std::uint8_t byte);
    std::uint8_t take_option(std::uint8_t option);
    std::uint8_t finish_subnegotiation();
    void negotiate(std::uint8_t verb, std::uint8_t option);
    void com_port_changed(Side now);
    void send_line_settings();
    void owe(std::initializer_list<std::uint8_t> bytes);
    void owe_com_port(std::uint8_t command, std::initializer_list<std::uint8_t> value);

    State state_ = State::data;
    std::uint8_t verb_ = 0;  // the WILL, WONT, DO or DONT awaiting its option
    std::array<std::uint8_t, kMaxSub> sub_{};
    std::size_t sub_length_ = 0;  // may run past kMaxSub: the rest is not kept
    std::array<Side, 256> ours_{};    // options on the client's side
    std::array<Side, 256> theirs_{};  // options on the server's side
    ComPort com_port_ = ComPort::asked;
    LineFormat format_;
    std::string out_;
};

template <typename OnData, typename OnLineError>
void TelnetClient::decode(const std::uint8_t* bytes, std::size_t count, OnData&& on_data,
                          OnLineError&& on_line_error) {
    std::size_t i = 0;
    std::size_t run = 0;  // where the data run being scanned began
    while (i < count) {
        if (state_ == State::data) {
            // The common case: a long run of data up to the next IAC, handed over as it lies.
            const void* mark = std::memchr(bytes + i, telnet::IAC, count - i);
            std::size_t end = mark ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - bytes) : count;
            if (end > run) on_data(bytes + run, end - run);
            if (!mark) return;
            state_ = State::command;
            i = end + 1;
            continue;
        }
        std::uint8_t byte = bytes[i++];
        if (state_ == State::command && byte == telnet::IAC) {
            // A doubled 0xFF: the second one opens the next run of data.
            state_ = State::data;
            run = i - 1;
            continue;
        }
        if (std::uint8_t status = take_command(byte)) on_line_error(status);
        run = i;
    }
    // A doubled 0xFF that ended the input.
    if (state_ == State::data && run < count) on_data(bytes + run, count - run);
}
