// Addresses of the network service: where it listens ("ADDRESS[:PORT]")
// and which clients it lets in ("CIDR[,CIDR...]"). Pure text and address
// arithmetic, no sockets.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// "0.0.0.0", "127.0.0.1:9991", "::", "[::1]:9991", "frame-gw.local": the
// host, and the port (default_port when none is given).
struct ListenAddress {
    std::string host;
    std::uint16_t port = 0;
    // "0.0.0.0:9990", "[::]:9990": how the address is shown.
    std::string text() const;
};
// False, with the reason in error, when text is not such an address.
bool parse_listen_address(std::string_view text, std::uint16_t default_port, ListenAddress& out,
                          std::string& error);

// An address as 16 bytes, IPv4 as IPv4-mapped IPv6, so that one
// comparison serves both families.
struct HostAddress {
    std::array<std::uint8_t, 16> bytes{};
    bool is_v4() const;
    // "192.0.2.7" (also for a mapped IPv4 address) or "2001:db8::7".
    std::string text() const;
};
// The host part of a socket address; false for a family other than IPv4 and IPv6.
bool host_of(const sockaddr_storage& address, HostAddress& out);
bool parse_host(std::string_view text, HostAddress& out);

// Networks the clients may come from. Empty: everyone.
class AllowList {
public:
    // "192.0.2.0/24,10.1.2.3,2001:db8::/32": false, with the reason in
    // error, when one entry is not an address or its prefix is out of range.
    bool parse(std::string_view text, std::string& error);
    bool allows(const HostAddress& host) const;
    bool empty() const { return networks_.empty(); }
    std::string text() const;

private:
    struct Network {
        HostAddress base;
        int prefix_bits = 128;  // of the 16-byte form
        std::string text;
    };
    std::vector<Network> networks_;
};

}  // namespace net
