/*
 * Checks how the network settings are read: the address to listen on, and the list of networks
 * that may connect. Both parsers return false with a reason in the error string when the text is
 * bad. Host addresses are parsed separately and then matched against the list.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/addresses.h"

using net::AllowList;
using net::HostAddress;
using net::ListenAddress;

TEST(ListenAddresses, HostAndPortWithTheDefault) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    };
    // A bare IPv6 address is all host, so a port needs the brackets. Ports run from 1 to 65535,
    // and a colon with no number after it is an error, not a request for the default.
    const Case cases[] = {
        {"0.0.0.0", true, "0.0.0.0", 9990},
        {"127.0.0.1:9991", true, "127.0.0.1", 9991},
        {"::", true, "::", 9990},
        {"::1", true, "::1", 9990},
        {"[::]:9990", true, "::", 9990},
        {"[2001:db8::1]:10000", true, "2001:db8::1", 10000},
        {"frame-gw", true, "frame-gw", 9990},
        {"", false, "", 0},
        {":9990", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:99x", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]9990", false, "", 0},
        {"bad host", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ListenAddress a;
        std::string error;
        EXPECT_EQ(net::parse_listen_address(c.text, 9990, a, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
    }
    ListenAddress v6{"::", 9990};
    // The brackets come back in the text, otherwise the port would read as part of the address.
    EXPECT_EQ(v6.text(), "[::]:9990");
}

TEST(AllowLists, NetworksOfBothFamilies) {
    AllowList allow;
    std::string error;
    ASSERT_TRUE(allow.parse("192.168.10.0/24,10.0.0.5,2001:db8::/32", error)) << error;
    struct Case {
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"192.168.10.1", true},  {"192.168.10.255", true}, {"192.168.11.1", false},  {"10.0.0.5", true},
        {"10.0.0.6", false},     {"::ffff:10.0.0.5", true}, {"2001:db8:1::7", true}, {"2001:db9::1", false},
        {"::1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        HostAddress h;
        ASSERT_TRUE(net::parse_host(c.host, h));
        EXPECT_EQ(allow.allows(h), c.allowed);
    }
    HostAddress anyone;
    ASSERT_TRUE(net::parse_host("203.0.113.9", anyone));
    EXPECT_TRUE(AllowList{}.allows(anyone)) << "no list: everyone";
    // A zero-length prefix covers its own family only.
    AllowList everyone_v4;
    ASSERT_TRUE(everyone_v4.parse("0.0.0.0/0", error));
    EXPECT_TRUE(everyone_v4.allows(anyone));
    HostAddress v6;
    ASSERT_TRUE(net::parse_host("2001:db8::1", v6));
    EXPECT_FALSE(everyone_v4.allows(v6));
}

TEST(AllowLists, BadEntriesAreRefusedWithTheirReason) {
    // Prefixes end at 32 for IPv4 and 128 for IPv6, and host names are not accepted.
    for (const char* text : {"", "192.168.1.0/33", "::/129", "10.0.0.1/", "10.0.0.1/x", "host.example", "10.0.0.1,,10.0.0.2",
                             "10.0.0.256"}) {
        SCOPED_TRACE(text);
        AllowList allow;
        std::string error;
        EXPECT_FALSE(allow.parse(text, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(HostAddresses, MappedIpv4IsShownAsIpv4) {
    HostAddress h;
    ASSERT_TRUE(net::parse_host("::ffff:192.0.2.7", h));
    EXPECT_TRUE(h.is_v4());
    EXPECT_EQ(h.text(), "192.0.2.7");
    ASSERT_TRUE(net::parse_host("2001:db8::7", h));
    EXPECT_EQ(h.text(), "2001:db8::7");
}
