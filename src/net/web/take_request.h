// A take asked for through the JSON API (POST /api/take): who may ask,
// what the body must be, and the answer. The take itself is a network
// take like any protocol's: the same checks, queue and locks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>


namespace web {

constexpr std::size_t kMaxBodyBytes = 4096;

// What the request brought, headers as given ("" when absent).
struct TakeRequest {
    std::string address;           // the client's: it meets the other clients' locks
    bool address_allowed = true;   // by --allow
    std::string_view host;         // Host
    std::string_view origin;       // Origin
    std::string_view fetch_site;   // Sec-Fetch-Site
    std::string_view content_type;
    std::string_view body;
    bool oversized = false;        // the body was longer than kMaxBodyBytes
};

struct ApiAnswer {
    int status = 200;
    std::string body;  // JSON
};

// {"output": N, "input": M}, both integers from 1 to 256, nothing else:
// false, with the reason, for anything else (any JSON error, a repeated
// or unknown member, a number that is not a whole one, a number out of range).
bool parse_take(std::string_view body, int& output, int& input, std::string& reason);

// A page of another site: its Origin is not this server, or the browser
// says so in Sec-Fetch-Site. Requests from scripts that send neither pass.
bool cross_site(std::string_view host, std::string_view origin, std::string_view fetch_site);

// Whether Host names this server as it may be named: an address, localhost,
// this host's own name, or one of the names given (--http-name). A page of
// another site whose name was made to point here (DNS rebinding) is the same
// origin to the browser, so only the name it asked for tells it apart.
// A request without Host (no browser sends one) passes.
bool known_host(std::string_view host, const std::vector<std::string>& names);

// "application/json", with or without parameters, in any letter case.
bool is_json_type(std::string_view content_type);

// Where the take goes when it is granted: the page's server as one of the
// network service's.
struct TakeTarget {
    int server = 0;  // from net::attach_server
    bool takes_enabled = false;
};

// 202 queued, 400 malformed or out of range, 403 takes off, address not
// allowed or cross-site, 409 inhibited or locked, 413 body too large, 415
// not JSON, 503 link down or the queue full. A granted take is queued.
struct TakeAnswer : ApiAnswer {
    int output = -1;  // of a queued take, from 0
};
TakeAnswer answer_take(const TakeRequest& request, const TakeTarget& target);

}  // namespace web
