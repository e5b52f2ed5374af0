/*
 * Exercises the serial port driver from both ends: bytes and line errors are pushed in as if they
 * had arrived, then read back through the calls an application uses. Driver state, including
 * devices, rings, line formats and the last error, belongs to the process, so the fixture resets
 * it around each test. Most ring tests need no device at all; those that open one use a
 * pseudo-terminal. A ring has to exist before bytes are pushed in, either supplied with
 * `set_port_bufin` or created when the port is opened. The last tests run `setup_ports`, which
 * combines these steps for the configured port.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/frame.h"
#include "model/link_counters.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/screen.h"
#include "serial/port_driver.h"
#include "serial/receive_state.h"
#include "serial/serial_device.h"
#include "support/test_support.h"

namespace {

// Lent to the driver as a port's ring. Its static lifetime matters because the driver goes on
// using the storage after `set_port_bufin` has returned.
std::uint8_t ring_storage[kPortInputBufferSize];

// Resets the driver on the way in and on the way out, so a test starts without an earlier one's
// buffers, devices or error code, and leaves none to tests outside this fixture.
class PortDriver : public TerminalTest {
protected:
    PortDriver() { reset_port_driver(); }
    ~PortDriver() override { reset_port_driver(); }
};

// A device that answers: the slave of a pseudo-terminal whose master the test holds.
struct PseudoTerminal {
    // The slave can be opened only after `grantpt` and `unlockpt` have succeeded on the master. If
    // a step fails, `slave` stays empty, which is what the tests assert on before going further.
    // `ptsname` returns a static buffer, so the name is copied into the string. `O_NOCTTY` keeps
    // the terminal from becoming the process's controlling one.
    PseudoTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
    }
    // Closing the master hangs up the slave, so the object must stay in scope for as long as the
    // port is meant to be connected.
    ~PseudoTerminal() {
        if (master >= 0) close(master);
    }
    int master = -1;
    std::string slave;
};

// Hands bytes straight to the driver's receiving side, bypassing the device. The length comes from
// the view, not from a search for a terminating zero.
void receive(std::int16_t port, std::string_view bytes) {
    port_received(port, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// ---- Line format ---------------------------------------------------------------

struct FormatCase {
    // A row gives the arguments for `init_port` and what should follow: the error code, its text
    // and the format in force. For a refused row that format is the earlier one.
    const char* name;
    std::int16_t baud;
    char parity;
    std::int16_t data_bits;
    std::int16_t stop_bits;
    std::int16_t error;  // NO_ERROR: accepted, giving `format`
    LineFormat format;
    const char* text;
};

TEST_F(PortDriver, InitPortValidatesRateParityStopAndDataBitsInThatOrder) {
    // The same format that `init_port(1, 1200, 'O', 7, 2)` sets below. The orders differ: the
    // struct lists rate, data bits, stop bits and parity, while the call puts parity second.
    const LineFormat before{1200, 7, 2, 'O'};
    // The rate is a signed 16-bit value, so 38400 comes in as -27136. The pattern of 57600, 57600
    // - 65536 = -7936, is refused; that rate is reached through the short form 56. The last three
    // rows each hold two faults, and the code reported shows which check comes first.
    const FormatCase cases[] = {
        {"96 abbreviates 9600", 96, 'N', 8, 1, NO_ERROR, {9600, 8, 1, 'N'}, "No Error"},
        {"9600 in full", 9600, 'N', 8, 1, NO_ERROR, {9600, 8, 1, 'N'}, "No Error"},
        {"3 abbreviates 300", 3, 'N', 8, 1, NO_ERROR, {300, 8, 1, 'N'}, "No Error"},
        {"38400 as its 16-bit pattern", static_cast<std::int16_t>(-27136), 'N', 8, 1, NO_ERROR, {38400, 8, 1, 'N'}, "No Error"},
        {"38 abbreviates 38400", 38, 'N', 8, 1, NO_ERROR, {38400, 8, 1, 'N'}, "No Error"},
        {"56 selects 57600", 56, 'N', 8, 1, NO_ERROR, {57600, 8, 1, 'N'}, "No Error"},
        {"112 selects 115200", 112, 'N', 8, 1, NO_ERROR, {115200, 8, 1, 'N'}, "No Error"},
        {"57600 cannot be held", static_cast<std::int16_t>(57600), 'N', 8, 1, INVALID_BAUD_RATE, before, "Invalid Baud Rate"},
        {"19201 is no rate", 19201, 'N', 8, 1, INVALID_BAUD_RATE, before, "Invalid Baud Rate"},
        {"lower-case e is even", 19200, 'e', 8, 1, NO_ERROR, {19200, 8, 1, 'E'}, "No Error"},
        {"lower-case o is odd", 19200, 'o', 8, 1, NO_ERROR, {19200, 8, 1, 'O'}, "No Error"},
        {"M is no parity letter", 19200, 'M', 8, 1, INVALID_PARITY, before, "Invalid Parity"},
        {"no stop bits", 19200, 'N', 8, 0, INVALID_STOP_BITS, before, "Invalid Stop Bits"},
        {"three stop bits", 19200, 'N', 8, 3, INVALID_STOP_BITS, before, "Invalid Stop Bits"},
        {"two stop bits", 19200, 'N', 8, 2, NO_ERROR, {19200, 8, 2, 'N'}, "No Error"},
        {"four data bits", 19200, 'N', 4, 1, INVALID_DATA_BITS, before, "Invalid Data Bits"},
        {"nine data bits", 19200, 'N', 9, 1, INVALID_DATA_BITS, before, "Invalid Data Bits"},
        {"five data bits", 19200, 'N', 5, 1, NO_ERROR, {19200, 5, 1, 'N'}, "No Error"},
        {"bad rate before bad parity", static_cast<std::int16_t>(57600), 'M', 8, 1, INVALID_BAUD_RATE, before, "Invalid Baud Rate"},
        {"bad parity before bad stop bits", 19200, 'M', 8, 0, INVALID_PARITY, before, "Invalid Parity"},
        {"bad stop bits before bad data bits", 19200, 'N', 9, 3, INVALID_STOP_BITS, before, "Invalid Stop Bits"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets a known format that none of the rows asks for, so a refusal that altered it would
        // be noticed.
        ASSERT_EQ(init_port(1, 1200, 'O', 7, 2), 1);
        // A success does not clear the stored error, so it is cleared by hand; otherwise an
        // accepted row would still show the code of the refused one before it.
        ErrorLog(NO_ERROR);
        EXPECT_EQ(init_port(1, c.baud, c.parity, c.data_bits, c.stop_bits), c.error == NO_ERROR ? 1 : 0);
        EXPECT_EQ(ComErrorNum(), c.error);
        EXPECT_STREQ(CommErrorMsg(), c.text);
        // A refusal leaves the port as it was, with no half-applied format: the row with a valid
        // 19200 but bad parity still reads 1200, 7, 2, 'O'.
        EXPECT_EQ(port_line_format(1), c.format);
    }
}

// The error number records the last failure, not the last call. Success has to be read from the
// return value, and the code stays until `ErrorLog` replaces it.
TEST_F(PortDriver, ErrorCodeSurvivesLaterSuccess) {
    EXPECT_EQ(init_port(2, 19200, 'M', 8, 1), 0);
    EXPECT_EQ(init_port(2, 19200, 'N', 8, 1), 1);
    EXPECT_EQ(ComErrorNum(), INVALID_PARITY);
    EXPECT_STREQ(CommErrorMsg(), "Invalid Parity");
}

// ---- Port numbers ----------------------------------------------------------------

struct Operation {
    // Wraps calls with different signatures behind one that takes a port number, so that a single
    // loop can try them all.
    const char* name;
    std::function<int(std::int16_t)> call;
    int failure;
};

TEST_F(PortDriver, EveryOperationRejectsPortsOutsideOneToFour) {
    // The failure value depends on the call. The two buffer queries return -1, because 0 is a
    // valid answer from them, and `getc_com` returns 0xFF. `putc_com` returns nothing; its wrapper
    // supplies the 0, so only the error number tells.
    const Operation operations[] = {
        {"init_port", [](std::int16_t p) { return init_port(p, 19200, 'N', 8, 1); }, 0},
        {"set_port_bufin", [](std::int16_t p) { return set_port_bufin(p, ring_storage, kPortInputBufferSize); }, 0},
        {"init_handl", [](std::int16_t p) { return init_handl(p); }, 0},
        {"reset_port", [](std::int16_t p) { return reset_port(p); }, 0},
        {"check_port_hw", [](std::int16_t p) { return check_port_hw(p); }, -1},
        {"getc_com", [](std::int16_t p) { return getc_com(p); }, 0xFF},
        {"putc_com", [](std::int16_t p) { putc_com(p, 'A'); return 0; }, 0},
        {"puts_com", [](std::int16_t p) { return puts_com(p, "AT", 2); }, 0},
        {"com_status", [](std::int16_t p) { return com_status(p); }, 0},
        {"clear_char_from_port", [](std::int16_t p) { return clear_char_from_port(p); }, 0},
        {"check_port_buf", [](std::int16_t p) { return check_port_buf(p); }, -1},
    };
    // One number just below the valid range, one just above it, and a negative one.
    for (std::int16_t port : {0, 5, -1}) {
        for (const Operation& op : operations) {
            SCOPED_TRACE(std::string(op.name) + " on port " + std::to_string(port));
            // Cleared before each call, so that the code found afterwards was set by this
            // operation and not by the previous one.
            ErrorLog(NO_ERROR);
            EXPECT_EQ(op.call(port), op.failure);
            EXPECT_EQ(ComErrorNum(), INVALID_PORT_NUMBER);
        }
    }
    EXPECT_STREQ(CommErrorMsg(), "Invalid Port Number");
}

// ---- The input ring ------------------------------------------------------------------

TEST_F(PortDriver, FullRingDropsNewBytesUntilOneIsTaken) {
    ASSERT_EQ(set_port_bufin(2, ring_storage, kPortInputBufferSize), 1);
    reset_link_counters();
    // Three bytes more than the ring holds. The pattern i * 7 + 1 makes neighbouring bytes differ
    // and repeats only after 256, so a lost or shifted byte shows up.
    std::vector<std::uint8_t> sent(kPortInputBufferSize + 3);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // The first call overruns the ring by one byte partway through; the second finds it already
    // full and loses both of its bytes. That makes the 3 overflow bytes counted below, and lost
    // bytes still count as received.
    port_received(2, sent.data(), sent.size() - 2);
    port_received(2, sent.data() + sent.size() - 2, 2);
    sent.resize(kPortInputBufferSize + 1);  // what is left to compare
    EXPECT_EQ(model::link_counters().bytes_received, kPortInputBufferSize + 3u);
    EXPECT_EQ(model::link_counters().ring_overflow_bytes, 3u) << "every byte the full ring lost";

    // The ring is usable to its last byte; no slot is kept free to tell full from empty.
    EXPECT_EQ(check_port_hw(2), kPortInputBufferSize);
    EXPECT_EQ(check_port_buf(2), 1);
    EXPECT_EQ(getc_com(2), sent[0]);
    EXPECT_EQ(check_port_buf(2), 0);

    // The place taken is free again: the next byte goes in behind the rest.
    const std::uint8_t later = 0xA5;
    // `sent.back()` is now the first byte that was lost. If `later` had the same value, the
    // comparison below could not tell a stored new byte from a wrongly kept old one.
    ASSERT_NE(later, sent.back());
    port_received(2, &later, 1);
    EXPECT_EQ(check_port_buf(2), 0);
    std::vector<std::uint8_t> taken;
    while (check_port_hw(2) > 0) taken.push_back(getc_com(2));
    // Leaves out `sent[0]`, already taken, and the last element, which never fitted. With `later`
    // added behind, the ring's full size is expected again.
    std::vector<std::uint8_t> expected(sent.begin() + 1, sent.end() - 1);
    expected.push_back(later);
    EXPECT_EQ(taken, expected);
}

// `getc_com` gives 0xFF for an empty ring and sets no error, so its result alone is ambiguous.
// Callers need `check_port_hw` first: 0 means nothing was there, 1 means the 0xFF is data.
TEST_F(PortDriver, ReceivedFFIsToldFromAnEmptyRingOnlyByTheCount) {
    ASSERT_EQ(set_port_bufin(1, ring_storage, kPortInputBufferSize), 1);
    EXPECT_EQ(check_port_hw(1), 0);
    EXPECT_EQ(getc_com(1), 0xFF);
    EXPECT_EQ(check_port_hw(1), 0);
    EXPECT_EQ(ComErrorNum(), NO_ERROR);

    receive(1, "\xFF");
    EXPECT_EQ(check_port_hw(1), 1);
    EXPECT_EQ(getc_com(1), 0xFF);
    EXPECT_EQ(check_port_hw(1), 0);
}

// A received stream: bytes, and line errors marked by '|' and their status.
struct LineErrorCase {
    // `seen` is the stream as a reader meets it, with a negative result from `check_port_hw`
    // written in brackets at the place where it turned up.
    const char* name;
    std::vector<std::pair<std::string, std::uint8_t>> arrivals;  // bytes, then a line error (0: none)
    std::string seen;
    std::array<std::uint64_t, 4> counted;  // overruns, parity, framing, breaks
};

TEST_F(PortDriver, LineErrorIsReportedOnceWhereItHappened) {
    // An error keeps its place among the bytes: the parity error after "AB" is reported once both
    // are taken and before "C". Two errors at one place give a single negative number, while their
    // counters go up separately.
    const LineErrorCase cases[] = {
        {"parity error between bytes", {{"AB", line_status::parity_error}, {"C", 0}}, "AB[-100]C", {0, 1, 0, 0}},
        {"break before anything", {{"", line_status::break_received}, {"AB", 0}}, "[-112]AB", {0, 0, 0, 1}},
        // Reported together, counted apart.
        {"two errors at one place", {{"A", line_status::overrun}, {"", line_status::framing_error}, {"B", 0}},
         "A[-106]B", {1, 0, 1, 0}},
        {"overrun after the last byte", {{"AB", line_status::overrun}}, "AB[-98]", {1, 0, 0, 0}},
    };
    for (const LineErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(set_port_bufin(1, ring_storage, kPortInputBufferSize), 1);
        reset_link_counters();
        for (const auto& [bytes, status] : c.arrivals) {
            // Bytes go in before the error, which ties the error to the place behind them. An
            // empty string puts it at the current place without adding a byte.
            receive(1, bytes);
            if (status) port_line_error(1, status);
        }
        std::string seen;
        // The bound ends the loop if an error were reported again and again. The longest stream
        // here needs five rounds: three bytes, one error and the final 0.
        for (int guard = 0; guard < 20; ++guard) {
            // Asked once per round and kept, because asking is what uses up an error report. A
            // second call in the same round would already see what lies behind it.
            std::int16_t waiting = check_port_hw(1);
            if (waiting == 0) break;
            if (waiting < 0)
                seen += "[" + std::to_string(waiting) + "]";
            else
                seen.push_back(static_cast<char>(getc_com(1)));
        }
        EXPECT_EQ(seen, c.seen);
        const LinkCounters& n = model::link_counters();
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // macro arguments.
        EXPECT_EQ((std::array{n.overruns, n.parity_errors, n.framing_errors, n.breaks}), c.counted);
    }
}

// ---- Opening and closing ------------------------------------------------------------------

TEST_F(PortDriver, OwnBufferHolds2000BytesAndIsReleasedByTheOneReset) {
    PseudoTerminal pty;
    ASSERT_FALSE(pty.slave.empty());
    set_port_device(3, pty.slave);
    // No buffer was supplied with `set_port_bufin`, so opening the port makes the driver provide
    // its own.
    ASSERT_EQ(init_handl(3), 1);
    EXPECT_TRUE(port_connected(3));

    // One byte more than the buffer holds, so the count of 2000 shows its exact size. The
    // temporary vector lives until the call has returned.
    port_received(3, std::vector<std::uint8_t>(2001, 'x').data(), 2001);
    EXPECT_EQ(check_port_hw(3), 2000);
    EXPECT_EQ(check_port_buf(3), 1);

    EXPECT_EQ(reset_port(3), 1);
    EXPECT_FALSE(port_connected(3));
    EXPECT_EQ(check_port_hw(3), 0);  // the ring is gone with its buffer
    // The second reset finds nothing open and returns 0, without recording an error.
    EXPECT_EQ(reset_port(3), 0);
    EXPECT_EQ(check_port_hw(3), 0);
    EXPECT_EQ(ComErrorNum(), NO_ERROR);
}

// A supplied buffer has to be set before the port is opened; opening then keeps it and discards
// what it held.
TEST_F(PortDriver, CallerBufferIsEmptiedOnOpenAndKeptThroughReset) {
    PseudoTerminal pty;
    ASSERT_FALSE(pty.slave.empty());
    set_port_device(1, pty.slave);
    ASSERT_EQ(set_port_bufin(1, ring_storage, kPortInputBufferSize), 1);
    receive(1, "stale");
    ASSERT_EQ(init_handl(1), 1);
    EXPECT_EQ(check_port_hw(1), 0);

    receive(1, "xyz");
    EXPECT_EQ(reset_port(1), 1);  // freeing the caller's storage would abort here
    // "stale" filled the first five places, opening moved the ring back to the start, and "xyz"
    // then replaced "sta". The "le" left behind shows that opening resets the positions and not
    // the bytes.
    EXPECT_EQ(std::memcmp(ring_storage, "xyzle", 5), 0);  // emptied on open, never cleared
    EXPECT_EQ(reset_port(1), 0);
}

// A missing device is no driver error: `init_handl` returns 0 while the error number stays at
// `NO_ERROR`. The return value is therefore the one sign of failure, and a later reset has nothing
// to close.
TEST_F(PortDriver, DeviceThatCannotBeOpenedIsAPortWithoutHardware) {
    set_port_device(2, (scratch.path() / "no-such-device").string());
    ASSERT_EQ(set_port_bufin(2, ring_storage, kPortInputBufferSize), 1);
    EXPECT_EQ(init_handl(2), 0);
    EXPECT_EQ(ComErrorNum(), NO_ERROR);
    EXPECT_FALSE(port_connected(2));
    EXPECT_EQ(reset_port(2), 0);
}

// Ports count from 1 and Linux serial devices from 0, so port 4 is ttyS3. A device set explicitly
// replaces that default as given.
TEST_F(PortDriver, DefaultDeviceIsTheSerialPortOfTheSameNumber) {
    EXPECT_EQ(port_device(1), "/dev/ttyS0");
    EXPECT_EQ(port_device(4), "/dev/ttyS3");
    set_port_device(4, "tcp:localhost:4001");
    EXPECT_EQ(port_device(4), "tcp:localhost:4001");
}

// ---- The application's port --------------------------------------------------------------

struct SetupFailure {
    // `arrange` spoils one thing in an otherwise working setup, so the message shows which step
    // noticed it.
    const char* name;
    std::function<void(const std::filesystem::path& scratch)> arrange;
    const char* message;
    int cursor_row;  // where the console output left the cursor
};

TEST_F(PortDriver, SetupPortsEndsTheProgramWithTheFirstFailure) {
    // The first two rows fail while the line format is being set; the third passes that step and
    // fails on opening. Its lambda reads the configured port when it runs, after the reset, and so
    // gets the default one.
    const SetupFailure cases[] = {
        {"rate that cannot be held", [](const auto&) { model::settings().baudrate = static_cast<std::int16_t>(57600); },
         "Error on initializing the baud rate,etc", 3},
        {"port 5", [](const auto&) { model::settings().port = 5; }, "Error on initializing the baud rate,etc", 3},
        {"nothing at the device", [](const auto& dir) { set_port_device(model::settings().port, (dir / "missing").string()); },
         "Error on intializing the interrupt handlers", 2},
    };
    for (const SetupFailure& c : cases) {
        SCOPED_TRACE(c.name);
        reset_system_tables();
        reset_port_driver();
        con::reset_screen();
        // Comes after the resets, which would otherwise undo the broken setting or device.
        c.arrange(scratch.path());
        EXPECT_EQ(term.run([] { setup_ports(); }), 1) << "a failure, for scripts and service managers";
        std::string row = platform::screen_row(1);
        // Trailing blanks of the screen row are trimmed. On an entirely blank row `npos + 1` wraps
        // to 0, giving an empty string and a plain mismatch.
        EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), c.message);
        EXPECT_EQ(con::screen().cursor_y, c.cursor_row);
    }
}

TEST_F(PortDriver, SetupPortsClearsTheReceiveStateAndOpensThePort) {
    PseudoTerminal pty;
    ASSERT_FALSE(pty.slave.empty());
    set_port_device(model::settings().port, pty.slave);
    // A value other than zero is planted, so that the 0 found afterwards must come from
    // `setup_ports`.
    receive_state().temp_buffer_count = 5;
    setup_ports();
    EXPECT_EQ(receive_state().temp_buffer_count, 0);
    EXPECT_TRUE(port_connected(model::settings().port));
    // The default settings have travelled into the driver as its line format.
    EXPECT_EQ(port_line_format(model::settings().port), (LineFormat{19200, 8, 1, 'N'}));
    // No ring was supplied by the test, so a byte that can be read back shows that `setup_ports`
    // arranged one.
    receive(model::settings().port, "q");
    EXPECT_EQ(check_port_hw(model::settings().port), 1);
    EXPECT_EQ(getc_com(model::settings().port), 'q');
}

}  // namespace
