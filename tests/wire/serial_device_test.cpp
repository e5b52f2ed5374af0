// The port driver on real devices: a pseudo-terminal pair whose master the
// test holds (the port's device is a symlink to the slave), and a TCP
// connection to a stand-in serial device server. The backend here really
// waits: its wait polls the wait sources, its clock and sleeps are real.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/frame.h"
#include "model/link_counters.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "platform/test_backend.h"
#include "serial/open_failure.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/receive_state.h"
#include "serial/serial_device.h"
#include "serial/wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::int16_t kPort = 2;
// How long a test waits for something that should happen at once, or for
// the driver's once-a-second look for a vanished device.
constexpr auto kPatience = std::chrono::seconds(4);

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

struct PseudoTerminal {
    PseudoTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
    }
    ~PseudoTerminal() {
        if (master >= 0) close(master);
    }
    int master = -1;
    std::string slave;
};

int bytes_readable(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

bool write_all(int fd, const Bytes& bytes) {
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// What arrives at fd (a master or a socket) until count bytes came or patience ran out.
Bytes read_from(int fd, std::size_t count, Clock::duration patience = kPatience) {
    Bytes got;
    auto deadline = Clock::now() + patience;
    while (got.size() < count && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        std::uint8_t buffer[256];
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

// What the port delivers through check_port_hw and getc_com, as the
// receive pump takes it, until count bytes came. A line error fails.
Bytes take_from_port(std::size_t count) {
    Bytes got;
    auto deadline = Clock::now() + kPatience;
    while (got.size() < count && Clock::now() < deadline) {
        std::int16_t waiting = check_port_hw(kPort);
        if (waiting < 0) ADD_FAILURE() << "line error " << waiting;
        if (waiting > 0)
            got.push_back(getc_com(kPort));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
}

// Calls step with short real sleeps until it answers true or patience runs out.
bool eventually(const std::function<bool()>& step) {
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        if (step()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// What check_port_hw reports besides silence while the port's device goes:
// a lost device is one cut in the stream, reported where it happened as a
// line error (the FIFO error bit, with the transmitter empty).
const std::vector<std::int16_t> kStreamCutReport = {-(0x80 | 0x60)};
std::vector<std::int16_t> reports_until_lost() {
    std::vector<std::int16_t> reports;
    eventually([&] {
        if (std::int16_t r = check_port_hw(kPort); r != 0) reports.push_back(r);
        return !port_connected(kPort);
    });
    return reports;
}

// The device's losses and reopens as the link log hears of them.
std::vector<LinkEvent> link_events;
void record_link_event(LinkEvent event) { link_events.push_back(event); }

class WireTest : public ::testing::Test {
protected:
    WireTest() {
        reset_port_driver();
        reset_link_counters();
        link_events.clear();
        set_link_event_sink(record_link_event);
    }
    ~WireTest() override {
        reset_port_driver();
        set_link_event_sink(nullptr);
    }

    RealTimeBackend backend;
    std::uint8_t ring[4000] = {};
};

// ---- Pseudo-terminal --------------------------------------------------------------------

class PortOnPty : public WireTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tmrterm-wire-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        link = directory / "port";
        ASSERT_FALSE(pty->slave.empty());
        point_link_at(pty->slave);
        set_port_device(kPort, link.string());
        ASSERT_EQ(init_port(kPort, 19200, 'N', 8, 1), 1);
        ASSERT_EQ(set_port_bufin(kPort, ring, sizeof ring), 1);
        ASSERT_EQ(init_handl(kPort), 1);
    }
    void TearDown() override {
        reset_port_driver();
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    // Re-pointed in one step, as a device manager swaps a by-id link.
    void point_link_at(const std::string& target) {
        std::filesystem::path fresh = directory / "port.new";
        std::filesystem::remove(fresh);
        std::filesystem::create_symlink(target, fresh);
        std::filesystem::rename(fresh, link);
    }

    std::unique_ptr<PseudoTerminal> pty = std::make_unique<PseudoTerminal>();
    std::filesystem::path directory, link;
};

// Bytes a cooked terminal would change, buffer or answer: line ends, ^C, ^D, ^Z, ^S, Del, 0xFF.
const Bytes kAwkward = {'A', '\r', '\n', 0x03, 0x04, 0x1A, 0x13, 0x7F, 0xFF, 0x00, 0xFF, 0xFF, 0x80, 0xFE, 'Z'};

TEST_F(PortOnPty, BytesFromThePeerArriveUnchangedAndAreNotEchoed) {
    ASSERT_TRUE(write_all(pty->master, kAwkward));
    EXPECT_EQ(take_from_port(kAwkward.size()), kAwkward);
    EXPECT_EQ(check_port_hw(kPort), 0);
    EXPECT_EQ(bytes_readable(pty->master), 0);
}

TEST_F(PortOnPty, SentBytesArriveUnchanged) {
    for (std::uint8_t byte : kAwkward) putc_com(kPort, byte);
    EXPECT_EQ(puts_com(kPort, "AT\r", 3), 1);
    Bytes expected = kAwkward;
    expected.insert(expected.end(), {'A', 'T', '\r'});
    EXPECT_EQ(read_from(pty->master, expected.size()), expected);
    EXPECT_EQ(bytes_readable(pty->master), 0);
    EXPECT_EQ(model::link_counters().bytes_sent, expected.size());
    EXPECT_EQ(model::link_counters().bytes_unsent, 0u);
}

TEST_F(PortOnPty, WaitingTakesWhatArrivesIntoTheRing) {
    ASSERT_TRUE(write_all(pty->master, bytes_of("poll")));
    // com_status only looks at the ring: only the wait can have filled it.
    EXPECT_TRUE(eventually([] {
        platform::wait_for_event(50);
        return (com_status(kPort) & line_status::data_ready) != 0;
    }));
    EXPECT_EQ(check_port_hw(kPort), 4);
}

TEST_F(PortOnPty, PauseBetweenFramesStartsWithTheOutputOnTheWire) {
    const Bytes frame(64, 0x55);
    int arrived_when_pause_ended = -1;
    backend.after_sleep = [&] { arrived_when_pause_ended = bytes_readable(pty->master); };
    for (std::uint8_t byte : frame) putc_com(kPort, byte);
    pause_between_frames(kPort, 20);
    EXPECT_EQ(arrived_when_pause_ended, static_cast<int>(frame.size()));
}

TEST_F(PortOnPty, PeerThatReadsNothingCannotHoldTheSenderForever) {
    // Far more than a pseudo-terminal holds while its master reads nothing.
    for (int i = 0; i < 256 * 1024; ++i) putc_com(kPort, 'x');
    EXPECT_TRUE(port_connected(kPort));

    // Once the peer reads again, bytes go through again.
    bool got_mark = false;
    auto deadline = Clock::now() + kPatience;
    bool mark_sent = false;
    while (!got_mark && Clock::now() < deadline) {
        std::uint8_t buffer[4096];
        ssize_t n = read(pty->master, buffer, sizeof buffer);
        if (n > 0) {
            got_mark = std::find(buffer, buffer + n, 'Z') != buffer + n;
            continue;
        }
        if (!mark_sent) {
            putc_com(kPort, 'Z');
            mark_sent = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(got_mark);
}

TEST_F(PortOnPty, LineFormatReachesTheDeviceAndResetPutsItsOwnSettingsBack) {
    // The line is held exclusively; its master reads the same settings.
    int observer = pty->master;
    ASSERT_EQ(init_port(kPort, 96, 'o', 7, 2), 1);
    termios t{};
    ASSERT_EQ(tcgetattr(observer, &t), 0);
    // A pseudo-terminal keeps the speed and the stop bits it is given, but
    // always 8 data bits without parity; a serial port keeps those too.
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & (CSTOPB | CLOCAL | CREAD | CRTSCTS), static_cast<tcflag_t>(CSTOPB | CLOCAL | CREAD));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP | IGNPAR), 0u);
    EXPECT_EQ(t.c_iflag & (INPCK | PARMRK), static_cast<tcflag_t>(INPCK | PARMRK));
    EXPECT_EQ(t.c_oflag & OPOST, 0u);

    EXPECT_EQ(reset_port(kPort), 1);
    ASSERT_EQ(tcgetattr(observer, &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));  // a new terminal's own
}

// Two programs on one line would split its frames between them: the line
// is held, and whoever comes second is refused without touching it.
TEST_F(PortOnPty, SecondOpenOfTheLineIsRefusedAsInUseAndTheFirstKeepsIt) {
    constexpr std::int16_t kOther = 1;
    std::uint8_t other_ring[4000];
    set_port_device(kOther, pty->slave);  // the same line by another name
    ASSERT_EQ(set_port_bufin(kOther, other_ring, sizeof other_ring), 1);
    ASSERT_EQ(init_port(kOther, 96, 'E', 7, 2), 1);
    ASSERT_TRUE(write_all(pty->master, kAwkward));  // waiting in the line when the second comes
    EXPECT_EQ(init_handl(kOther), 0);
    EXPECT_EQ(port_open_failure(kOther).kind, OpenFailure::Kind::in_use);

    termios t{};
    ASSERT_EQ(tcgetattr(pty->master, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200)) << "the holder's settings stay";
    EXPECT_EQ(take_from_port(kAwkward.size()), kAwkward) << "every byte reaches the holder";

    // Once the holder lets go, the line opens again (no lock, no TIOCEXCL left behind).
    EXPECT_EQ(reset_port(kPort), 1);
    EXPECT_EQ(init_handl(kOther), 1);
    EXPECT_EQ(port_open_failure(kOther).kind, OpenFailure::Kind::none);
}

TEST_F(WireTest, MissingDeviceIsAFailedOpenWithTheSystemsReason) {
    set_port_device(kPort, "/nonexistent/tmrterm-line");
    ASSERT_EQ(set_port_bufin(kPort, ring, sizeof ring), 1);
    EXPECT_EQ(init_handl(kPort), 0);
    EXPECT_EQ(port_open_failure(kPort).kind, OpenFailure::Kind::system);
    EXPECT_EQ(port_open_failure(kPort).error, ENOENT);
}

TEST_F(PortOnPty, VanishedDeviceReadsAsSilenceAndIsFoundAgain) {
    pty.reset();  // the peer closes its end
    EXPECT_EQ(reports_until_lost(), kStreamCutReport) << "the cut in the stream, reported once";
    EXPECT_EQ(check_port_hw(kPort), 0);
    EXPECT_EQ(platform::wait_source(0).fd, -1);
    putc_com(kPort, 0xF5);  // dropped, without waiting
    EXPECT_EQ(puts_com(kPort, "ATDT", 4), 1);
    EXPECT_EQ(model::link_counters().bytes_unsent, 5u);
    EXPECT_EQ(link_events, std::vector{LinkEvent::device_lost});

    // Nothing left to wake a wait: a dead device cannot make it return at once.
    int wakeups = backend.source_wakeups;
    for (int i = 0; i < 5; ++i) platform::wait_for_event(20);
    EXPECT_EQ(backend.source_wakeups, wakeups);

    auto second = std::make_unique<PseudoTerminal>();
    ASSERT_FALSE(second->slave.empty());
    point_link_at(second->slave);
    ASSERT_TRUE(eventually([] {
        check_port_hw(kPort);
        return port_connected(kPort);
    }));
    ASSERT_TRUE(write_all(second->master, kAwkward));
    EXPECT_EQ(take_from_port(kAwkward.size()), kAwkward);
    // Pseudo-terminal numbers are shared by every test running at once: a
    // program elsewhere whose own line just closed may have reopened this
    // number by its old name and left bytes here. Only ours count.
    read_from(second->master, 4096, std::chrono::milliseconds(100));
    putc_com(kPort, 0xF5);
    EXPECT_EQ(read_from(second->master, 1), Bytes{0xF5});
    EXPECT_EQ(link_events, (std::vector{LinkEvent::device_lost, LinkEvent::device_reopened}));
    EXPECT_EQ(model::link_counters().device_losses, 1u);
    EXPECT_EQ(model::link_counters().device_reopens, 1u);
}

// ---- Serial device server over TCP ---------------------------------------------------------

class PortOverTcp : public WireTest {
protected:
    void SetUp() override {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        set_port_device(kPort, "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
        ASSERT_EQ(set_port_bufin(kPort, ring, sizeof ring), 1);
    }
    void TearDown() override {
        reset_port_driver();
        if (peer >= 0) close(peer);
        close(listener);
    }
    int accept_peer() {
        pollfd p{listener, POLLIN, 0};
        return poll(&p, 1, 2000) > 0 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    }

    int listener = -1;
    int peer = -1;
};

TEST_F(PortOverTcp, RawBytesBothWaysAndTheLinkComesBackAfterThePeerCloses) {
    ASSERT_EQ(init_handl(kPort), 1);
    peer = accept_peer();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(write_all(peer, kAwkward));
    EXPECT_EQ(take_from_port(kAwkward.size()), kAwkward);
    for (std::uint8_t byte : kAwkward) putc_com(kPort, byte);
    EXPECT_EQ(read_from(peer, kAwkward.size()), kAwkward);

    close(peer);
    peer = -1;
    EXPECT_EQ(reports_until_lost(), kStreamCutReport);
    EXPECT_EQ(check_port_hw(kPort), 0);
    putc_com(kPort, 0xF5);

    ASSERT_TRUE(eventually([] {
        check_port_hw(kPort);
        return port_connected(kPort);
    }));
    peer = accept_peer();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(write_all(peer, bytes_of("\xF4")));
    EXPECT_EQ(take_from_port(1), Bytes{0xF4});
    EXPECT_EQ(link_events, (std::vector{LinkEvent::device_lost, LinkEvent::device_reopened}));
}

// A server that is not up yet (a facility powered up in the wrong order) is
// no failure: the port is set up and reads as a lost line, and the server is
// tried again about once a second until it answers.
TEST_F(PortOverTcp, AServerNotUpYetIsTriedUntilItAnswers) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(listener);
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // the port is free now: nothing listens
    EXPECT_EQ(init_handl(kPort), 1);
    EXPECT_FALSE(port_connected(kPort));
    EXPECT_TRUE(port_lost(kPort)) << "a lost line to the heartbeat: LINK DOWN";
    EXPECT_EQ(port_open_failure(kPort).kind, OpenFailure::Kind::system);
    EXPECT_EQ(port_open_failure(kPort).error, ECONNREFUSED);
    putc_com(kPort, 0xF5);  // dropped quietly meanwhile

    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_TRUE(eventually([] {
        check_port_hw(kPort);
        return port_connected(kPort);
    })) << "the server is found once it listens";
    peer = accept_peer();
    ASSERT_GE(peer, 0);
    for (std::uint8_t byte : kAwkward) putc_com(kPort, byte);
    EXPECT_EQ(read_from(peer, kAwkward.size()), kAwkward) << "and the line works";
}

// A host name that is not found is the user's to mend: no retry.
TEST_F(PortOverTcp, AHostThatIsNotFoundIsNotRetried) {
    set_port_device(kPort, "tcp:no-such-host.invalid:4001");
    EXPECT_EQ(init_handl(kPort), 0);
    EXPECT_EQ(port_open_failure(kPort).kind, OpenFailure::Kind::name_lookup);
}

// ---- Marked input ----------------------------------------------------------------------------

struct MarkCase {
    const char* name;
    std::vector<std::string> reads;  // as the device handed them over
    std::uint8_t damaged_status;
    std::string decoded;  // data bytes in hex, line errors as !status
};

std::string decode_all(const MarkCase& c) {
    MarkDecoder decoder;
    std::string out;
    auto hex = [&](std::uint8_t b) {
        static const char digits[] = "0123456789abcdef";
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    };
    for (std::string read : c.reads) {
        decoder.decode(
            reinterpret_cast<std::uint8_t*>(read.data()), read.size(), c.damaged_status,
            [&](const std::uint8_t* data, std::size_t n) {
                for (std::size_t i = 0; i < n; ++i) hex(data[i]);
            },
            [&](std::uint8_t status) {
                hex(status);
                out.insert(out.size() - 2, "!");
            });
    }
    return out;
}

TEST(MarkDecoder, UndoesTheMarksOfDamagedBytesBreaksAndDataFF) {
    using std::string_literals::operator""s;
    const MarkCase cases[] = {
        {"plain bytes", {"AB"}, line_status::parity_error, "41 42"},
        {"doubled 0xFF is one data byte", {"A\xFF\xFF" "B"}, line_status::parity_error, "41 ff 42"},
        {"data 0xFF then data 0x00", {"\xFF\xFF\x00"s}, line_status::parity_error, "ff 00"},
        {"break", {"A\xFF\x00\x00" "B"s}, line_status::parity_error, "41 !10 42"},
        {"damaged byte dropped, parity", {"A\xFF\x00U" "B"s}, line_status::parity_error, "41 !04 42"},
        {"damaged byte dropped, framing", {"A\xFF\x00U" "B"s}, line_status::framing_error, "41 !08 42"},
        {"mark split over three reads", {"A\xFF", "\x00"s, "U" "B"}, line_status::parity_error, "41 !04 42"},
        {"doubled 0xFF split over two reads", {"\xFF", "\xFF"}, line_status::parity_error, "ff"},
        {"two marks in a row", {"\xFF\x00\x00\xFF\x00U"s}, line_status::parity_error, "!10 !04"},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_all(c), c.decoded);
    }
}

}  // namespace

// Half a take before the device is lost and the other half after it is
// found again are no take the controller reported: the frame cut by the
// loss is dropped, and what follows the reopen starts afresh.
TEST_F(PortOnPty, AFrameCutByALostDeviceIsNotJoinedToWhatFollowsTheReopen) {
    static int takes;
    takes = 0;
    register_receive_handler(wire::take, [](const ReceivedFrame&) { ++takes; });
    const std::int16_t saved_port = model::settings().port;
    model::settings().port = kPort;
    clear_all_buffers();
    const Bytes take{0xFE, 0x00, 0x07, 0x03, 0x00, 0x03, 0xFF};  // input 3 to output 7

    ASSERT_TRUE(write_all(pty->master, Bytes(take.begin(), take.begin() + 3)));
    ASSERT_TRUE(eventually([] { return check_rcvd_data() == 1 && receive_state().ctl_char == 0xFE; }));
    pty.reset();
    ASSERT_TRUE(eventually([] {
        check_rcvd_data();
        return !port_connected(kPort);
    }));
    auto second = std::make_unique<PseudoTerminal>();
    point_link_at(second->slave);
    ASSERT_TRUE(eventually([] {
        check_rcvd_data();
        return port_connected(kPort);
    }));
    ASSERT_TRUE(write_all(second->master, Bytes(take.begin() + 3, take.end())));
    EXPECT_TRUE(eventually([] {
        check_rcvd_data();
        return model::link_counters().frames_dropped[static_cast<int>(DropReason::stray)] >= 4;
    })) << "the second half arrives as stray bytes";
    EXPECT_EQ(takes, 0);
    EXPECT_EQ(model::link_counters().frames_dropped[static_cast<int>(DropReason::line_error)], 1u) << "the cut frame";

    ASSERT_TRUE(write_all(second->master, take));
    EXPECT_TRUE(eventually([] {
        check_rcvd_data();
        return takes == 1;
    })) << "a whole take after the reopen is taken";
    register_receive_handler(wire::take, nullptr);
    model::settings().port = saved_port;
}
