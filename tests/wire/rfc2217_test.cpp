// The port driver on a serial device server that sets the line (RFC 2217):
// first against a stand-in server in the test, byte for byte, then against
// ser2net in front of a pseudo-terminal pair, with the far end where the
// controller would be.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "buttons/buttons.h"
#include "buttons/buttons_internal.h"
#include "model/frame.h"
#include "model/link_counters.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/real_time_backend.h"
#include "serial/open_failure.h"
#include "serial/port_driver.h"
#include "serial/receive_state.h"
#include "serial/serial_device.h"
#include "serial/wire.h"
#include "sim/controller.h"
#include "support/device_server.h"
#include "support/test_support.h"
#include "xpoint/xpoint.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// An upper limit for the waiting helpers. They return as soon as their condition is met, so only a
// failing wait takes the full time.
constexpr auto kPatience = std::chrono::seconds(5);

// Gives two lower-case digits per byte with single spaces between, so FF 0A becomes "ff 0a" and no
// bytes give an empty string. Failures then show readable frames.
std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Carries on after partial writes. The far ends are opened non-blocking, so a full buffer makes
// write fail; the loop then waits up to a second for room and tries again, and gives up only when
// no room comes.
bool write_all(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
    }
    return true;
}

// What arrives at fd until count bytes came, or nothing more for quiet_ms
// once count is 0 (everything that comes).
Bytes read_from(int fd, std::size_t count, int quiet_ms = 300, Clock::duration patience = kPatience) {
    Bytes got;
    auto deadline = Clock::now() + patience;
    // With a count, silence does not end the wait, only the count or the deadline does. With count
    // 0 the first quiet spell ends it, so proving that nothing comes costs just quiet_ms.
    while ((count == 0 || got.size() < count) && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, count == 0 ? quiet_ms : 50);
        if (ready <= 0) {
            if (count == 0) break;
            continue;
        }
        std::uint8_t buffer[4096];
        // Never takes more than the count asked for, so bytes of a following message stay in the
        // descriptor for the next call.
        std::size_t want = count == 0 ? sizeof buffer : std::min(sizeof buffer, count - got.size());
        ssize_t n = ::read(fd, buffer, want);
        // End of stream or an error ends the read with what has come so far; callers notice it by
        // comparing the bytes.
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

// Bytes the port hands the receive pump, and line errors among them as
// the negative values check_port_hw gives, until count entries came.
std::vector<int> take_from_port(std::size_t count) {
    // Each pass adds one entry at most, either a byte or a negative line status, so errors keep
    // their place among the data. The calls to check_port_hw also keep the driver working, and on
    // a timeout the list is simply shorter.
    std::vector<int> got;
    auto deadline = Clock::now() + kPatience;
    while (got.size() < count && Clock::now() < deadline) {
        std::int16_t waiting = check_port_hw(model::settings().port);
        if (waiting < 0)
            got.push_back(waiting);
        else if (waiting > 0)
            got.push_back(getc_com(model::settings().port));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
}
// Widens the bytes so they compare with the entries of take_from_port, which may be negative.
std::vector<int> ints(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The step is run again every 10 ms and may do work as well as test: several callers call
// check_port_hw in it, since that is where the driver notices a lost or renewed connection.
bool eventually(const std::function<bool()>& step) {
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        if (step()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Looks for the needle as one unbroken run, for bursts in which other settings may surround the
// one of interest.
bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The client's offers, and what a server that takes them all answers.
const Bytes kOffers = {0xFF, 0xFB, 0x2C, 0xFF, 0xFB, 0x00, 0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x00, 0xFF, 0xFD, 0x03};
// Each three-byte offer is met by its counterpart: FF FB (will) by FF FD (do), and FF FD by FF FB,
// for the same option. The order differs from that of the offers, which Telnet allows.
const Bytes kAllTaken = {0xFF, 0xFD, 0x2C, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x03};

class Rfc2217Test : public TerminalTest {
protected:
    // The counters are global, so they start from zero for tests that expect exact numbers. The
    // destructor resets the driver while the clock member still exists.
    Rfc2217Test() { reset_link_counters(); }
    ~Rfc2217Test() override { reset_port_driver(); }

    RealTimeBackend clock;
};

// ---- A stand-in server -----------------------------------------------------------

class StandInServer : public Rfc2217Test {
protected:
    // The address leaves the port number at zero, so the kernel picks a free one, and getsockname
    // reads it back for the device name. The socket must be listening before a test opens the
    // port. The device is set here, ahead of init_handl in the tests.
    void SetUp() override {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        device = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        set_port_device(model::settings().port, device);
    }
    void TearDown() override {
        // The driver lets go of its connection before the sockets close, so it does not see a loss
        // and try to connect again. The peer is still -1 when no client was accepted.
        reset_port_driver();
        if (peer >= 0) ::close(peer);
        ::close(listener);
    }

    // Opens the port while the server, on its own thread, takes the
    // connection, reads the offers and gives its answer (none when empty).
    std::int16_t open_port_answered_with(const Bytes& answer) {
        Bytes offers;
        // init_handl waits for the server's answer, so the server has to act on another thread.
        // The thread writes offers and peer, and the test may touch them only after the join.
        std::thread server([&] {
            pollfd p{listener, POLLIN, 0};
            // The wait is bounded so that the join below returns even if the driver never
            // connects; the offers are then empty and the comparison fails.
            if (::poll(&p, 1, 3000) <= 0) return;
            peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            // Reads exactly the 15 bytes of the five offers. Anything the driver sends after them
            // stays in the socket for the test to read.
            offers = read_from(peer, kOffers.size());
            // An empty answer keeps the connection open but silent, which is the case of a server
            // that never replies.
            if (!answer.empty()) write_all(peer, answer);
        });
        std::int16_t opened = init_handl(model::settings().port);
        server.join();
        EXPECT_EQ(hex(offers), hex(kOffers));
        return opened;
    }

    int listener = -1;
    int peer = -1;
    std::string device;
};

TEST_F(StandInServer, LineIsSetAtOnceAndOnlyDataReachesTheRing) {
    // The format is set while the port is still closed, so it has to be sent on opening. The 96
    // stands for 9600, seen below as 00 00 25 80, which is 0x2580.
    ASSERT_EQ(init_port(model::settings().port, 96, 'E', 7, 2), 1);
    ASSERT_EQ(set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize), 1);
    ASSERT_EQ(open_port_answered_with(kAllTaken), 1);
    EXPECT_EQ(port_open_notice(model::settings().port).kind, OpenFailure::Kind::none);
    EXPECT_FALSE(port_format_left_to_server(model::settings().port));

    // The settings follow without waiting for any answer.
    const Bytes settings = read_from(peer, 0);
    // Each setting is framed by ff fa 2c and ff f0. The first four carry speed, data bits, parity
    // and stop bits: 9600, 7, even, 2. The three with command 05 turn flow control off and raise
    // DTR and RTS, and the last two choose which line and modem changes the server reports.
    EXPECT_EQ(hex(settings),
              "ff fa 2c 01 00 00 25 80 ff f0 ff fa 2c 02 07 ff f0 ff fa 2c 03 03 ff f0 ff fa 2c 04 02 ff f0 "
              "ff fa 2c 05 01 ff f0 ff fa 2c 05 08 ff f0 ff fa 2c 05 0b ff f0 ff fa 2c 0a 1e ff f0 ff fa 2c 0b 00 ff f0");

    // A take frame: its terminator goes out doubled, and nothing else changes.
    send_take(255, 255);
    // The frame has 7 bytes and the eighth is the doubled terminator. The first number goes out as
    // two half bytes, 0f 0f, and the second 255 as the pair 7f 01, so FF occurs in the frame only
    // as its end.
    EXPECT_EQ(hex(read_from(peer, 8)), "fe 0f 0f 7f 01 7f ff ff");

    // The server's data, its answers and notices mixed in, and a line error.
    write_all(peer, {0xF6, 0x01, 0xFF, 0xFA, 0x2C, 0x6B, 0x30, 0xFF, 0xF0, 0x02, 0xFF, 0xFF, 0xFF, 0xFB, 0x01,
                     0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0, 0xF4, 0xFF,
                     0xFA, 0x2C, 0x6A, 0x08, 0xFF, 0xF0, 0x03});
    // The notice carries just 08, a framing error; the entry expected also has the
    // transmitter-empty bit set, and the whole status is negated to tell it from a byte count.
    const int framing = -(line_status::framing_error | line_status::transmitter_empty);
    // Six entries are five data bytes and the error. FF FF has become a single FF, and the answers
    // between the data have left nothing behind. The 03 sent after the error comes out after it.
    EXPECT_EQ(take_from_port(6), (std::vector<int>{0xF6, 0x01, 0x02, 0xFF, 0xF4, framing}));
    EXPECT_EQ(take_from_port(1), std::vector<int>{0x03});
    // The six are F6, 01, 02, FF, F4 and 03: the doubled FF counts once and the line error not at
    // all.
    EXPECT_EQ(model::link_counters().bytes_received, 6u) << "Telnet's own bytes are not the line's";
    EXPECT_EQ(model::link_counters().framing_errors, 1u);
    // The server's offer of an echo is declined as it arrives.
    EXPECT_EQ(hex(read_from(peer, 3)), "ff fe 01");

    // A new format at run time reaches the server, and closing drops DTR and RTS.
    ASSERT_EQ(init_port(model::settings().port, 19200, 'N', 8, 1), 1);
    // 19200 is 0x4B00. The whole burst is read and searched, so the check does not depend on which
    // other settings are sent with the speed, and the next exact comparison starts with nothing
    // left over.
    EXPECT_TRUE(contains(read_from(peer, 0), {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x4B, 0x00, 0xFF, 0xF0}));
    reset_port(model::settings().port);
    EXPECT_EQ(hex(read_from(peer, 0)), "ff fa 2c 05 09 ff f0 ff fa 2c 05 0c ff f0");
}

TEST_F(StandInServer, RefusedOptionIsTheStartHintAndTheLineRunsAsTelnetData) {
    ASSERT_EQ(set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize), 1);
    // The server refuses option 2C but takes binary data both ways. The open still succeeds with
    // 1: the refusal is only a notice, and data can flow.
    ASSERT_EQ(open_port_answered_with({0xFF, 0xFE, 0x2C, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00}), 1);
    EXPECT_EQ(port_open_notice(model::settings().port).kind, OpenFailure::Kind::line_control_refused);
    EXPECT_TRUE(port_format_left_to_server(model::settings().port));
    const std::string hint = line_control_hint(device, port_open_notice(model::settings().port), port_line_format(model::settings().port));
    EXPECT_NE(hint.find("host 127.0.0.1, port "), std::string::npos) << hint;
    EXPECT_NE(hint.find("refused"), std::string::npos) << hint;
    EXPECT_NE(hint.find("set its port to 19200 8N1"), std::string::npos) << hint;
    // The hint must stay on one line.
    EXPECT_EQ(hint.find('\n'), std::string::npos);

    EXPECT_EQ(read_from(peer, 0), Bytes{}) << "no settings for a server that refused them";
    send_take(0, 255);
    // Without line control the connection is still Telnet, so the terminator goes out doubled here
    // too.
    EXPECT_EQ(hex(read_from(peer, 8)), "fe 00 00 7f 01 7f ff ff");
    write_all(peer, {0xFE, 0x00, 0x00, 0x7F, 0x01, 0x7F, 0xFF, 0xFF});
    // Eight bytes were written and seven are expected, since the doubled FF at the end is one byte
    // of data.
    EXPECT_EQ(take_from_port(7), ints({0xFE, 0x00, 0x00, 0x7F, 0x01, 0x7F, 0xFF}));
}

TEST_F(StandInServer, ServerThatNeverAnswersIsTheStartHintOnceTheWaitIsOver) {
    ASSERT_EQ(set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize), 1);
    auto started = Clock::now();
    ASSERT_EQ(open_port_answered_with({}), 1);
    // Only a lower limit is checked: it shows that the open really waited for an answer, and a
    // slow machine cannot make it fail.
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(1900));
    EXPECT_EQ(port_open_notice(model::settings().port).kind, OpenFailure::Kind::line_control_unanswered);
    EXPECT_NE(open_failure_hint(device, port_open_notice(model::settings().port)).find("did not answer"), std::string::npos);
    // Silence about the option does not cost the connection; the port stays usable.
    EXPECT_TRUE(port_connected(model::settings().port));
}

TEST_F(StandInServer, LostConnectionIsMadeAgainAndNegotiatedAfresh) {
    ASSERT_EQ(set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize), 1);
    ASSERT_EQ(open_port_answered_with(kAllTaken), 1);
    // Takes the settings out of the socket first. Closing with unread bytes would make TCP send a
    // reset instead of an ordinary end of stream.
    read_from(peer, 0);
    ::close(peer);
    // Cleared so that TearDown cannot close a descriptor number that has since been given to
    // something else.
    peer = -1;
    // The loss has to be seen first. Waiting straight away for a connected port would succeed on
    // the old connection, before the driver had noticed anything.
    ASSERT_TRUE(eventually([] {
        check_port_hw(model::settings().port);
        return !port_connected(model::settings().port);
    }));
    // The port can count as connected before accept is called below, because the kernel completes
    // connections for a listening socket by itself.
    ASSERT_TRUE(eventually([] {
        check_port_hw(model::settings().port);
        return port_connected(model::settings().port);
    }));
    pollfd p{listener, POLLIN, 0};
    // Makes sure a connection is waiting, as accept4 on this blocking socket would otherwise hang
    // the test.
    ASSERT_GT(::poll(&p, 1, 3000), 0);
    peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_EQ(hex(read_from(peer, kOffers.size())), hex(kOffers));
    EXPECT_TRUE(port_format_left_to_server(model::settings().port)) << "not set until the new connection takes the option";
    // Taking option 2C alone is enough for the settings to follow; the other offers stay
    // unanswered here.
    write_all(peer, {0xFF, 0xFD, 0x2C});
    ASSERT_TRUE(eventually([] {
        check_port_hw(model::settings().port);
        return !port_format_left_to_server(model::settings().port);
    }));
    EXPECT_TRUE(contains(read_from(peer, 0), {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x4B, 0x00, 0xFF, 0xF0}));
    EXPECT_EQ(model::link_counters().device_reopens, 1u);
}

// ---- ser2net ----------------------------------------------------------------------

class Ser2net : public Rfc2217Test {
protected:
    void SetUp() override {
        // A skip leaves SetUp and the test body is not run, but TearDown still is; that is why far
        // starts at -1 and is checked there.
        if (!DeviceServer::available()) GTEST_SKIP() << "ser2net and socat are not installed";
        ASSERT_TRUE(server.start());
        far = ::open(server.far_end().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(far, 0);
        // Held as a line is: a program elsewhere whose own line just went
        // may try this pseudo-terminal's number by its old name.
        ASSERT_EQ(::flock(far, LOCK_EX | LOCK_NB), 0);
        // Raw mode turns off echo and the translation of line ends and control characters.
        // Otherwise the far end would send frames back to the server and change some of their
        // bytes.
        termios raw{};
        ASSERT_EQ(::tcgetattr(far, &raw), 0);
        ::cfmakeraw(&raw);
        ::tcsetattr(far, TCSANOW, &raw);
        set_port_device(model::settings().port, server.device());
    }
    void TearDown() override {
        reset_port_driver();
        if (far >= 0) ::close(far);
    }

    // The settings of the end the server drives, as stty -F shows them. A
    // pseudo-terminal keeps its speed and stop bits as set, but Linux holds
    // it at 8 data bits without parity whatever is asked; those two are
    // seen on the wire to the server instead (the stand-in above).
    bool near_follows(speed_t speed, bool two_stops) {
        // Opens the near end afresh for each look and reports false if that fails, so it can be
        // called repeatedly through eventually while the server is still setting the line.
        termios t{};
        int fd = ::open(server.near_end().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        bool read = fd >= 0 && ::tcgetattr(fd, &t) == 0;
        if (fd >= 0) ::close(fd);
        // The double negation turns the masked flag, whose value is a bit and not 1, into a bool
        // that can be compared with two_stops.
        return read && cfgetospeed(&t) == speed && !!(t.c_cflag & CSTOPB) == two_stops;
    }

    DeviceServer server;
    int far = -1;
};

TEST_F(Ser2net, FarLineTakesTheFormatAtStartAndWhenItChanges) {
    model::settings().baudrate = 96;
    model::settings().data_bits = 7;
    model::settings().stopbit = 2;
    ASSERT_TRUE(init_port(model::settings().port, model::settings().baudrate, 'E', model::settings().data_bits, model::settings().stopbit));
    ASSERT_EQ(set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize), 1);
    ASSERT_EQ(init_handl(model::settings().port), 1);
    EXPECT_EQ(port_open_notice(model::settings().port).kind, OpenFailure::Kind::none);
    // The driver sends the settings without waiting for an answer, so the server may apply them
    // some time after init_handl has returned.
    EXPECT_TRUE(eventually([&] { return near_follows(B9600, true); }));

    // Short speeds stand for the full ones: 19 for 19200 and, below, 112 for 115200. Going from
    // two stop bits to one shows that the flag is cleared as well as set.
    ASSERT_TRUE(init_port(model::settings().port, 19, 'O', 8, 1));
    EXPECT_TRUE(eventually([&] { return near_follows(B19200, false); }));
    ASSERT_TRUE(init_port(model::settings().port, 112, 'N', 8, 1));
    EXPECT_TRUE(eventually([&] { return near_follows(B115200, false); }));
}

TEST_F(Ser2net, TakeAndButtonTablesReachTheControllerUnchangedAndItsAnswerComesBack) {
    setup_ports();
    ASSERT_TRUE(port_connected(model::settings().port));
    // Values of 255 everywhere they can be: paired on the wire as 7f 01.
    for (int t = 0; t < kTemplates; ++t)
        for (int b = 0; b < kButtons; ++b) model::detail::writable_frame().button_tables[t][b] = static_cast<std::uint8_t>(255 - (t * kButtons + b) % 256);
    // The values run from 63 down to 0 and start again, so outputs 0 and 64 both get 63 and a
    // table shifted by one would show.
    for (int o = 0; o < kChannels; ++o) model::detail::writable_frame().output_button_templates[o] = static_cast<std::uint8_t>(63 - o % 64);

    // What the terminal puts on the line, as it puts it.
    static Bytes emitted;
    // The list is static because the sink captures nothing and could not reach a local one. Being
    // static it outlives the test, so it is emptied for a repeated run.
    emitted.clear();
    // The sink stands in the path of each byte sent: it records the byte and must pass it on with
    // putc_com itself, or nothing would reach the line.
    set_byte_sink([](std::uint8_t byte) {
        emitted.push_back(byte);
        putc_com(model::settings().port, byte);
    });
    // The far end reads as it arrives, as a controller does: a line nobody
    // reads backs up through the server until the sender gives up on it.
    constexpr std::size_t kExpected = 7u + 8707u;
    Bytes arrived;
    std::thread reader([&] { arrived = read_from(far, kExpected, 300, std::chrono::seconds(30)); });
    send_take(255, 255);
    transmit_buttons(23, 6);
    set_byte_sink(nullptr);
    reader.join();
    ASSERT_EQ(emitted.size(), kExpected);
    // One terminator for each of the two messages. The many values of 255 in the tables must not
    // appear as FF, or a receiver would take them for the end.
    EXPECT_EQ(std::count(emitted.begin(), emitted.end(), 0xFF), 2);

    // The sizes must agree before the mismatch below is formed, because it walks emitted as far as
    // arrived goes.
    ASSERT_EQ(arrived.size(), emitted.size());
    EXPECT_TRUE(arrived == emitted) << "first difference at byte "
                                    << (std::mismatch(arrived.begin(), arrived.end(), emitted.begin()).first -
                                        arrived.begin());

    sim::Controller controller;
    // Decoding the bytes that came through the server, not those recorded before it, checks that
    // the tables still have their meaning at the far end.
    controller.receive(arrived.data(), arrived.size());
    EXPECT_EQ(controller.state().crosspoints[255], 255);
    for (int t = 0; t < kTemplates; ++t)
        for (int b = 0; b < kButtons; ++b) ASSERT_EQ(controller.state().button_tables[t][b], model::frame().button_tables[t][b]);
    for (int o = 0; o < kChannels; ++o) ASSERT_EQ(controller.state().output_button_templates[o], model::frame().output_button_templates[o]);

    // The controller's report of the take, terminators and all, reaches the receive pump as it was sent.
    const Bytes answer = controller.take_output();
    ASSERT_FALSE(answer.empty());
    ASSERT_TRUE(write_all(far, answer));
    // The answer holds its terminators as single bytes on the far line. The server doubles them
    // for Telnet and the driver undoes it, so both lists must be equal.
    EXPECT_EQ(take_from_port(answer.size()), ints(answer));
}

TEST_F(Ser2net, PlainTelnetServerRefusesAndTheLineStillCarriesFrames) {
    DeviceServer plain(DeviceServer::Mode::telnet);
    ASSERT_TRUE(plain.start());
    int plain_far = ::open(plain.far_end().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(plain_far, 0);
    ASSERT_EQ(::flock(plain_far, LOCK_EX | LOCK_NB), 0);
    termios raw{};
    ::tcgetattr(plain_far, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(plain_far, TCSANOW, &raw);
    // Overrides the device SetUp chose, so the port opens on the plain server although the
    // fixture's own one is running too.
    set_port_device(model::settings().port, plain.device());

    ASSERT_EQ(set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize), 1);
    ASSERT_EQ(init_handl(model::settings().port), 1);
    EXPECT_EQ(port_open_notice(model::settings().port).kind, OpenFailure::Kind::line_control_refused);
    EXPECT_TRUE(port_format_left_to_server(model::settings().port));

    send_take(17, 255);
    // 17 is 0x11 and goes out as 01 01. Here the terminator is single, because the server has
    // undone the doubling before the bytes reach the line.
    EXPECT_EQ(hex(read_from(plain_far, 7)), "fe 01 01 7f 01 7f ff");
    ASSERT_TRUE(write_all(plain_far, {0xFE, 0x01, 0x01, 0x7F, 0x01, 0x7F, 0xFF}));
    EXPECT_EQ(take_from_port(7), ints({0xFE, 0x01, 0x01, 0x7F, 0x01, 0x7F, 0xFF}));
    ::close(plain_far);
}

TEST_F(Ser2net, LinkComesBackWhenTheServerIsRestarted) {
    ASSERT_TRUE(init_port(model::settings().port, 38, 'N', 8, 2));
    ASSERT_EQ(set_port_bufin(model::settings().port, receive_state().port_input_buffer, kPortInputBufferSize), 1);
    ASSERT_EQ(init_handl(model::settings().port), 1);
    ASSERT_TRUE(eventually([&] { return near_follows(B38400, true); }));

    // Only the server stops. The far descriptor opened in SetUp is used again below, so the
    // pseudo-terminal pair has to outlast the restart.
    server.stop_server();
    ASSERT_TRUE(eventually([] {
        check_port_hw(model::settings().port);
        return !port_connected(model::settings().port);
    }));
    ASSERT_TRUE(server.start_server());
    ASSERT_TRUE(eventually([] {
        check_port_hw(model::settings().port);
        // Both conditions are needed: the connection is up before the server has taken the line
        // option, and until then the format is not in force.
        return port_connected(model::settings().port) && !port_format_left_to_server(model::settings().port);
    }));
    // No init_port is called after the restart, so the driver must have sent the remembered format
    // again: 38 for 38400, with two stop bits.
    EXPECT_TRUE(eventually([&] { return near_follows(B38400, true); }));

    send_request(wire::poll);
    EXPECT_EQ(read_from(far, 1), Bytes{wire::poll});
    ASSERT_TRUE(write_all(far, {0xF4}));
    EXPECT_EQ(take_from_port(1), std::vector<int>{0xF4});
    // One stop and one restart must count once each, however often the driver was polled or tried
    // to connect while the server was away.
    EXPECT_EQ(model::link_counters().device_losses, 1u);
    EXPECT_EQ(model::link_counters().device_reopens, 1u);
}

}  // namespace
