/*
 * Turns a recorded open failure into one line of text for the user. The failure's kind picks the
 * wording first; then the device's form separates a local terminal from a serial device server,
 * and the error number refines the advice. For a local device that refused permission, the user's
 * and the device's groups are looked up first, since the remedy depends on them. The notices about
 * line control go through their own function, which setup_ports also calls directly after a
 * successful open.
 */
#include "serial/open_failure.h"

#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "serial/port_driver.h"
#include "serial/serial_device.h"

namespace {

const std::string kChooseLine =
    "choose the line with --device=PATH (e.g. /dev/ttyUSB0, /dev/serial/by-id/...) or try tmrterm --demo";

std::string reason_of(int error) { return std::strerror(error); }

// terminal_hint handles ENOENT before it asks here, so in practice this picks out ENODEV, ENXIO
// and EIO, where the path may exist with no port behind it.
bool is_no_such_line(int error) { return error == ENOENT || error == ENODEV || error == ENXIO || error == EIO; }

// Joining the group is suggested only when that would help: the group is known, may read and
// write, and this login lacks it. A device of mode 0660 qualifies; one of mode 0600 gets the
// administrator line, as does a device whose group could not be found.
std::string permission_advice(const std::string& device, const DeviceAccess& access) {
    // Joining root's group is no advice to give.
    if (!access.group.empty() && access.group != "root" && access.group_may_use && !access.member_now) {
        // A running login keeps the groups it started with, so a user already listed in the
        // database needs a new login, not another usermod.
        if (access.member_later)
            return "you are in the group " + access.group +
                   " now, but this login began before that: log out and in again (a new login is needed)";
        // With no user name found, $USER is left in the command for the shell to fill in.
        return "it belongs to the group " + access.group + ", which you are not in: add yourself with sudo usermod -aG " +
               access.group + " " + (access.user.empty() ? "$USER" : access.user) +
               ", then log out and in again (a new login is needed)";
    }
    return "ask the administrator for read and write access to it (see ls -l " + device + ")";
}

std::string terminal_hint(const std::string& device, const OpenFailure& failure, const DeviceAccess& access) {
    const std::string head = "tmrterm: cannot open the serial line " + device + ": " + reason_of(failure.error);
    if (failure.error == EACCES || failure.error == EPERM) return head + "; " + permission_advice(device, access);
    if (failure.error == ENOENT) return head + "; " + kChooseLine;
    if (is_no_such_line(failure.error)) return head + " (no serial port there); " + kChooseLine;
    return head + "; " + kChooseLine;
}

std::string server_name(const std::string& host, const std::string& service) {
    return "the serial device server at host " + host + ", port " + service;
}

std::string server_hint(const std::string& device, const OpenFailure& failure) {
    std::string host, service;
    split_tcp_device(device, host, service);
    const bool rfc2217 = is_rfc2217_device(device);
    // Tested before the kind, because the messages below need both host and port.
    if (host.empty() || service.empty())
        return "tmrterm: " + device + " is not the address of a serial device server; write it as " +
               (rfc2217 ? "--device=rfc2217://HOST:PORT" : "--device=tcp:HOST:PORT");
    const std::string server = server_name(host, service);
    switch (failure.kind) {
        // This error is a getaddrinfo code, so its text comes from gai_strerror; strerror would
        // read it as an unrelated errno.
        case OpenFailure::Kind::name_lookup:
            return "tmrterm: cannot find the host " + host + " of the serial device server " + device + ": " +
                   gai_strerror(failure.error) + "; check the name, or give its address";
        case OpenFailure::Kind::no_answer:
            return "tmrterm: no answer from " + server + " within " +
                   std::to_string(SerialDevice::kConnectWaitMs / 1000) +
                   " seconds; check the address, the network and any firewall";
        default:
            break;
    }
    const std::string head = "tmrterm: cannot reach " + server + ": " + reason_of(failure.error);
    if (failure.error == ECONNREFUSED)
        return head + "; check that the server is on and serves " + (rfc2217 ? "RFC 2217" : "raw TCP") + " on port " +
               service;
    return head + "; check the address, the network and any firewall";
}

}  // namespace

DeviceAccess device_access(const std::string& path) {
    DeviceAccess access;
    // The effective user is the one whose rights open() checks. Without a passwd entry the name
    // stays empty and the database lookup below is skipped.
    if (const passwd* user = getpwuid(geteuid())) access.user = user->pw_name;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return access;
    const group* owner = getgrgid(status.st_gid);
    if (!owner) return access;
    access.group = owner->gr_name;
    // Both bits must be set: mode 0660 leaves 0060 and passes, while 0640 leaves 0040 and does
    // not.
    access.group_may_use = (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);

    // Size 0 only asks for the number of groups. The effective group is compared separately
    // because getgroups need not include it, and a failed call leaves count negative, which skips
    // the search.
    int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count > 0) count = getgroups(count, groups.data());
    access.member_now = getegid() == status.st_gid ||
                        (count > 0 && std::find(groups.begin(), groups.begin() + count, status.st_gid) !=
                                          groups.begin() + count);

    if (!access.user.empty()) {
        int listed = 64;
        std::vector<gid_t> database(static_cast<std::size_t>(listed));
        // When the array is too small, getgrouplist returns -1 and puts the number needed in
        // listed: with 70 groups, the 64 entries grow to 70 and the second call fills them.
        if (getgrouplist(access.user.c_str(), getegid(), database.data(), &listed) < 0 && listed > 0) {
            database.resize(static_cast<std::size_t>(listed));
            getgrouplist(access.user.c_str(), getegid(), database.data(), &listed);
        }
        // Cuts off the unused entries, which are still 0 and would otherwise match a device of
        // group 0. With 3 groups found, 64 entries become 3.
        if (listed > 0) database.resize(std::min(database.size(), static_cast<std::size_t>(listed)));
        access.member_later = std::find(database.begin(), database.end(), status.st_gid) != database.end();
    }
    return access;
}

std::string open_failure_hint(const std::string& device, const OpenFailure& failure) {
    // Other failures have texts that never use the access, so they pass a blank one and skip the
    // lookup.
    if (failure.kind == OpenFailure::Kind::system && !is_device_server(device) &&
        (failure.error == EACCES || failure.error == EPERM))
        return open_failure_hint(device, failure, device_access(device));
    return open_failure_hint(device, failure, DeviceAccess{});
}

std::string open_failure_hint(const std::string& device, const OpenFailure& failure, const DeviceAccess& access) {
    switch (failure.kind) {
        case OpenFailure::Kind::none:
            return "";
        case OpenFailure::Kind::in_use:
            return "tmrterm: the serial line " + device + " is in use by another program; close it (fuser -v " +
                   device + " shows which) or choose another line with --device=PATH";
        case OpenFailure::Kind::line_control_refused:
        case OpenFailure::Kind::line_control_unanswered:
            // No port format reaches this function, so the text names the default one, 19200 8N1.
            return line_control_hint(device, failure, LineFormat{});
        default:
            return is_device_server(device) ? server_hint(device, failure) : terminal_hint(device, failure, access);
    }
}

std::string line_control_hint(const std::string& device, const OpenFailure& notice, const LineFormat& format) {
    std::string host, service;
    split_tcp_device(device, host, service);
    std::string what;
    switch (notice.kind) {
        case OpenFailure::Kind::line_control_refused:
            what = "refused to set the line's speed and format (RFC 2217 COM-port control)";
            break;
        case OpenFailure::Kind::line_control_unanswered:
            what = "did not answer the request to set the line's speed and format (RFC 2217 COM-port control) within " +
                   std::to_string(SerialDevice::kConnectWaitMs / 1000) + " seconds";
            break;
        default:
            // An empty text lets setup_ports pass on whatever notice it has without testing the
            // kind first.
            return "";
    }
    return "tmrterm: " + server_name(host, service) + " " + what +
           "; the line runs as plain Telnet data at the server's own settings: set its port to " +
           line_format_text(format) + ", or turn RFC 2217 on for it (ser2net: accepter telnet(rfc2217),tcp,...)";
}

std::string line_format_text(const LineFormat& format) {
    // The sum starts with a string, so parity is appended as a letter: 9600, 7, 'E' and 2 give
    // "9600 7E2".
    return std::to_string(format.rate) + " " + std::to_string(format.data_bits) + format.parity +
           std::to_string(format.stop_bits);
}
