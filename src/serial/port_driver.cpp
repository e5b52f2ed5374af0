// The port driver: four ports, each with its input ring, flags and line
// format, over an operating-system device (serial_device). The receive
// interrupt of a UART becomes the device reader, which runs on the one
// thread (in the wait, or when check_port_hw looks for input), so the ring
// needs no interrupt locking: nothing can run between two of its updates.
#include "serial/port_driver.h"

#include <array>
#include <memory>
#include <new>

#include "model/frame.h"
#include "model/link_counters.h"
#include "model/settings.h"
#include "platform/platform.h"
#include "serial/open_failure.h"
#include "serial/receive_pump.h"
#include "serial/receive_state.h"
#include "serial/serial_device.h"
#include "serial/serial_internal.h"

namespace {

constexpr int kPorts = 4;
// The input ring the driver allocates when the caller gives none.
constexpr std::uint16_t kDriverBufferSize = 2000;

// Port flags.
constexpr std::uint16_t kCallerBuffer = 0x01;      // the input ring is the caller's storage
constexpr std::uint16_t kHandlerInstalled = 0x04;  // the port is open and receiving

// The receive ring. Only port_received moves head, adds to count and sets
// overflow; only getc_com moves tail, takes from count and clears overflow.
struct InputRing {
    std::uint8_t* start = nullptr;
    std::uint8_t* last = nullptr;  // start + size - 1
    std::uint16_t size = 0;
    std::uint8_t* head = nullptr;  // where the next received byte goes
    std::uint8_t* tail = nullptr;  // where the next byte is taken from
    std::uint16_t count = 0;
    std::uint8_t overflow = 0;
};

// A line error waiting to be reported where it happened in the stream:
// after `position` bytes were stored in the ring.
struct PendingError {
    std::uint64_t position = 0;
    std::uint8_t status = 0;
};
constexpr int kPendingErrors = 8;
// The status of a cut in the stream (a lost device): the line status
// register's "error in the receive FIFO" bit.
constexpr std::uint8_t kStreamCut = 0x80;

struct PortEntry {
    explicit PortEntry(std::int16_t number) : device(number) {}

    InputRing ring;
    std::uint16_t flags = 0;
    std::unique_ptr<std::uint8_t[]> driver_buffer;
    LineFormat format;
    std::string device_path;  // empty: the port's own /dev/ttyS device
    SerialDevice device;

    std::uint64_t bytes_stored = 0;
    std::uint64_t bytes_taken = 0;
    std::array<PendingError, kPendingErrors> errors{};
    int error_count = 0;
};

PortEntry ports[kPorts] = {PortEntry(1), PortEntry(2), PortEntry(3), PortEntry(4)};
bool missing_lines_retried = false;

std::int16_t error_code = NO_ERROR;

constexpr const char* kErrorTexts[] = {
    "No Error",
    "Invalid Baud Rate",
    "Invalid Parity",
    "Invalid Stop Bits",
    "Invalid Data Bits",
    "Invalid Number of Bytes Wanted",
    "Unable to Malloc() Memory",
    "Invalid Port Number",
    "No Port Hardware",
    "Unable to Buffer Output",
};

// The rates init_port accepts, in full or abbreviated, as 16-bit patterns:
// 38400 is held in a signed 16-bit value as -27136; 57600 and 115200 do
// not fit and are only given as 56 and 112.
struct RateEntry {
    std::uint16_t value;
    int rate;
};
constexpr RateEntry kRates[] = {
    {3, 300},     {300, 300},     {6, 600},     {600, 600},     {12, 1200},  {1200, 1200}, {24, 2400},
    {2400, 2400}, {48, 4800},     {4800, 4800}, {96, 9600},     {9600, 9600}, {19, 19200}, {19200, 19200},
    {38, 38400},  {38400, 38400}, {56, 57600},  {112, 115200},
};

int rate_of(std::int16_t baud) {
    for (const RateEntry& entry : kRates)
        if (entry.value == static_cast<std::uint16_t>(baud)) return entry.rate;
    return 0;
}

// The port's entry, or nullptr (and error 7) for a number outside 1 to 4.
PortEntry* entry_of(std::int16_t port) {
    if (port < 1 || port > kPorts) {
        ErrorLog(INVALID_PORT_NUMBER);
        return nullptr;
    }
    return &ports[port - 1];
}

void empty_ring(PortEntry& p) {
    p.ring.head = p.ring.tail = p.ring.start;
    p.ring.count = 0;
    p.ring.overflow = 0;
    p.bytes_stored = p.bytes_taken = 0;
    p.error_count = 0;
}

void attach_ring(PortEntry& p, std::uint8_t* storage, std::uint16_t size) {
    if (!storage) size = 0;
    p.ring.start = storage;
    p.ring.size = size;
    p.ring.last = size ? storage + size - 1 : storage;
    empty_ring(p);
}

// The oldest line error, once every byte received before it has been taken; 0 when none is due.
std::uint8_t take_due_error(PortEntry& p) {
    if (p.error_count == 0 || p.errors[0].position > p.bytes_taken) return 0;
    std::uint8_t status = p.errors[0].status;
    for (int i = 1; i < p.error_count; ++i) p.errors[i - 1] = p.errors[i];
    --p.error_count;
    return status;
}

// Closed again: reception stops, the ring is detached (a driver-owned
// buffer is freed, a caller's never).
void close_port(PortEntry& p) {
    p.device.close();
    p.flags &= static_cast<std::uint16_t>(~(kHandlerInstalled | kCallerBuffer));
    attach_ring(p, nullptr, 0);
    p.driver_buffer.reset();
}

// A line that cannot be set up ends the program with status 1: the classic
// message, but no script or service manager takes the failure for success.
[[noreturn]] void fail_setup(const char* message) {
    platform::console_write(message);
    platform::exit_process(1);
}

}  // namespace

// ---- Error codes ---------------------------------------------------------------

void ErrorLog(std::int16_t code) { error_code = code; }

std::int16_t ComErrorNum() { return error_code; }

const char* CommErrorMsg() {
    if (error_code < 0 || error_code >= static_cast<std::int16_t>(std::size(kErrorTexts))) return "";
    return kErrorTexts[error_code];
}

// ---- Opening and closing -----------------------------------------------------------

std::int16_t init_port(std::int16_t port, std::int16_t baud, char parity, std::int16_t data_bits,
                       std::int16_t stop_bits) {
    PortEntry* p = entry_of(port);
    if (!p) return 0;
    LineFormat format;
    format.rate = rate_of(baud);
    if (format.rate == 0) {
        ErrorLog(INVALID_BAUD_RATE);
        return 0;
    }
    switch (parity) {
        case 'E': case 'e': format.parity = 'E'; break;
        case 'N': case 'n': format.parity = 'N'; break;
        case 'O': case 'o': format.parity = 'O'; break;
        default:
            ErrorLog(INVALID_PARITY);
            return 0;
    }
    if (stop_bits != 1 && stop_bits != 2) {
        ErrorLog(INVALID_STOP_BITS);
        return 0;
    }
    if (data_bits < 5 || data_bits > 8) {
        ErrorLog(INVALID_DATA_BITS);
        return 0;
    }
    format.stop_bits = stop_bits;
    format.data_bits = data_bits;
    p->format = format;
    p->device.set_format(format);
    return 1;
}

std::int16_t set_port_bufin(std::int16_t port, std::uint8_t* storage, std::int16_t size) {
    PortEntry* p = entry_of(port);
    if (!p) return 0;
    attach_ring(*p, storage, size > 0 ? static_cast<std::uint16_t>(size) : 0);
    p->driver_buffer.reset();
    p->flags |= kCallerBuffer;
    return 1;
}

void retry_missing_lines(bool retried) { missing_lines_retried = retried; }

std::int16_t init_handl(std::int16_t port) {
    PortEntry* p = entry_of(port);
    if (!p) return 0;
    p->flags &= static_cast<std::uint16_t>(~kHandlerInstalled);
    // Nothing answering at a local device is a port without hardware; no
    // error code is recorded. A device server may simply not be up yet (a
    // facility powered up in the wrong order): the port is set up, reads as
    // a lost line, and is tried again about once a second until it answers.
    const std::string device = port_device(port);
    // Where missing lines are retried (headless), any device is looked for until it is there.
    const auto retry = missing_lines_retried      ? SerialDevice::Retry::always
                       : is_device_server(device) ? SerialDevice::Retry::until_found
                                                  : SerialDevice::Retry::never;
    if (!p->device.open(device, p->format, retry) && !p->device.retrying()) return 0;
    if (!(p->flags & kCallerBuffer)) {
        if (!p->driver_buffer) p->driver_buffer.reset(new (std::nothrow) std::uint8_t[kDriverBufferSize]);
        if (!p->driver_buffer) {
            p->device.close();
            ErrorLog(UNABLE_TO_MALLOC);
            return 0;
        }
        attach_ring(*p, p->driver_buffer.get(), kDriverBufferSize);
    }
    empty_ring(*p);
    // A line opened afresh continues no frame of the one closed before.
    clear_all_buffers();
    p->flags |= kHandlerInstalled;
    return 1;
}

std::int16_t reset_port(std::int16_t port) {
    PortEntry* p = entry_of(port);
    if (!p || !(p->flags & kHandlerInstalled)) return 0;
    close_port(*p);
    return 1;
}

void setup_ports() {
    clear_all_buffers();
    if (!init_port(model::settings().port, model::settings().baudrate, model::settings().parity, model::settings().data_bits, model::settings().stopbit))
        fail_setup("Error on initializing the baud rate,etc\n\n");
    if (!set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize))
        fail_setup("Error on intializing the port input buffer\n");
    if (!init_handl(model::settings().port)) {
        platform::console_note(open_failure_hint(port_device(model::settings().port), port_open_failure(model::settings().port)));
        fail_setup("Error on intializing the interrupt handlers\n");
    }
    // A device server not reached yet: said once, and the program goes on trying.
    if (!port_connected(model::settings().port))
        platform::console_warning(open_failure_hint(port_device(model::settings().port), port_open_failure(model::settings().port)) +
                                  "; trying again about once a second");
    platform::console_warning(line_control_hint(port_device(model::settings().port), port_open_notice(model::settings().port), port_line_format(model::settings().port)));
}

// ---- Receiving ------------------------------------------------------------------------

void port_received(std::int16_t port, const std::uint8_t* bytes, std::size_t count) {
    if (port < 1 || port > kPorts) return;
    PortEntry& p = ports[port - 1];
    InputRing& ring = p.ring;
    model::count::bytes_received(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (ring.count >= ring.size) {
            ring.overflow = 1;  // full: this byte and the rest are dropped
            model::count::ring_overflow(count - i);
            return;
        }
        *ring.head = bytes[i];
        ring.head = ring.head == ring.last ? ring.start : ring.head + 1;
        ++ring.count;
        ++p.bytes_stored;
    }
}

std::size_t port_ring_room(std::int16_t port) {
    if (port < 1 || port > kPorts) return 0;
    const InputRing& ring = ports[port - 1].ring;
    return ring.count < ring.size ? ring.size - ring.count : 0;
}

std::size_t port_ring_count(std::int16_t port) {
    return port < 1 || port > kPorts ? 0 : ports[port - 1].ring.count;
}

void port_line_error(std::int16_t port, std::uint8_t status) {
    if (port < 1 || port > kPorts) return;
    PortEntry& p = ports[port - 1];
    if (status & line_status::overrun) model::count::overrun();
    if (status & line_status::parity_error) model::count::parity_error();
    if (status & line_status::framing_error) model::count::framing_error();
    if (status & line_status::break_received) model::count::break_received();
    // Errors at one place, or more than are kept apart, are reported together.
    if (p.error_count > 0 &&
        (p.errors[p.error_count - 1].position == p.bytes_stored || p.error_count == kPendingErrors)) {
        p.errors[p.error_count - 1].status |= status;
        return;
    }
    p.errors[p.error_count++] = {p.bytes_stored, status};
}

void port_stream_cut(std::int16_t port) {
    if (port < 1 || port > kPorts) return;
    PortEntry& p = ports[port - 1];
    if (p.error_count > 0 &&
        (p.errors[p.error_count - 1].position == p.bytes_stored || p.error_count == kPendingErrors)) {
        p.errors[p.error_count - 1].status |= kStreamCut;
        return;
    }
    p.errors[p.error_count++] = {p.bytes_stored, kStreamCut};
}

std::int16_t port_due_error(std::int16_t port) {
    if (port < 1 || port > kPorts) return 0;
    if (std::uint8_t status = take_due_error(ports[port - 1]))
        return static_cast<std::int16_t>(-(status | line_status::transmitter_empty));
    return 0;
}

std::int16_t check_port_hw(std::int16_t port) {
    PortEntry* p = entry_of(port);
    if (!p) return -1;
    p->device.take_input();
    if (std::uint8_t status = take_due_error(*p))
        return static_cast<std::int16_t>(-(status | line_status::transmitter_empty));
    return static_cast<std::int16_t>(p->ring.count);
}

std::uint8_t getc_com(std::int16_t port) {
    PortEntry* p = entry_of(port);
    if (!p) return 0xFF;
    InputRing& ring = p->ring;
    if (ring.count == 0) return 0xFF;
    std::uint8_t byte = *ring.tail;
    ring.tail = ring.tail == ring.last ? ring.start : ring.tail + 1;
    --ring.count;
    ring.overflow = 0;
    ++p->bytes_taken;
    return byte;
}

std::uint8_t com_status(std::int16_t port) {
    PortEntry* p = entry_of(port);
    if (!p) return 0;
    return line_status::transmitter_empty | (p->ring.count ? line_status::data_ready : 0);
}

// The device has no receive register that could hold a stale byte: every
// byte it received is in the ring or on its way there, and stays.
std::int16_t clear_char_from_port(std::int16_t port) { return entry_of(port) ? 1 : 0; }

std::int16_t check_port_buf(std::int16_t port) {
    PortEntry* p = entry_of(port);
    return p ? p->ring.overflow : -1;
}

// ---- Sending ----------------------------------------------------------------------------

void putc_com(std::int16_t port, std::uint8_t byte) {
    if (PortEntry* p = entry_of(port)) p->device.send(byte);
}

std::int16_t puts_com(std::int16_t port, const char* text, std::int16_t count) {
    PortEntry* p = entry_of(port);
    if (!p) return 0;
    for (std::int16_t i = 0; i < count; ++i) p->device.send(static_cast<std::uint8_t>(text[i]));
    return 1;
}

void drain_port(std::int16_t port) {
    if (port >= 1 && port <= kPorts) ports[port - 1].device.drain();
}

void pause_between_frames(std::int16_t port, int ms) {
    drain_port(port);
    platform::delay_ms(ms);
}

// ---- The device behind a port --------------------------------------------------------------

void set_port_device(std::int16_t port, std::string path) {
    if (port >= 1 && port <= kPorts) ports[port - 1].device_path = std::move(path);
}

std::string port_device(std::int16_t port) {
    if (port < 1 || port > kPorts) return {};
    const std::string& path = ports[port - 1].device_path;
    return path.empty() ? "/dev/ttyS" + std::to_string(port - 1) : path;
}

bool port_connected(std::int16_t port) { return port >= 1 && port <= kPorts && ports[port - 1].device.connected(); }

bool port_lost(std::int16_t port) {
    if (port < 1 || port > kPorts) return false;
    const PortEntry& p = ports[port - 1];
    return (p.flags & kHandlerInstalled) && !p.device.connected();
}

OpenFailure port_open_failure(std::int16_t port) {
    return port >= 1 && port <= kPorts ? ports[port - 1].device.failure() : OpenFailure{};
}

OpenFailure port_open_notice(std::int16_t port) {
    return port >= 1 && port <= kPorts ? ports[port - 1].device.notice() : OpenFailure{};
}

bool port_format_left_to_server(std::int16_t port) {
    return port >= 1 && port <= kPorts && ports[port - 1].device.format_left_to_server();
}

LineFormat port_line_format(std::int16_t port) {
    return port >= 1 && port <= kPorts ? ports[port - 1].format : LineFormat{};
}

void reset_port_driver() {
    for (PortEntry& p : ports) {
        close_port(p);
        p.format = {};
        p.device_path.clear();
    }
    error_code = NO_ERROR;
    missing_lines_retried = false;
}
