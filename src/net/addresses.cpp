/*
 * Turns listen addresses, client addresses and allow lists between text and binary without opening
 * a socket or resolving a name. Every client address and every network ends up in one 16-byte
 * form, IPv4 behind the mapped prefix, so that matching is a plain comparison of leading bits. A
 * list is parsed once into networks, and a peer's socket address then goes through host_of and on
 * to allows. The listen address stays text here, so its host may also be a name.
 */
#include "net/addresses.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace net {
namespace {

constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// Five digits at most keep value at 99999 or less, so the sum can't overflow before the range
// test. Port is written on success only, which leaves the caller's default alone otherwise.
bool parse_port(std::string_view text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool has_control_or_blank(std::string_view text) {
    for (unsigned char c : text)
        if (c <= ' ' || c >= 0x7F) return true;
    return false;
}

}  // namespace

std::string ListenAddress::text() const {
    bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Splits the text into host and port first and checks both afterwards, so out changes on success
// only. "[::1]:9991" gives host "::1" and port "9991"; "[::1]" alone leaves port empty, which
// selects default_port.
bool parse_listen_address(std::string_view text, std::uint16_t default_port, ListenAddress& out,
                          std::string& error) {
    std::string_view host = text, port;
    if (!text.empty() && text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            error = "an address in brackets needs its ']'";
            return false;
        }
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                error = "only \":PORT\" may follow \"]\"";
                return false;
            }
            port = rest.substr(1);
            if (port.empty()) {
                error = "the port after ':' is missing";
                return false;
            }
        }
    } else if (std::size_t colon = text.find(':'); colon != std::string_view::npos &&
                                                    text.find(':', colon + 1) == std::string_view::npos) {
        host = text.substr(0, colon);  // one colon: HOST:PORT; more: an IPv6 address alone
        port = text.substr(colon + 1);
        if (port.empty()) {
            error = "the port after ':' is missing";
            return false;
        }
    }
    if (host.empty() || has_control_or_blank(host)) {
        error = "an address is needed, e.g. 0.0.0.0, ::, 127.0.0.1 or one of this host's";
        return false;
    }
    std::uint16_t number = default_port;
    if (!port.empty() && !parse_port(port, number)) {
        error = "the port must be a number from 1 to 65535";
        return false;
    }
    out.host = std::string(host);
    out.port = number;
    return true;
}

// Goes by the bytes, so an IPv4 client that reached an IPv6 socket counts as IPv4 too.
bool HostAddress::is_v4() const { return std::memcmp(bytes.data(), kMappedPrefix, 12) == 0; }

std::string HostAddress::text() const {
    char buffer[INET6_ADDRSTRLEN];
    if (is_v4()) return inet_ntop(AF_INET, bytes.data() + 12, buffer, sizeof buffer) ? buffer : "?";
    return inet_ntop(AF_INET6, bytes.data(), buffer, sizeof buffer) ? buffer : "?";
}

bool host_of(const sockaddr_storage& address, HostAddress& out) {
    // Cleared first, so a caller that gets false holds all zeros and no earlier address.
    out = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        std::memcpy(out.bytes.data(), kMappedPrefix, 12);
        // The socket address is already in network byte order, so its bytes are copied as they
        // stand.
        std::memcpy(out.bytes.data() + 12, &v4.sin_addr, 4);
        return true;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        std::memcpy(out.bytes.data(), &v6.sin6_addr, 16);
        return true;
    }
    return false;
}

bool parse_host(std::string_view text, HostAddress& out) {
    out = {};
    // inet_pton needs a terminating NUL, which a string_view doesn't promise.
    std::string host(text);
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        std::memcpy(out.bytes.data(), kMappedPrefix, 12);
        std::memcpy(out.bytes.data() + 12, &v4, 4);
        return true;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        std::memcpy(out.bytes.data(), &v6, 16);
        return true;
    }
    return false;
}

bool AllowList::parse(std::string_view text, std::string& error) {
    networks_.clear();
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view entry = text.substr(0, comma);
        // Moves past the comma before the entry is looked at. The loop ends when nothing is left,
        // so a single comma at the end of the list is accepted, while ",," is an empty entry.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (entry.empty()) {
            error = "an empty entry in the list";
            return false;
        }
        std::string_view host = entry, bits;
        if (std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
            host = entry.substr(0, slash);
            bits = entry.substr(slash + 1);
        }
        Network network;
        network.text = std::string(entry);
        if (!parse_host(host, network.base)) {
            error = "\"" + std::string(entry) + "\" is not an IPv4 or IPv6 address or network";
            return false;
        }
        int limit = network.base.is_v4() ? 32 : 128;
        int prefix = limit;
        if (!bits.empty() || entry.find('/') != std::string_view::npos) {
            prefix = -1;
            if (!bits.empty() && bits.size() <= 3) {
                prefix = 0;
                // Once a character is not a digit, prefix stays at -1 for the rest of the loop.
                // Three digits give 999 at most, which the range test below turns away.
                for (char c : bits) prefix = (c >= '0' && c <= '9' && prefix >= 0) ? prefix * 10 + (c - '0') : -1;
            }
            if (prefix < 0 || prefix > limit) {
                error = "\"" + std::string(entry) + "\": the prefix length must be 0 to " + std::to_string(limit);
                return false;
            }
        }
        network.prefix_bits = network.base.is_v4() ? 96 + prefix : prefix;
        networks_.push_back(network);
    }
    if (networks_.empty()) {
        error = "at least one address or network is needed";
        return false;
    }
    return true;
}

bool AllowList::allows(const HostAddress& host) const {
    if (networks_.empty()) return true;
    for (const Network& n : networks_) {
        int whole = n.prefix_bits / 8, rest = n.prefix_bits % 8;
        if (std::memcmp(host.bytes.data(), n.base.bytes.data(), static_cast<std::size_t>(whole)) != 0) continue;
        // With 128 bits whole is 16, one past the last byte, so the masked byte may be read only
        // when rest is not zero.
        if (rest) {
            std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
            if ((host.bytes[whole] & mask) != (n.base.bytes[whole] & mask)) continue;
        }
        return true;
    }
    return false;
}

std::string AllowList::text() const {
    std::string text;
    // Joins the entries as they were written, so parse can read the result again.
    for (const Network& n : networks_) text += (text.empty() ? "" : ",") + n.text;
    return text;
}

}  // namespace net
