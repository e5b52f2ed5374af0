// The line that tells a user why the serial line did not open and what to
// do: it names the device, gives the system's reason and a way out.
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <string>
#include <vector>

#include "serial/open_failure.h"
#include "serial/port_driver.h"

namespace {

// One failed open and the pieces of advice its message must, or must not, contain.
struct HintCase {
    const char* name;
    std::string device;
    // For Kind::system the number is an errno value. For Kind::name_lookup it is an EAI_ code from
    // getaddrinfo, a separate numbering that needs gai_strerror.
    OpenFailure failure;
    // Filled in only for the permission rows; the others leave it empty.
    DeviceAccess access;
    std::vector<std::string> parts;  // in this order
    // Advice that would mislead in this case. It has a default so that most rows can leave it out.
    std::vector<std::string> absent = {};
};

// The flags choose the advice after a permission error. With may_use alone, joining the group
// helps, so usermod is suggested. With later set but not now, the user has been added since
// logging in and only needs a new login. With now set, or may_use unset, the group is not the cure
// and the administrator is named.
DeviceAccess dialout(bool may_use, bool now, bool later) { return {"alice", "dialout", may_use, now, later}; }

using Kind = OpenFailure::Kind;

}  // namespace

TEST(OpenFailureHint, NamesTheDeviceTheReasonAndTheWayOut) {
    const std::string choose = "choose the line with --device=PATH (e.g. /dev/ttyUSB0, /dev/serial/by-id/...)";
    // The same failure can need different advice depending on the device text. EAI_NONAME for
    // tcp:frame-room:4001 means an unknown host, but for tcp:frame-room the port is missing, so
    // the message explains the address form instead. A group of root gets no usermod advice even
    // though the group may use the line.
    const HintCase cases[] = {
        {"no such device", "/dev/ttyS1", {Kind::system, ENOENT}, {},
         {"tmrterm: cannot open the serial line /dev/ttyS1: No such file or directory; ", choose, "tmrterm --demo"}},
        {"no port behind the node", "/dev/ttyS1", {Kind::system, EIO}, {},
         {"/dev/ttyS1: Input/output error (no serial port there); ", choose, "tmrterm --demo"}},
        {"not in the owning group", "/dev/ttyUSB0", {Kind::system, EACCES}, dialout(true, false, false),
         {"/dev/ttyUSB0: Permission denied; ", "group dialout, which you are not in",
          "sudo usermod -aG dialout alice", "a new login is needed"}},
        {"added to the group since this login", "/dev/ttyUSB0", {Kind::system, EACCES}, dialout(true, false, true),
         {"Permission denied; ", "in the group dialout now", "log out and in again (a new login is needed)"},
         {"usermod"}},
        {"the group may not use it either", "/dev/ttyUSB0", {Kind::system, EACCES}, dialout(false, false, false),
         {"Permission denied; ", "ask the administrator", "ls -l /dev/ttyUSB0"}, {"usermod"}},
        {"a line of root's group", "/dev/ttyUSB0", {Kind::system, EACCES}, {"alice", "root", true, false, false},
         {"Permission denied; ", "ask the administrator"}, {"usermod"}},
        {"already in the group", "/dev/ttyUSB0", {Kind::system, EACCES}, dialout(true, true, true),
         {"Permission denied; ", "ask the administrator"}, {"usermod", "log out"}},
        {"held by another program", "/dev/pts/3", {Kind::in_use, EWOULDBLOCK}, {},
         {"tmrterm: the serial line /dev/pts/3 is in use by another program; ", "fuser -v /dev/pts/3",
          "--device=PATH"}},
        {"server refuses", "tcp:192.0.2.7:4001", {Kind::system, ECONNREFUSED}, {},
         {"serial device server at host 192.0.2.7, port 4001: Connection refused; ", "raw TCP on port 4001"}},
        {"server does not answer", "tcp:[2001:db8::7]:4001", {Kind::no_answer, ETIMEDOUT}, {},
         {"no answer from the serial device server at host 2001:db8::7, port 4001 within 2 seconds; ",
          "firewall"}},
        {"server's network unreachable", "tcp:192.0.2.7:4001", {Kind::system, ENETUNREACH}, {},
         {"host 192.0.2.7, port 4001: Network is unreachable; ", "the network"}},
        {"server's name unknown", "tcp:frame-room:4001", {Kind::name_lookup, EAI_NONAME}, {},
         {"cannot find the host frame-room of the serial device server tcp:frame-room:4001: ", gai_strerror(EAI_NONAME),
          "check the name"}},
        {"server address without its port", "tcp:frame-room", {Kind::name_lookup, EAI_NONAME}, {},
         {"tcp:frame-room is not the address of a serial device server", "--device=tcp:HOST:PORT"}},
        {"RFC 2217 server refuses the connection", "rfc2217://192.0.2.7:4001", {Kind::system, ECONNREFUSED}, {},
         {"serial device server at host 192.0.2.7, port 4001: Connection refused; ", "serves RFC 2217 on port 4001"},
         {"raw TCP"}},
        {"RFC 2217 address without its port", "rfc2217://frame-room", {Kind::name_lookup, EAI_NONAME}, {},
         {"rfc2217://frame-room is not the address", "--device=rfc2217://HOST:PORT"}},
        {"RFC 2217 server does not answer", "rfc2217://[2001:db8::7]:4001", {Kind::no_answer, ETIMEDOUT}, {},
         {"no answer from the serial device server at host 2001:db8::7, port 4001"}},
        {"server will not set the line", "rfc2217://192.0.2.7:4001", {Kind::line_control_refused, 0}, {},
         {"tmrterm: the serial device server at host 192.0.2.7, port 4001 refused to set the line's speed and format",
          "runs as plain Telnet data", "set its port to 19200 8N1", "telnet(rfc2217)"}},
        {"server never says", "rfc2217://192.0.2.7:4001", {Kind::line_control_unanswered, ETIMEDOUT}, {},
         {"port 4001 did not answer the request to set the line's speed and format", "within 2 seconds",
          "set its port to 19200 8N1"}},
    };
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string hint = open_failure_hint(c.device, c.failure, c.access);
        EXPECT_EQ(hint.find('\n'), std::string::npos) << "one line";
        // Each search starts where the previous part ended, so the parts must appear in the listed
        // order without overlapping. The text between them is left free.
        std::size_t at = 0;
        for (const std::string& part : c.parts) {
            std::size_t found = hint.find(part, at);
            EXPECT_NE(found, std::string::npos) << "\"" << part << "\" after column " << at << " in: " << hint;
            // A missing part leaves the position alone, so the remaining parts are still checked
            // and reported.
            if (found != std::string::npos) at = found + part.size();
        }
        // Searched from the beginning, since unwanted advice is wrong wherever it stands.
        for (const std::string& part : c.absent) EXPECT_EQ(hint.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(open_failure_hint("/dev/ttyS1", OpenFailure{}), "") << "nothing to say when the open did not fail";
}

// When the server does not set the line itself, the user has to do it there, so the hint must
// quote the format actually asked for.
TEST(OpenFailureHint, LineLeftToTheServerNamesTheFormatToSetThere) {
    const OpenFailure refused{OpenFailure::Kind::line_control_refused, 0};
    // The settings are given as speed, data bits, stop bits, parity, but written with the parity
    // in the middle: {9600, 7, 2, 'E'} reads 9600 7E2.
    EXPECT_NE(line_control_hint("rfc2217://frame:4001", refused, {9600, 7, 2, 'E'}).find("set its port to 9600 7E2"),
              std::string::npos);
    EXPECT_EQ(line_control_hint("rfc2217://frame:4001", OpenFailure{}, {}), "") << "a server that set the line";
    // A failure to open the device is not a line control failure, so this hint stays empty and
    // leaves that to open_failure_hint.
    EXPECT_EQ(line_control_hint("/dev/ttyS1", OpenFailure{OpenFailure::Kind::system, ENOENT}, {}), "");
}
