// Why the serial line could not be opened, and the one line that tells the
// user which device was tried, what the system said and what to do next.
#pragma once

#include <cstdint>
#include <string>

struct LineFormat;

struct OpenFailure {
    enum class Kind : std::uint8_t {
        none,
        system,       // open() or connect() failed; `error` is the errno
        in_use,       // another program holds the line
        no_answer,    // a serial device server did not answer in time
        name_lookup,  // the server's host name was not found; `error` is getaddrinfo's code
        // Notices of a line that did open: an RFC 2217 server that refused
        // to set the line, or did not answer the COM-port option in time.
        line_control_refused,
        line_control_unanswered,
    };
    OpenFailure() = default;
    OpenFailure(Kind failed, int code) : kind(failed), error(static_cast<std::int16_t>(code)) {}

    Kind kind = Kind::none;
    std::int16_t error = 0;  // errno values and getaddrinfo's codes are small
};

// What decides the advice for a device the user may not open.
struct DeviceAccess {
    std::string user;            // who runs the program
    std::string group;           // the device's group, empty when unknown
    bool group_may_use = false;  // the group may read and write it
    bool member_now = false;     // this login has the group
    bool member_later = false;   // the group database lists the user in it
};
// Looks the device's group and the user's groups up.
DeviceAccess device_access(const std::string& path);

// "tmrterm: cannot open the serial line /dev/ttyS1: No such file or
// directory; choose ..." -- empty for Kind::none. The access is looked up
// when the system refused permission.
std::string open_failure_hint(const std::string& device, const OpenFailure& failure);
std::string open_failure_hint(const std::string& device, const OpenFailure& failure, const DeviceAccess& access);
// The same for a line that opened but whose server keeps its own speed and
// format (the notices above): which format to set there instead. Empty for
// any other kind.
std::string line_control_hint(const std::string& device, const OpenFailure& notice, const LineFormat& format);
// "19200 8N1".
std::string line_format_text(const LineFormat& format);
