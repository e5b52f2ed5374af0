// The HTTP service: monitoring (metrics, health), the routing page and its
// JSON API ride on it. libmicrohttpd parses HTTP; this layer drives it from
// the platform's one wait and gives the program routes and event streams.
//
// How a page or an endpoint plugs in
//
//   * start(address) listens there (--http=ADDRESS[:PORT], port 8080 unless
//     given). libmicrohttpd runs without threads of its own: its epoll set is
//     one wait source, its timeout that source's deadline, and it does its
//     work (reading, parsing, calling the handlers, writing) when the wait
//     says so. Handlers therefore run on the program's one thread, from the
//     wait, like every other service: they read the program's tables
//     directly and must not block.
//   * Who gets in: the network service's allow-list (--allow), checked as a
//     connection is accepted, at most kMaxConnections connections, and at
//     most the network service's max_per_address() from one address; the
//     others are closed at once and counted as refused.
//   * Bounds: request headers over kMaxHeaderBytes get 431; a connection
//     that has not delivered a whole request kRequestTimeoutS seconds after
//     it connected (or after its last answer) is closed, and so is one
//     idle for as long; a body over its route's max_body gets 413.
//   * Routes: add_route(method, path, handler, max_body). The path matches
//     exactly (no prefixes, no patterns; the query is not part of it). A
//     GET route answers HEAD too. A path no route has gets 404; a path with
//     routes for other methods gets 405 with an Allow header. The handler
//     gets the whole request (headers, query arguments, body read in full)
//     and returns the whole response.
//   * Every response, the library's own error pages aside, carries
//     kSecurityHeaders: the page's resources come only from here, content
//     types are not sniffed, the page is not framed by another site. No
//     cross-origin header is ever sent, so another site's script cannot
//     read an answer, and a cross-site form cannot post JSON.
//   * Event streams (Server-Sent Events): add_stream(path, opened). A GET of
//     the path keeps its connection open as text/event-stream; opened(request)
//     gives the events it starts with (the state so far). publish(path,
//     events) queues events to every open connection of that stream. A
//     connection that leaves more than kMaxStreamUnread bytes unread is
//     dropped (counted, and logged), so a page that stops reading never
//     holds the others back. Idle streams get a comment every
//     kStreamKeepAliveS seconds, so a vanished page is found and closed.
//     event() writes one event in the stream's format.
//
// Routes and streams may be added before or after start(); they stay until
// clear_routes().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/addresses.h"

namespace http {

constexpr std::uint16_t kDefaultPort = 8080;
constexpr int kMaxConnections = 32;
constexpr std::size_t kMaxHeaderBytes = 8 * 1024;  // the request line and its headers
constexpr int kRequestTimeoutS = 10;
constexpr std::size_t kMaxStreamUnread = 1024 * 1024;  // queued for one stream connection
constexpr int kStreamKeepAliveS = 15;

// Sent with every response the handlers make.
constexpr std::pair<const char*, const char*> kSecurityHeaders[] = {
    {"Content-Security-Policy", "default-src 'self'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
};

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;  // "GET", "POST", ...
    std::string path;    // "/api/routes": decoded, without the query
    Fields query;        // the query's arguments, decoded, in order
    Fields headers;      // in order, names as the client wrote them
    std::string body;    // read in full, at most the route's max_body
    std::string peer;    // the client's address: "192.0.2.7", "2001:db8::7"
    std::uint16_t peer_port = 0;

    // The first header of that name, whatever its letter case.
    std::optional<std::string_view> header(std::string_view name) const;
    // The first query argument of that name (exact case).
    std::optional<std::string_view> query_value(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    Fields headers;  // besides Content-Type and kSecurityHeaders
};

// A plain-text response: "404 not found\n" and the like.
Response text(int status, std::string body);

using Handler = std::function<Response(const Request&)>;
// GET routes take no body (max_body 0): a body there gets 413.
void add_route(std::string method, std::string path, Handler handler, std::size_t max_body = 0);

// What a stream connection starts with: zero or more whole events.
using StreamOpened = std::function<std::string(const Request&)>;
// A guard may refuse a connection before it becomes a stream: its answer
// goes out instead (nullopt lets it in).
using StreamGuard = std::function<std::optional<Response>(const Request&)>;
void add_stream(std::string path, StreamOpened opened, StreamGuard guard = nullptr);
// Queues whole events (event() texts, or comment lines ": ...\n\n") to every
// open connection of the stream at path.
void publish(std::string_view path, std::string_view events);
// The stream's open connections.
int stream_connections(std::string_view path);
// Who holds them: "192.0.2.7:53100", in order of arrival.
std::vector<std::string> stream_peers(std::string_view path);
// One event: "event: NAME\n" (left out when name is empty), one "data: "
// line per line of data, and the blank line that ends it. Line breaks in the
// name are left out.
std::string event(std::string_view name, std::string_view data);

// Forgets every route and stream (tests; the program adds them once).
void clear_routes();

// ---- The service ----------------------------------------------------------
// Listens at address; false, with the reason, when it cannot.
bool start(const net::ListenAddress& address, std::string& error);
// Closes every connection and the listening socket.
void stop();
bool running();
// The port it listens on (the one chosen when asked for port 0).
std::uint16_t port();
// "0.0.0.0:8080": where it listens.
std::string address_text();

struct Stats {
    std::uint64_t connections = 0;  // let in
    std::uint64_t refused = 0;      // not allowed, kMaxConnections open, or too many from one address
    std::uint64_t dropped = 0;      // a stream connection over kMaxStreamUnread unread
    std::uint64_t timed_out = 0;    // no whole request within kRequestTimeoutS
    std::uint64_t requests = 0;     // answered by a route or a stream (404s and 405s too)
    int open = 0;                   // connections now
};
Stats stats();

}  // namespace http
