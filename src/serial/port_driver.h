// The serial port driver: ports 1 to 4, each an operating-system serial
// device (a UART, a USB adapter, a pseudo-terminal or a serial device
// server), with the receive ring, the error codes and the calls the rest
// of the program has always used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Driver error codes (ComErrorNum) and their texts (CommErrorMsg).
enum PortError : std::int16_t {
    NO_ERROR = 0,
    INVALID_BAUD_RATE = 1,
    INVALID_PARITY = 2,
    INVALID_STOP_BITS = 3,
    INVALID_DATA_BITS = 4,
    INVALID_BYTES_WANTED = 5,
    UNABLE_TO_MALLOC = 6,
    INVALID_PORT_NUMBER = 7,
    NO_PORT_HARDWARE = 8,
    UNABLE_TO_BUFFER_OUTPUT = 9,
};

std::int16_t init_port(std::int16_t port, std::int16_t baud, char parity, std::int16_t data_bits,
                       std::int16_t stop_bits);
std::int16_t set_port_bufin(std::int16_t port, std::uint8_t* storage, std::int16_t size);
std::int16_t init_handl(std::int16_t port);
std::int16_t reset_port(std::int16_t port);
std::int16_t check_port_hw(std::int16_t port);
std::uint8_t getc_com(std::int16_t port);
void putc_com(std::int16_t port, std::uint8_t byte);
std::int16_t puts_com(std::int16_t port, const char* text, std::int16_t count);
std::uint8_t com_status(std::int16_t port);
std::int16_t clear_char_from_port(std::int16_t port);
std::int16_t check_port_buf(std::int16_t port);
void ErrorLog(std::int16_t code);
std::int16_t ComErrorNum();
const char* CommErrorMsg();

// Opens the application's port (`port`, `baudrate`, `parity`, `data_bits`,
// `stopbit`) with `port_input_buffer` as its ring; a failure ends the
// program with its message and status 1. A device that cannot be opened
// adds a line on standard error saying why and what to do.
void setup_ports();

// A program that runs unattended (headless) never ends for want of its
// line: a device that cannot be opened is set up all the same (init_handl
// and setup_ports succeed), shows as lost with the link NO, and is looked
// for again about once a second until it is there, a local line as a
// device server, and a server whose name is not found yet too.
void retry_missing_lines(bool retried);

// ---- Platform side ---------------------------------------------------------
// The device behind a port: /dev/ttyS<n-1> unless set (--device=PATH, or
// --device=tcp:HOST:PORT or rfc2217://HOST:PORT for a serial device server).
void set_port_device(std::int16_t port, std::string path);
std::string port_device(std::int16_t port);
// What the receive interrupt did: stores received bytes into the port's
// ring under the overflow rule. The device reader calls it; tests too.
void port_received(std::int16_t port, const std::uint8_t* bytes, std::size_t count);
// Sends wait for the line: output written so far is on the wire when this returns.
void drain_port(std::int16_t port);
// Waits ms milliseconds with the port's output drained first, so a pause
// between frames is a real gap on the wire.
void pause_between_frames(std::int16_t port, int ms);
// True while the device is open and usable.
bool port_connected(std::int16_t port);
// True when the port was opened and its device has since been lost (it
// is being looked for again).
bool port_lost(std::int16_t port);
// Why the last init_handl could not open the port's device.
struct OpenFailure;
OpenFailure port_open_failure(std::int16_t port);
// What the last init_handl has to tell although the port opened (an RFC
// 2217 server that would not set the line); Kind::none when nothing.
OpenFailure port_open_notice(std::int16_t port);
// True while the port's device server keeps the far line's format its own.
bool port_format_left_to_server(std::int16_t port);

// The line format init_port last set (19200 bits per second, 8 data bits,
// 1 stop bit, no parity until then).
struct LineFormat {
    int rate = 19200;  // bits per second
    int data_bits = 8;
    int stop_bits = 1;
    char parity = 'N';  // 'N', 'E' or 'O'
    bool operator==(const LineFormat&) const = default;
};
LineFormat port_line_format(std::int16_t port);
// What the line status register showed for a damaged or lost byte (the
// device reader calls it where the byte would have been): check_port_hw
// reports it once, after the bytes received before it have been taken.
void port_line_error(std::int16_t port, std::uint8_t line_status);
// Closes every port and puts the driver back as it starts (tests).
void reset_port_driver();
