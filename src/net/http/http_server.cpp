/*
 * Serves HTTP requests and event streams through libmicrohttpd from the platform's wait. A turn is
 * run_daemon(): it closes overdue connections, queues keep-alives, lets MHD_run() make the
 * callbacks and has arm() set the next deadline. serve() is entered several times for one request:
 * begin() picks the route or stream, the body is collected, then a handler answers or
 * open_stream() starts a stream. publish() fills the queues of open streams, and read_stream()
 * hands them to the library. All of it shares `state` without a lock, so calls must come from one
 * thread.
 */
#include "net/http/http_server.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>

#include "net/net_service.h"
#include "platform/platform.h"

namespace http {
namespace {

constexpr std::size_t kConnectionMemory = 16 * 1024;  // per connection: read buffer and headers
constexpr int kSocketBuffer = 64 * 1024;              // what the kernel holds for one stream connection
constexpr std::int64_t kRequestTimeoutMs = kRequestTimeoutS * 1000;
constexpr std::int64_t kKeepAliveMs = kStreamKeepAliveS * 1000;

struct Route {
    std::string method, path;
    Handler handler;
    std::size_t max_body = 0;
};

struct Stream {
    std::string path;
    StreamOpened opened;
    StreamGuard guard;
};

// One TCP connection, from accept to close.
struct Connection {
    // Belongs to the library: the code here shuts it down but leaves closing it to the library, as
    // a number closed early could be reused.
    int fd = -1;
    std::string host;  // the client's address
    std::int64_t deadline_ms = -1;  // a whole request is due by then
};

// One open stream connection: what it has not taken yet.
struct StreamConnection {
    std::string path;
    MHD_Connection* connection = nullptr;
    // Borrowed from state.connections; null once the socket has closed, which may come before the
    // stream's response is released.
    Connection* socket = nullptr;
    std::string queue;
    std::size_t taken = 0;  // of queue, already handed to the library
    // True from MHD_suspend_connection() to the MHD_resume_connection() that answers it, so a
    // resting connection is resumed once.
    bool suspended = false;
    bool dropped = false;
};

// One request, from its headers to its answer.
struct Exchange {
    Request request;
    const Route* route = nullptr;
    const Stream* stream = nullptr;
    bool too_large = false;
};

struct State {
    std::list<Route> routes;
    std::list<Stream> streams;
    std::list<Connection*> connections;
    std::list<std::unique_ptr<StreamConnection>> stream_connections;
    MHD_Daemon* daemon = nullptr;
    int slot = -1;
    std::uint16_t port = 0;
    std::string address;
    Stats stats;
    // -1 while no stream is open: the first stream sets it, and arm() clears it after the last has
    // gone.
    std::int64_t keep_alive_at = -1;
    bool running_daemon = false;  // inside MHD_run: it is not entered again
    bool run_again = false;       // a handler woke a stream: the library runs once more after the wait
};
State state;

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string peer_text(const std::string& address, std::uint16_t port) {
    bool v6 = address.find(':') != std::string::npos;
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// Copies as many bytes as the family calls for, since the library's pointer may lead to a
// structure smaller than sockaddr_storage. A null address or another family gives false.
bool address_of(const sockaddr* address, net::HostAddress& host, std::uint16_t& port) {
    if (!address) return false;
    sockaddr_storage copy{};
    if (address->sa_family == AF_INET) {
        std::memcpy(&copy, address, sizeof(sockaddr_in));
        port = ntohs(reinterpret_cast<const sockaddr_in&>(copy).sin_port);
    } else if (address->sa_family == AF_INET6) {
        std::memcpy(&copy, address, sizeof(sockaddr_in6));
        port = ntohs(reinterpret_cast<const sockaddr_in6&>(copy).sin6_port);
    } else {
        return false;
    }
    return net::host_of(copy, host);
}

void note(const std::string& line) { net::log_event(line); }

// Runs the library soon: after the wait, not from inside a handler.
void run_soon() {
    if (state.running_daemon) state.run_again = true;  // arm() would put the deadline back
    if (state.slot >= 0) platform::set_wait_deadline(state.slot, platform::now_ms());
}

// ---- Answers ----------------------------------------------------------------

MHD_Result queue(MHD_Connection* connection, const Response& response) {
    MHD_Response* r = MHD_create_response_from_buffer(response.body.size(), const_cast<char*>(response.body.data()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, "Content-Type", response.content_type.c_str());
    for (const auto& [name, value] : kSecurityHeaders) MHD_add_response_header(r, name, value);
    for (const auto& [name, value] : response.headers) MHD_add_response_header(r, name.c_str(), value.c_str());
    MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(response.status), r);
    MHD_destroy_response(r);
    ++state.stats.requests;
    return result;
}

Connection* connection_of(MHD_Connection* connection) {
    // The pointer that connection_notice() stored in its context comes back here as the socket
    // context.
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Connection*>(info->socket_context) : nullptr;
}

// The request is answered: sending it is bounded by the library's idle timeout.
MHD_Result answer(MHD_Connection* connection, const Response& response) {
    if (Connection* c = connection_of(connection)) c->deadline_ms = -1;
    return queue(connection, response);
}

// ---- Streams ----------------------------------------------------------------

void drop_stream(StreamConnection& s, const char* why) {
    if (s.dropped) return;
    s.dropped = true;
    // stop() passes null: a stream the server itself ends is neither counted nor logged as a
    // dropped client.
    if (why) {
        ++state.stats.dropped;
        std::string who = "?";
        const MHD_ConnectionInfo* info = MHD_get_connection_info(s.connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        net::HostAddress host;
        std::uint16_t port = 0;
        if (info && address_of(info->client_addr, host, port)) who = peer_text(host.text(), port);
        note(std::string("HTTP CLIENT ") + who + " DROPPED, " + why);
    }
    // The library notices at its next turn: a suspended reader gives up, a
    // blocked write fails.
    if (s.socket && s.socket->fd >= 0) ::shutdown(s.socket->fd, SHUT_RDWR);
    // Once resumed, the reader is called again and ends the stream because dropped is set; a
    // connection left suspended would not be served at all.
    if (s.suspended) {
        s.suspended = false;
        MHD_resume_connection(s.connection);
    }
    run_soon();
}

// Called by the library when it wants more to send. It returns the number of bytes copied, or 0
// after suspending the connection. A dropped stream ends with an error, and what its queue still
// holds is not sent.
ssize_t read_stream(void* cls, std::uint64_t, char* buffer, std::size_t max) {
    auto& s = *static_cast<StreamConnection*>(cls);
    if (s.dropped) return MHD_CONTENT_READER_END_WITH_ERROR;
    std::size_t left = s.queue.size() - s.taken;
    if (left == 0) {
        // Nothing to send: the connection rests until publish() wakes it.
        s.queue.clear();
        s.taken = 0;
        s.suspended = true;
        // Must come before the return of 0: with the connection still active the library would
        // keep asking for data and spin.
        MHD_suspend_connection(s.connection);
        return 0;
    }
    std::size_t n = std::min(left, max);
    std::memcpy(buffer, s.queue.data() + s.taken, n);
    s.taken += n;
    // Cutting the front off moves the rest, so it waits until more than half is taken. With 10000
    // bytes queued and 4096 taken at a time, the first call leaves the queue as it is; the second
    // has 8192 taken, cuts them off and keeps 1808.
    if (s.taken > s.queue.size() / 2) {
        s.queue.erase(0, s.taken);
        s.taken = 0;
    }
    return static_cast<ssize_t>(n);
}

// Runs when the library frees the response, at the end of the stream or at once if it could not be
// queued. In the second case the list does not hold the stream yet, and nothing is removed.
void stream_closed(void* cls) {
    auto* s = static_cast<StreamConnection*>(cls);
    state.stream_connections.remove_if([s](const auto& p) { return p.get() == s; });
}

void queue_to(StreamConnection& s, std::string_view events) {
    if (s.dropped || events.empty()) return;
    // Counts the unread bytes and the new ones, not those already taken. A reader over the bound
    // loses its connection rather than single events, so it does not go on with a gap.
    if (s.queue.size() - s.taken + events.size() > kMaxStreamUnread) {
        drop_stream(s, "OVER 1 MB UNREAD");
        return;
    }
    s.queue.append(events);
    if (s.suspended) {
        s.suspended = false;
        MHD_resume_connection(s.connection);
    }
    run_soon();
}

MHD_Result open_stream(MHD_Connection* connection, const Exchange& exchange) {
    auto s = std::make_unique<StreamConnection>();
    s->path = exchange.stream->path;
    s->connection = connection;
    s->socket = connection_of(connection);
    // The opened handler's text goes out first. The stream joins the list only further down, so
    // events published from within that handler do not reach it.
    s->queue = exchange.stream->opened ? exchange.stream->opened(exchange.request) : std::string();
    // With the size unknown, the body lasts until read_stream() reports an end. The response holds
    // a bare pointer to the stream, which stays put when the unique_ptr moves into the list.
    MHD_Response* r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, read_stream, s.get(), stream_closed);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, "Content-Type", "text/event-stream; charset=utf-8");
    MHD_add_response_header(r, "Cache-Control", "no-store");
    for (const auto& [name, value] : kSecurityHeaders) MHD_add_response_header(r, name, value);
    if (s->socket) {
        s->socket->deadline_ms = -1;
        // What it leaves unread stays in its queue, where it is counted.
        int buffer = kSocketBuffer;
        setsockopt(s->socket->fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    }
    // A stream is quiet between events: the keep-alive comments find a lost page.
    MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, 0u);
    MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    // If queueing failed, s is still owned here and is freed on return, after the response has
    // been let go.
    if (result == MHD_YES) {
        ++state.stats.requests;
        state.stream_connections.push_back(std::move(s));
        if (state.keep_alive_at < 0) state.keep_alive_at = platform::now_ms() + kKeepAliveMs;
    }
    return result;
}

// ---- The library's callbacks ------------------------------------------------

MHD_Result accept_policy(void*, const sockaddr* address, socklen_t length) {
    net::HostAddress host;
    std::uint16_t port = 0;
    // The length is checked before the family is read. A peer whose address cannot be told is
    // refused like one that is not on the list.
    bool known = length >= sizeof(sa_family_t) && address_of(address, host, port);
    std::string refusal;
    if (!known || !net::allow_list().allows(host))
        refusal = "NOT ALLOWED";
    else if (state.stats.open >= kMaxConnections)
        refusal = std::to_string(kMaxConnections) + " CONNECTIONS OPEN";
    else if (std::count_if(state.connections.begin(), state.connections.end(),
                           [&](const Connection* c) { return c->host == host.text(); }) >= net::max_per_address())
        refusal = std::to_string(net::max_per_address()) + " CONNECTIONS FROM THIS ADDRESS";
    if (refusal.empty()) return MHD_YES;
    ++state.stats.refused;
    net::log_refusal("HTTP", known ? peer_text(host.text(), port) : std::string("?"), refusal);
    return MHD_NO;
}

void connection_notice(void*, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code) {
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        auto* c = new Connection();
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        c->fd = info ? info->connect_fd : -1;
        const MHD_ConnectionInfo* from = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        net::HostAddress host;
        std::uint16_t port = 0;
        if (from && address_of(from->client_addr, host, port)) c->host = host.text();
        // The time runs from accept, so a client that connects and sends nothing is closed too.
        c->deadline_ms = platform::now_ms() + kRequestTimeoutMs;
        *context = c;
        state.connections.push_back(c);
        ++state.stats.connections;
        ++state.stats.open;
        return;
    }
    auto* c = static_cast<Connection*>(*context);
    if (!c) return;
    // A stream can outlast its socket for a moment; with the pointer cleared, drop_stream() does
    // not touch a deleted Connection.
    for (auto& s : state.stream_connections)
        if (s->socket == c) s->socket = nullptr;
    state.connections.remove(c);
    delete c;
    *context = nullptr;
    --state.stats.open;
}

void request_done(void*, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
    // Refused requests end here too: begin() puts the Exchange in *context before it answers, so
    // this is the place that frees it.
    delete static_cast<Exchange*>(*context);
    *context = nullptr;
    // Kept alive: the next request is due within the same time.
    if (Connection* c = connection_of(connection)) c->deadline_ms = platform::now_ms() + kRequestTimeoutMs;
}

// A query argument without '=' comes with a null value and is kept as an empty string. MHD_YES
// asks for the next field.
MHD_Result collect_field(void* cls, MHD_ValueKind, const char* key, const char* value) {
    static_cast<Fields*>(cls)->emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

// Gives nullopt without the header, as with a chunked body, which serve() measures as it arrives.
// Anything but digits, or a number that would overflow, becomes UINT64_MAX and so fails the size
// check in begin().
std::optional<std::uint64_t> content_length(const Request& request) {
    auto value = request.header("Content-Length");
    if (!value) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : *value) {
        // At the bound n is 1844674407370955160, and ten times that plus 9 still fits in 64 bits;
        // with n one higher it might not.
        if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) return UINT64_MAX;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// Builds the value of the Allow header: a GET and then a POST route on one path give "GET, HEAD,
// POST". HEAD goes with GET because begin() serves it from the GET route. An empty result means
// that nothing has this path, and begin() answers 404 instead of 405.
std::string allowed_methods(const std::string& path) {
    std::string allow;
    for (const Route& r : state.routes)
        if (r.path == path) allow += (allow.empty() ? "" : ", ") + r.method + (r.method == "GET" ? ", HEAD" : "");
    for (const Stream& s : state.streams)
        if (s.path == path) allow += allow.empty() ? "GET" : ", GET";
    return allow;
}

// The headers are in: find the route, refuse what cannot be served.
MHD_Result begin(MHD_Connection* connection, const char* url, const char* method, void** context) {
    auto exchange = std::make_unique<Exchange>();
    Request& request = exchange->request;
    request.method = method;
    request.path = url;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_field, &request.headers);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect_field, &request.query);
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    net::HostAddress host;
    if (info && address_of(info->client_addr, host, request.peer_port)) request.peer = host.text();
    const MHD_ConnectionInfo* size = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    // Handed over before the first answer: request_done() frees it from *context, and a context
    // that is set tells serve() that the headers are done.
    Exchange* raw = exchange.release();
    *context = raw;

    if (size && size->header_size > kMaxHeaderBytes) return answer(connection, text(431, "request headers too large\n"));
    // HEAD runs the GET handler, and the library leaves the body out of the answer. Streams are
    // matched on GET alone.
    std::string_view as = request.method == "HEAD" ? "GET" : std::string_view(request.method);
    for (const Route& r : state.routes)
        if (r.path == request.path && r.method == as) raw->route = &r;
    if (request.method == "GET")
        for (const Stream& s : state.streams)
            if (s.path == request.path) raw->stream = &s;
    if (!raw->route && !raw->stream) {
        std::string allow = allowed_methods(request.path);
        if (allow.empty()) return answer(connection, text(404, "not found\n"));
        Response refusal = text(405, "method not allowed\n");
        refusal.headers.emplace_back("Allow", allow);
        return answer(connection, refusal);
    }
    std::size_t max_body = raw->route ? raw->route->max_body : 0;
    if (auto length = content_length(request); length && *length > max_body)
        return answer(connection, text(413, "request body too large\n"));
    return MHD_YES;
}

MHD_Result serve(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                 const char* upload, std::size_t* upload_size, void** context) {
    if (!*context) return begin(connection, url, method, context);
    auto& exchange = *static_cast<Exchange*>(*context);
    // The body comes in pieces, and a call with size 0 ends it. Setting *upload_size to 0 tells
    // the library that the piece was consumed. With a max_body of 100 and 80 bytes held, a piece
    // of 30 would make 110, so the request is marked too large and the piece is not kept.
    if (*upload_size > 0) {
        std::size_t max_body = exchange.route ? exchange.route->max_body : 0;
        if (exchange.request.body.size() + *upload_size > max_body)
            exchange.too_large = true;  // read on and dropped: the answer is 413
        else
            exchange.request.body.append(upload, *upload_size);
        *upload_size = 0;
        return MHD_YES;
    }
    if (exchange.too_large) return answer(connection, text(413, "request body too large\n"));
    // A stream goes before a route on the same path. Its guard is asked first, and a Response from
    // it goes out as an ordinary answer without opening the stream.
    if (exchange.stream) {
        if (exchange.stream->guard)
            if (std::optional<Response> refusal = exchange.stream->guard(exchange.request))
                return answer(connection, *refusal);
        return open_stream(connection, exchange);
    }
    return answer(connection, exchange.route->handler(exchange.request));
}

// ---- The wait ---------------------------------------------------------------

void arm() {
    // Finds the earliest time at which something is due, -1 for none. At 1000, with a library
    // timeout of 5000 and a connection due at 4000, the deadline becomes 4000.
    if (state.slot < 0) return;
    std::int64_t now = platform::now_ms();
    std::int64_t due = -1;
    auto earliest = [&due](std::int64_t t) {
        if (t >= 0 && (due < 0 || t < due)) due = t;
    };
    if (std::exchange(state.run_again, false)) earliest(now);
    MHD_UNSIGNED_LONG_LONG timeout = 0;
    // The cap of a day keeps the sum within std::int64_t; waking too early costs one idle turn.
    if (MHD_get_timeout(state.daemon, &timeout) == MHD_YES)
        earliest(now + static_cast<std::int64_t>(std::min<MHD_UNSIGNED_LONG_LONG>(timeout, 24 * 3600 * 1000ULL)));
    for (const Connection* c : state.connections) earliest(c->deadline_ms);
    if (state.stream_connections.empty()) state.keep_alive_at = -1;
    earliest(state.keep_alive_at);
    platform::set_wait_deadline(state.slot, due);
}

void run_daemon() {
    if (!state.daemon || state.running_daemon) return;
    std::int64_t now = platform::now_ms();
    for (Connection* c : state.connections)
        if (c->deadline_ms >= 0 && c->deadline_ms <= now) {
            // Too slow to say what it wants (a trickle of header bytes, a
            // body that never ends): closed, the library notices at once.
            c->deadline_ms = -1;
            ++state.stats.timed_out;
            ::shutdown(c->fd, SHUT_RDWR);
        }
    // Queued before MHD_run(), so the comments can go out in this same turn. queue_to() may drop a
    // stream but leaves it in the list, which keeps the loop valid.
    if (state.keep_alive_at >= 0 && state.keep_alive_at <= now) {
        state.keep_alive_at = now + kKeepAliveMs;
        for (auto& s : state.stream_connections) queue_to(*s, ": keep-alive\n\n");
    }
    state.running_daemon = true;
    MHD_run(state.daemon);
    state.running_daemon = false;
    arm();
}

}  // namespace

// ---- Requests and responses -------------------------------------------------

std::optional<std::string_view> Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) return std::string_view(value);
    return std::nullopt;
}

std::optional<std::string_view> Request::query_value(std::string_view name) const {
    // Unlike header names, these are compared exactly, and the first match wins. An argument
    // without a value yields an empty view, a missing one nullopt.
    for (const auto& [key, value] : query)
        if (key == name) return std::string_view(value);
    return std::nullopt;
}

Response text(int status, std::string body) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

void add_route(std::string method, std::string path, Handler handler, std::size_t max_body) {
    state.routes.push_back({std::move(method), std::move(path), std::move(handler), max_body});
}

void add_stream(std::string path, StreamOpened opened, StreamGuard guard) {
    state.streams.push_back({std::move(path), std::move(opened), std::move(guard)});
}

void publish(std::string_view path, std::string_view events) {
    for (auto& s : state.stream_connections)
        if (s->path == path) queue_to(*s, events);
}

std::vector<std::string> stream_peers(std::string_view path) {
    std::vector<std::string> peers;
    for (const auto& s : state.stream_connections) {
        // A dropped stream stays listed until the library releases it, so it is left out here and
        // in the count below.
        if (s->path != path || s->dropped) continue;
        const MHD_ConnectionInfo* info = MHD_get_connection_info(s->connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        net::HostAddress host;
        std::uint16_t port = 0;
        peers.push_back(info && address_of(info->client_addr, host, port) ? peer_text(host.text(), port) : "?");
    }
    return peers;
}

int stream_connections(std::string_view path) {
    int n = 0;
    for (const auto& s : state.stream_connections) n += s->path == path && !s->dropped ? 1 : 0;
    return n;
}

// Formats one server-sent event: every '\n' in the data begins a new "data: " field, and a blank
// line ends the event. "a\r\nb" gives "data: a" and "data: b"; empty data still gives one "data: "
// line.
std::string event(std::string_view name, std::string_view data) {
    std::string out;
    if (!name.empty()) {
        out += "event: ";
        // A line break in the name would end the field early and start another, so both characters
        // are left out.
        for (char c : name)
            if (c != '\r' && c != '\n') out += c;
        out += '\n';
    }
    for (std::size_t start = 0;;) {
        std::size_t end = data.find('\n', start);
        std::string_view line = data.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out += "data: ";
        out += line;
        out += '\n';
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    out += '\n';
    return out;
}

void clear_routes() {
    // Open streams keep a copy of their path and go on. An Exchange points into these lists, so
    // its request must be finished before they are cleared.
    state.routes.clear();
    state.streams.clear();
}

// ---- The service ------------------------------------------------------------

bool start(const net::ListenAddress& address, std::string& error) {
    if (state.daemon) {
        error = "already serving HTTP";
        return false;
    }
    int fd = -1;
    std::uint16_t port = 0;
    if (!net::open_listener(address, fd, port, error)) return false;
    // No threads of its own: epoll, run from the wait; streams rest suspended.
    unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, 0, accept_policy, nullptr, serve, nullptr,                                //
        MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(fd),                           //
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(kMaxConnections + 1),         // the policy refuses first
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(kRequestTimeoutS),          //
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(kConnectionMemory),  //
        MHD_OPTION_NOTIFY_CONNECTION, connection_notice, nullptr,                        //
        MHD_OPTION_NOTIFY_COMPLETED, request_done, nullptr,                              //
        MHD_OPTION_END);
    if (!daemon) {
        // Not closed here: the library may have closed it already.
        error = "the HTTP library would not start";
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD);
    platform::WaitSource source;
    source.fd = info ? info->epoll_fd : -1;
    source.on_ready = [](short) { run_daemon(); };
    // It never touches the line or the screen: pages and monitoring keep
    // their answers while a bulk send pauses.
    source.serve_in_pauses = true;
    // Without a descriptor or a free slot nothing would run the daemon, so it is stopped again
    // before state has been touched.
    int slot = source.fd >= 0 ? platform::add_wait_source(std::move(source)) : -1;
    if (slot < 0) {
        MHD_stop_daemon(daemon);  // closes the listening socket too
        error = "no room for another wait source";
        return false;
    }
    // Set once nothing can fail any more, so a failed start leaves running() false and the port
    // and address as they were.
    state.daemon = daemon;
    state.slot = slot;
    state.port = port;
    net::ListenAddress where = address;
    where.port = port;
    state.address = where.text();
    state.stats = {};
    return true;  // nothing is due before the first connection

}

void stop() {
    if (!state.daemon) return;
    // The library wants every suspended connection resumed before it stops.
    for (auto& s : state.stream_connections) drop_stream(*s, nullptr);
    // Taken out before the daemon stops, as the epoll descriptor it waits on closes with the
    // daemon.
    platform::set_wait_source(state.slot, {});
    MHD_Daemon* daemon = state.daemon;
    // Cleared before the library stops: its last callbacks find no daemon and no slot, so
    // run_daemon() and run_soon() do nothing.
    state.daemon = nullptr;
    state.slot = -1;
    MHD_stop_daemon(daemon);  // closes the listening socket too
    // The closing notices made during the stop delete the Connection objects; clearing this list
    // of bare pointers frees none.
    state.connections.clear();
    state.stream_connections.clear();
    state.keep_alive_at = -1;
}

bool running() { return state.daemon != nullptr; }

// Keeps the last run's value after stop(), as do address_text() and stats(), until the next
// successful start().
std::uint16_t port() { return state.port; }

std::string address_text() { return state.address; }

Stats stats() { return state.stats; }

}  // namespace http
