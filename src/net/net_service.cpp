/*
 * Accepts network clients, passes what they send to their sessions, and queues the takes they ask
 * for until the line to the frame has room. One Registry holds all state: the wait calls its
 * listener, client and timer handlers, and Feed carries the model's announcements to the sessions.
 * A take passes check_take, joins its client's queue through submit_take, goes to the model in
 * turn from send_queued_takes, then stays pending until its output is reported or its deadline
 * passes. Closing a client only marks it; reap() frees it once no session call is running. Servers
 * with connections of their own share the take queues through attach_server.
 */
#include "net/net_service.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>

#include "model/model.h"
#include "platform/platform.h"

namespace net {

// Two kinds share this type. One started here has a listening fd, a wait slot, a session factory
// and server_id 0. One attached from elsewhere has a server_id above 0, names its clients through
// the clients callback, and leaves fd and slot at -1. Clients, take queues and pending takes hold
// plain pointers to it, so it has to outlive them.
class Service {
public:
    std::string name;
    std::string address_text;
    std::uint16_t port = 0;
    SessionFactory factory;
    ServiceStats stats;
    int fd = -1;
    int slot = -1;
    int accept_rest_ms = 0;  // 0: accepting; else the listener rests this long after each failure
    std::string accept_error;
    // A server of its own: its number, its clients, and a taker's number for each address it brought.
    int server_id = 0;
    ClientList clients;
    std::map<std::string, int> takers;
};

namespace {

constexpr int kAcceptsPerWake = 16;
constexpr int kSocketBuffer = 64 * 1024;
constexpr int kListenBacklog = 64;
constexpr int kLineLeadMs = 50;  // network takes handed to the line ahead of it, at most
// Failures in a row rest the listener 100, 200, 400, 800 and then 1600 ms each time, until an
// accept succeeds.
constexpr int kFirstAcceptRestMs = 100;  // a failing accept rests the listener, doubling
constexpr int kLongestAcceptRestMs = 1600;
constexpr int kSummaryMs = 1000;  // refusals are logged one line a second at most
// A take frame: control byte, two address bytes, a pair, check byte, terminator.
constexpr double kDefaultTakeRate = 19200.0 / 10 / 7;

// Client and session live on the heap, so references to them stay valid when the entries vector
// grows or shifts during a session's call.
struct Entry {
    std::unique_ptr<Client> client;
    std::unique_ptr<Session> session;
};

struct QueuedTake {
    std::uint8_t output, input;
};

// One client's takes, waiting for their turns.
struct TakeQueue {
    // A Client's id, or the number taker() gave an address of an attached server. Both come from
    // next_id, so they cannot collide; for a taker, find() returns null and no session is told.
    int client_id;
    Service* service;
    std::string address;  // holds the locks, also once the client has gone
    std::deque<QueuedTake> takes;
};

// A lock that changed hands during one request, for the log.
struct LockChange {
    std::string who;      // "VIDEOHUB CLIENT 192.0.2.7:53100"
    const char* verb;     // "LOCKED", "UNLOCKED", "FORCED FREE"
    std::uint8_t output;
    std::string holder;   // the address whose lock a force broke
};

// Refusals since the last line of the log: the first of a quiet second is
// logged as it happens, the rest once the second is over, as a count.
struct RefusalSummary {
    std::uint64_t count = 0;
    std::string reasons;  // of the first few, in the order they came
    std::string last;     // the last peer refused
    std::int64_t window_end = -1;  // -1: quiet
};

// Holds the service as well as the client's id, because an unconfirmed take is still counted when
// its client has gone. Whoever frees a service must first remove its pendings, as detach_server
// does.
struct Pending {
    int client_id;
    Service* service;
    std::uint8_t output;
    std::int64_t deadline_ms;
};

}  // namespace

// The layer's state, one for the program.
class Registry {
public:
    // Held by pointer, so the Service addresses kept in clients, queues, pendings and listener
    // callbacks survive growth of the vector.
    std::vector<std::unique_ptr<Service>> services;
    std::vector<Entry> entries;  // in order of arrival
    AllowList allow;
    int max_per_address = kDefaultMaxPerAddress;
    void (*log)(std::string_view) = nullptr;
    double take_rate = kDefaultTakeRate;
    double line_free_at = 0;  // now_ms() by which the takes handed to the line are sent
    std::vector<TakeQueue> queues;  // in turn order
    // An index into queues. It may equal queues.size() after the last queue has had its turn;
    // send_queued_takes wraps it to 0.
    std::size_t turn = 0;           // the queue whose take goes next
    // Must equal the sum of the queues' sizes: code that removes takes from a queue lowers this
    // too, or the room and the send loop go wrong.
    std::size_t queued = 0;         // takes in all queues
    // Takes sent and not yet reported, by output: one per client and output at most.
    std::array<std::vector<Pending>, kChannels> pending;
    // By output, the address that holds the lock; empty when free. Every connection from that
    // address shares the lock, and it stays when the connection leaves, until it is unlocked,
    // forced or the services stop.
    std::array<std::string, kChannels> locks;
    std::array<std::string, kChannels> lock_protocols;  // the service each lock was taken through
    std::vector<LockChange> lock_changes;  // logged by the request's announce_locks
    std::map<std::string, RefusalSummary> refusals;  // by the service's name in the log
    // One sequence for clients, takers and attached servers. It starts at 1, so 0 can mean "not an
    // attached server".
    int next_id = 1;
    int depth = 0;  // inside a session's call: closed clients are reaped afterwards
    int timer_slot = -1;
    std::int64_t retry_at = -1;  // a pass for left-over takes
    // The take being asked of the model now, and what its sender answered.
    struct Handover {
        bool active = false;
        std::uint8_t output = 0, input = 0;
        bool refused = false;
    } handover;

    void note(const std::string& line) {
        if (log) log(line);
    }
    // Also finds a client that is closed but not yet reaped, so callers check open() before using
    // its session.
    Entry* find(int id) {
        for (Entry& e : entries)
            if (e.client->id_ == id) return &e;
        return nullptr;
    }
    // The test for a number above 0 matters: services started here all carry server_id 0 and must
    // not match.
    Service* attached(int server) {
        for (auto& s : services)
            if (server > 0 && s->server_id == server) return s.get();
        return nullptr;
    }
    // The taker an address is, for a server of its own.
    int taker(Service& service, const std::string& address) {
        // The same address keeps its number from its first check on, so its takes all wait in one
        // queue and count against one share of the line, however many connections it has.
        auto [at, added] = service.takers.try_emplace(address, 0);
        if (added) at->second = next_id++;
        return at->second;
    }
    void queue_take(int id, Service& service, const std::string& address, std::uint8_t output, std::uint8_t input);

    // Replaces the client's whole wait source, so it is called again whenever wants_output_
    // changes. The callback carries the id, not a pointer: the client may have been freed by the
    // time it runs, and serve_client then finds nothing.
    void watch(Client& c) {
        platform::WaitSource source;
        source.fd = c.fd_;
        int id = c.id_;
        source.on_ready = [this, id](short revents) { serve_client(id, revents); };
        source.want_output = c.wants_output_;
        source.serve_in_pauses = true;
        platform::set_wait_source(c.slot_, std::move(source));
    }

    void listen(Service& service);
    void accept_clients(Service& service);
    void accept_failed(Service& service, int error);
    void admit(Service& service, int fd, const sockaddr_storage& address);
    void refuse(Service& service, const std::string& who, const std::string& reason);
    void refuse(const std::string& service, const std::string& who, const std::string& reason);
    void ensure_timer();
    void summarise_refusals(std::int64_t now);
    void serve_client(int id, short revents);
    void note_request(Client& c, const Session& session);
    void close_stalled(std::int64_t now);
    void reap();
    void arm_timer();
    void on_timer();
    void drop_takes(const char* why);
    void tell_dropped(std::vector<std::pair<int, std::uint8_t>>& owed);
    std::size_t waiting_with(int client_id, std::size_t more) const;
    TakeQueue* queue_of(int client_id);

    template <typename F>
    void each_session(F&& f) {
        // While depth is above zero reap() does nothing, so a session that closes its own client,
        // or another, does not pull entries out from under this loop. Calls may nest; the
        // outermost one reaps.
        ++depth;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].client->open()) f(*entries[i].session);
        --depth;
        reap();
    }
};

namespace {
Registry registry;

// ---- The feed --------------------------------------------------------------------

// What the model announces goes to every session.
class Feed final : public model::Subscriber {
public:
    void take_reported(const model::TakeReported& e) override { routes_changed({&e.output, 1}); }
    void map_applied(const model::MapApplied& e) override { routes_changed(e.changed); }
    void labels_changed(const model::LabelsChanged& e) override {
        registry.each_session([&](Session& s) { s.labels_changed(e.side, e.channels); });
    }
    // Dropping comes before connection_changed, so a session first hears which of its outputs will
    // not change and then that the link is down. Takes already sent stay pending and run out at
    // their own deadlines.
    void link_judged(const model::LinkJudged& e) override {
        // Nothing waits to go into a dead link: the clients hear the truth at once.
        if (!e.up) registry.drop_takes("THE LINK IS DOWN");
        registry.each_session([&](Session& s) { s.connection_changed(e.up); });
    }
    void locks_changed(const model::LocksChanged& e) override {
        registry.each_session([&](Session& s) { s.locks_changed(e.outputs); });
    }
    // The sender's answer to the take being handed over (it answers before
    // the request returns).
    void take_settled(const model::TakeSettled& e) override {
        // Only the answer to the take in hand counts: with no handover active, another origin or
        // another crosspoint, the announcement is ignored. An outcome other than refused leaves
        // the flag false, which send_queued_takes reads as sent.
        Registry::Handover& h = registry.handover;
        if (!h.active || e.origin.origin != model::Origin::network || e.output != h.output || e.input != h.input) return;
        if (e.outcome == model::TakeOutcome::refused) h.refused = true;
    }

private:
    // A report of an output settles the pending takes of all clients for it, whatever input it now
    // carries: the sessions are told of the output here, so a later "unconfirmed" would add
    // nothing. The timer is rearmed because the earliest deadline may just have gone. Outputs
    // index pending, so they must be below kChannels.
    static void routes_changed(std::span<const std::uint8_t> outputs) {
        if (outputs.empty()) return;
        for (std::uint8_t o : outputs) registry.pending[o].clear();
        registry.arm_timer();
        registry.each_session([&](Session& s) { s.routes_changed(outputs); });
    }
};

Feed feed;

// IPv6 addresses are bracketed so the port's colon stands apart: "2001:db8::7" and 53100 give
// "[2001:db8::7]:53100". service_views undoes this.
std::string peer_text(const std::string& address, std::uint16_t port) {
    bool v6 = address.find(':') != std::string::npos;
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

std::uint16_t port_of(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return 0;
}

// toupper is undefined for negative values, so each char goes through unsigned char first.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// ---- Clients ---------------------------------------------------------------------

std::string Client::peer() const { return peer_text(address_, port_); }

ServiceStats& Client::stats() { return service_->stats; }

// Sends at once what the socket takes and keeps the rest in queue_. The limit counts the bytes
// still unsent plus the new ones, before anything is appended, so the queue never holds more than
// kMaxUnread unsent bytes. A client over the limit is only marked closed here; reap() frees it
// later.
void Client::send(std::string_view bytes) {
    if (!open() || bytes.empty()) return;
    if (queue_.size() - sent_ + bytes.size() > kMaxUnread) {
        // It reads too slowly to keep up: it goes, the others are not held back.
        ++service_->stats.dropped;
        registry.note(upper(service_->name) + " CLIENT " + peer() + " DROPPED, OVER 1 MB UNREAD");
        close();
        return;
    }
    queue_.append(bytes);
    flush();
}

// Only marks the client. Its session may be further up the call stack, so the descriptor is closed
// and the objects are freed in reap().
void Client::close() { closing_ = true; }

// Writes until the queue is empty or the socket is full. It runs after each send() and again from
// serve_client when the socket can take more. MSG_NOSIGNAL turns a write to a closed peer into an
// error instead of a signal that would end the program.
void Client::flush() {
    while (open() && sent_ < queue_.size()) {
        ssize_t n = ::send(fd_, queue_.data() + sent_, queue_.size() - sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        close();  // reset by the peer, or a failed socket
        return;
    }
    // Sent bytes are cut from the front only once they pass half the queue: with 100 bytes queued
    // and 60 sent, 40 are moved. Erasing after each partial write would move a long queue again
    // and again.
    if (sent_ == queue_.size()) {
        queue_.clear();
        sent_ = 0;
    } else if (sent_ > queue_.size() / 2) {
        queue_.erase(0, sent_);
        sent_ = 0;
    }
    // Output readiness is asked for only while bytes wait. A socket with nothing to send is nearly
    // always writable and would wake the loop without end.
    bool wants = !queue_.empty();
    if (wants != wants_output_ && open()) {
        wants_output_ = wants;
        registry.watch(*this);
    }
}

// The listener in the wait, taking clients; or, after a failing accept,
// resting until its deadline, so a listener that stays readable (out of
// descriptors: the connection waits in the backlog) does not spin the loop.
void Registry::listen(Service& service) {
    platform::WaitSource listener;
    Service* raw = &service;
    listener.serve_in_pauses = true;
    if (service.accept_rest_ms > 0) {
        listener.deadline_ms = platform::now_ms() + service.accept_rest_ms;
        // Waking only puts the descriptor back in the wait. accept_rest_ms stays set, so
        // accept_clients can tell that a success ends a run of failures, and a further failure
        // doubles the rest.
        listener.on_ready = [this, raw](short) {
            platform::WaitSource awake;
            awake.fd = raw->fd;
            awake.on_ready = [this, raw](short) { accept_clients(*raw); };
            awake.serve_in_pauses = true;
            platform::set_wait_source(raw->slot, std::move(awake));
        };
    } else {
        listener.fd = service.fd;
        listener.on_ready = [this, raw](short) { accept_clients(*raw); };
    }
    platform::set_wait_source(service.slot, std::move(listener));
}

// Takes at most kAcceptsPerWake connections per wake, so a burst of arrivals cannot keep the loop
// from the clients already here. The reap at the end frees clients whose session closed them in
// started().
void Registry::accept_clients(Service& service) {
    for (int k = 0; k < kAcceptsPerWake; ++k) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        int fd = ::accept4(service.fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Neither an interrupted call nor a connection that went away while in the backlog is
            // a fault of the listener, so they do not rest it.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) accept_failed(service, errno);
            break;  // none waiting
        }
        if (service.accept_rest_ms > 0) {
            service.accept_rest_ms = 0;  // accepting again: the next failure rests it briefly
            note(upper(service.name) + " ACCEPTING AGAIN");
        }
        admit(service, fd, address);
    }
    reap();
}

void Registry::accept_failed(Service& service, int error) {
    ++service.stats.accept_failures;
    const bool first = service.accept_rest_ms == 0;
    service.accept_rest_ms = first ? kFirstAcceptRestMs : std::min(kLongestAcceptRestMs, 2 * service.accept_rest_ms);
    std::string reason = std::strerror(error);
    // Logged when a run of failures starts and when its cause changes; a cause that persists is
    // only counted in accept_failures.
    if (first || reason != service.accept_error)
        note(upper(service.name) + " CANNOT ACCEPT A CLIENT (" + reason + "), TRYING AGAIN LATER");
    service.accept_error = reason;
    listen(service);
}

void Registry::refuse(Service& service, const std::string& who, const std::string& reason) {
    ++service.stats.refused;
    refuse(upper(service.name), who, reason);
}

// Logs the first refusal and opens a window of kSummaryMs; those within the window are only
// counted, for summarise_refusals. With five refusals in a second, one is logged at once and the
// summary says 4 MORE. The caller does any counting in a service's stats, since this form knows
// just a name.
void Registry::refuse(const std::string& service, const std::string& who, const std::string& reason) {
    // log_refusal can lead here before any service has started, and without the timer the window
    // would never end.
    ensure_timer();
    RefusalSummary& s = refusals[service];
    if (s.window_end < 0) {
        note(service + " CLIENT " + who + " REFUSED, " + reason);
        s.window_end = platform::now_ms() + kSummaryMs;
        arm_timer();
        return;
    }
    ++s.count;
    // Each reason is listed once. The length is tested before adding, so the text stops growing
    // soon after 120 characters.
    if (s.reasons.find(reason) == std::string::npos && s.reasons.size() < 120)
        s.reasons += (s.reasons.empty() ? "" : "; ") + reason;
    s.last = who;
}

// Ends the windows that are due. One with refusals in it writes a line and opens the next, so a
// steady stream gives one line a second; one without goes quiet again. on_timer rearms the timer
// afterwards for the new windows.
void Registry::summarise_refusals(std::int64_t now) {
    for (auto& [service, s] : refusals) {
        if (s.window_end < 0 || s.window_end > now) continue;
        if (s.count == 0) {
            s.window_end = -1;  // a quiet second: the next refusal is logged as it comes
            continue;
        }
        note(service + " " + std::to_string(s.count) + (s.count == 1 ? " MORE CLIENT" : " MORE CLIENTS") +
             " REFUSED (" + s.reasons + "), THE LAST " + s.last);
        s = RefusalSummary{};
        s.window_end = now + kSummaryMs;
    }
}

// Owns fd from here on: it is closed on refusal, or belongs to the new client and is closed by
// reap(). Only open clients count against the limits, so one that is closed but not yet freed does
// not keep a newcomer out.
void Registry::admit(Service& service, int fd, const sockaddr_storage& address) {
    HostAddress host;
    std::string where = host_of(address, host) ? host.text() : "?";
    std::string who = peer_text(where, port_of(address));
    std::string refusal;
    int from_there = 0;
    for (const Entry& e : entries) from_there += e.client->open() && e.client->address_ == where ? 1 : 0;
    // "?" means the address could not be read, so host holds nothing to check. Testing it first
    // keeps such a peer from reaching the allow-list.
    if (where == "?" || !allow.allows(host))
        refusal = "NOT ALLOWED";
    else if (client_count() >= kMaxClients)
        refusal = std::to_string(kMaxClients) + " CLIENTS CONNECTED";
    else if (from_there >= max_per_address)
        refusal = std::to_string(max_per_address) + " CLIENTS FROM THIS ADDRESS";
    // The slot is reserved before the client exists, so a full wait becomes an ordinary refusal
    // with nothing to undo. The empty callback stands in until watch() sets the real one, which
    // needs the client's id.
    int slot = refusal.empty() ? platform::add_wait_source({fd, [](short) {}}) : -1;
    if (refusal.empty() && slot < 0) refusal = "NO ROOM";
    if (!refusal.empty()) {
        ::close(fd);
        refuse(service, who, refusal);
        return;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // What a client leaves unread is held in its queue, where it is counted.
    int kernel_buffer = kSocketBuffer;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kernel_buffer, sizeof kernel_buffer);

    Entry entry;
    entry.client.reset(new Client());
    Client& c = *entry.client;
    c.id_ = next_id++;
    c.fd_ = fd;
    c.slot_ = slot;
    c.address_ = where;
    c.port_ = port_of(address);
    c.service_ = &service;
    watch(c);
    entry.session = service.factory(c);
    entries.push_back(std::move(entry));
    ++service.stats.connections;
    note(upper(service.name) + " CLIENT " + who + " CONNECTED");
    Session& session = *entries.back().session;
    // The client is in entries by now, so whatever started() sets off can find it. With depth
    // raised, a close in there leaves the session alive until the call has returned.
    ++depth;
    session.started();
    --depth;
}

// Bytes still waiting to go out are flushed first, then input is read. Hang-ups and errors take
// the reading path too: recv returns what data is left and then the end or the error, which closes
// the client.
void Registry::serve_client(int id, short revents) {
    Entry* e = find(id);
    if (!e || !e->client->open()) return;
    Client& c = *e->client;
    if (revents & POLLOUT) c.flush();
    if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        std::uint8_t buffer[kReadChunk];
        Session& session = *e->session;
        ++depth;
        // The limit per wake keeps one busy client from holding up the rest; what is left is read
        // on a later wake. open() is tested each time round because received() may close the
        // client.
        for (std::size_t taken = 0; taken < kReadPerWake && c.open();) {
            ssize_t n = ::recv(c.fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                taken += static_cast<std::size_t>(n);
                session.received({buffer, static_cast<std::size_t>(n)});
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            c.close();  // closed by the client, or failed
        }
        --depth;
        note_request(c, session);
    }
    reap();
}

// A new unfinished request starts its clock; one still unfinished keeps it.
void Registry::note_request(Client& c, const Session& session) {
    // The session's number for its unfinished request, 0 for none. The clock restarts only when
    // the number changes, so a client that sends a request byte by byte does not gain time with
    // each byte.
    const std::uint64_t open = session.unfinished_request();
    if (open == c.open_request_) return;
    c.open_request_ = open;
    c.open_since_ = open ? platform::now_ms() : -1;
    arm_timer();
}

void Registry::close_stalled(std::int64_t now) {
    for (Entry& e : entries) {
        Client& c = *e.client;
        if (!c.open() || c.open_since_ < 0 || now - c.open_since_ < kRequestOpenMs) continue;
        ++c.service_->stats.stalled;
        note(upper(c.service_->name) + " CLIENT " + c.peer() + " CLOSED, A REQUEST UNFINISHED FOR " +
             std::to_string(kRequestOpenMs / 1000) + " S");
        c.close();
    }
}

// The one place clients are freed. Inside a session's call it does nothing, and the code that
// brings depth back to zero calls it again. The index moves on only past a client that stays,
// since erase shifts the next one into the same place.
void Registry::reap() {
    if (depth > 0) return;
    for (std::size_t i = 0; i < entries.size();) {
        Client& c = *entries[i].client;
        if (!c.closing_) {
            ++i;
            continue;
        }
        // The slot is emptied before the descriptor closes: the system may give the same number to
        // the next connection, which the old source would then be watching.
        platform::set_wait_source(c.slot_, {});
        ::close(c.fd_);
        c.fd_ = -1;
        note(upper(c.service_->name) + " CLIENT " + c.peer() + " LEFT");
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void Registry::ensure_timer() {
    if (timer_slot >= 0) return;
    platform::WaitSource timer;
    timer.on_ready = [](short) { registry.on_timer(); };
    timer.serve_in_pauses = true;
    timer_slot = platform::add_wait_source(std::move(timer));
}

// Sets the one timer to the earliest of the retry of queued takes, the pending takes' deadlines,
// the unfinished requests' limits and the refusal windows. Call it after changing any of these; a
// deadline added without it may pass unnoticed until something else wakes the timer. Negative
// times mean "none" and are skipped.
void Registry::arm_timer() {
    if (timer_slot < 0) return;
    std::int64_t earliest = retry_at;
    auto consider = [&earliest](std::int64_t when) {
        if (when >= 0 && (earliest < 0 || when < earliest)) earliest = when;
    };
    for (const auto& waiting : pending)
        for (const Pending& p : waiting) consider(p.deadline_ms);
    for (const Entry& e : entries)
        if (e.client->open() && e.client->open_since_ >= 0) consider(e.client->open_since_ + kRequestOpenMs);
    for (const auto& [service, s] : refusals) consider(s.window_end);
    platform::set_wait_deadline(timer_slot, earliest);
}

// Does all that is due, whichever deadline woke it, then rearms for the rest.
void Registry::on_timer() {
    std::int64_t now = platform::now_ms();
    if (retry_at >= 0 && retry_at <= now) retry_at = -1;  // the wait has ended: the loop's pass sends
    // The due takes are copied out and removed before any session is called, so a call that
    // changes the pending lists does not disturb a loop over them.
    std::vector<Pending> due;
    for (auto& waiting : pending) {
        for (const Pending& p : waiting)
            if (p.deadline_ms <= now) due.push_back(p);
        std::erase_if(waiting, [now](const Pending& p) { return p.deadline_ms <= now; });
    }
    ++depth;
    for (const Pending& p : due) {
        // Counted whether or not the client is still here; only an open client's session is told.
        ++p.service->stats.unconfirmed;
        if (Entry* e = find(p.client_id); e && e->client->open()) e->session->route_unconfirmed(p.output);
    }
    close_stalled(now);
    --depth;
    summarise_refusals(now);
    reap();
    arm_timer();
}

// ---- Services --------------------------------------------------------------------

void set_allow_list(AllowList allow) { registry.allow = std::move(allow); }

// Kept between 1 and kMaxClients: below 1 nobody could connect, and above kMaxClients the overall
// limit decides first.
void set_max_per_address(int clients) { registry.max_per_address = std::clamp(clients, 1, kMaxClients); }

int max_per_address() { return registry.max_per_address; }

void set_event_log(void (*log)(std::string_view line)) { registry.log = log; }

// Tries each address the host resolves to until one can be bound and listened on. On success the
// caller owns fd_out; on failure nothing stays open and error holds the last reason.
bool open_listener(const ListenAddress& address, int& fd_out, std::uint16_t& port_out, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string port = std::to_string(address.port);
    if (int failure = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); failure != 0) {
        error = address.host + ": " + gai_strerror(failure);
        return false;
    }
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        // Lets a restarted program bind its port again while connections of the previous run still
        // linger in TIME_WAIT.
        int on = 1, off = 0;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // "::" takes IPv4 clients too.
        if (a->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, kListenBacklog) != 0) {
            error = address.text() + ": " + std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return false;
    // Asked for port 0, the system picks a free one; getsockname tells which. If that fails, the
    // port asked for is reported.
    sockaddr_storage bound{};
    socklen_t bound_length = sizeof bound;
    port_out = address.port;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) == 0) port_out = port_of(bound);
    fd_out = fd;
    return true;
}

const AllowList& allow_list() { return registry.allow; }

void log_event(const std::string& line) { registry.note(line); }

void log_refusal(const std::string& service, const std::string& who, const std::string& reason) {
    registry.refuse(service, who, reason);
}

// Opens the listener first, so a bad address leaves no service behind. where.port is filled in by
// then, and address_text and port show the port really in use.
bool start_service(std::string name, const ListenAddress& address, SessionFactory factory, std::string& error) {
    int fd = -1;
    ListenAddress where = address;
    if (!open_listener(address, fd, where.port, error)) return false;

    registry.ensure_timer();
    if (registry.services.empty()) {
        // What the clients are told from now on is measured against this.
        model::count_labels_announced();
    }
    auto service = std::make_unique<Service>();
    service->name = std::move(name);
    service->address_text = where.text();
    service->port = where.port;
    service->factory = std::move(factory);
    service->fd = fd;
    service->slot = platform::add_wait_source({fd, [](short) {}});
    if (service->slot < 0) {
        ::close(fd);
        error = "no room for another wait source";
        return false;
    }
    // Swaps the placeholder source for the real accepting one. The callback keeps the Service's
    // address, which the move into services below does not change.
    registry.listen(*service);
    registry.services.push_back(std::move(service));
    model::subscribe(feed);
    return true;
}

// Call it outside any session's call: reap() frees nothing while depth is above zero, and the
// clients point to the services freed below. The feed is unsubscribed first, so closing clients
// are sent no more announcements. The allow-list, the limit per address, the log and the take rate
// stay for the next start.
void stop_services() {
    model::unsubscribe(feed);
    for (Entry& e : registry.entries) e.client->close();
    registry.reap();
    // Attached servers have no slot or descriptor here, hence the two tests. Their numbers are no
    // longer known afterwards, and calls that use them find nothing.
    for (auto& s : registry.services) {
        if (s->slot >= 0) platform::set_wait_source(s->slot, {});
        if (s->fd >= 0) ::close(s->fd);
    }
    registry.services.clear();
    if (registry.timer_slot >= 0) platform::set_wait_source(registry.timer_slot, {});
    registry.timer_slot = -1;
    registry.queues.clear();
    registry.queued = 0;
    registry.turn = 0;
    registry.line_free_at = 0;
    for (auto& waiting : registry.pending) waiting.clear();
    registry.retry_at = -1;
    for (std::string& holder : registry.locks) holder.clear();
    for (std::string& protocol : registry.lock_protocols) protocol.clear();
    registry.lock_changes.clear();
    registry.refusals.clear();
}

bool services_running() { return !registry.services.empty(); }

std::vector<ServiceView> service_views() {
    std::vector<ServiceView> views;
    for (auto& s : registry.services) {
        ServiceView v{s->name, s->address_text, s->port, s->stats, {}, {}};
        for (Entry& e : registry.entries) {
            if (&e.client->service() != s.get() || !e.client->open()) continue;
            v.clients.push_back(e.client->address());
            v.peers.push_back(e.client->peer());
        }
        // An attached server has no entries here, so the loop above found none and its callback
        // supplies the peers.
        if (s->clients) {
            v.peers = s->clients();
            for (const std::string& peer : v.peers) {
                std::string address = peer.substr(0, peer.rfind(':'));  // "[2001:db8::7]:53100" too
                if (address.size() > 1 && address.front() == '[') address = address.substr(1, address.size() - 2);
                v.clients.push_back(address);
            }
        }
        views.push_back(std::move(v));
    }
    return views;
}

// Counts the open clients of services started here; connections held by attached servers are not
// included.
int client_count() {
    int n = 0;
    for (Entry& e : registry.entries) n += e.client->open() ? 1 : 0;
    return n;
}

// ---- Servers of their own ----------------------------------------------------------

int attach_server(std::string name, std::string address_text, std::uint16_t port, ClientList clients) {
    registry.ensure_timer();
    if (registry.services.empty()) model::count_labels_announced();
    auto service = std::make_unique<Service>();
    service->name = std::move(name);
    service->address_text = std::move(address_text);
    service->port = port;
    service->server_id = registry.next_id++;
    service->clients = std::move(clients);
    const int id = service->server_id;
    registry.services.push_back(std::move(service));
    model::subscribe(feed);
    return id;
}

// Everything that points to the service goes before the service itself. queued is lowered while
// the queues still hold their sizes. An unknown number does nothing, so a second call is harmless.
void detach_server(int server) {
    Service* s = registry.attached(server);
    if (!s) return;
    for (const TakeQueue& q : registry.queues)
        if (q.service == s) registry.queued -= q.takes.size();
    std::erase_if(registry.queues, [s](const TakeQueue& q) { return q.service == s; });
    // The erased queues may have stood before the turn, which makes the old index meaningless; the
    // round starts over.
    registry.turn = 0;
    for (auto& waiting : registry.pending) std::erase_if(waiting, [s](const Pending& p) { return p.service == s; });
    std::erase_if(registry.services, [s](const std::unique_ptr<Service>& x) { return x.get() == s; });
    registry.arm_timer();
}

void count_request(int server, bool refused) {
    if (Service* s = registry.attached(server)) {
        ++s->stats.requests;
        if (refused) ++s->stats.naks;
    }
}

// ---- Takes -----------------------------------------------------------------------

bool link_up() { return model::view().link_up(); }

namespace {
// The empty text is not used for a refusal: out_of_range returns before one is announced, and ok
// is none.
const char* refusal_text(TakeCheck check) {
    switch (check) {
        case TakeCheck::link_down: return "Link Down";
        case TakeCheck::inhibited: return "Crosspoint Inhibited";
        case TakeCheck::locked: return "Output Locked By Another Client";
        case TakeCheck::queue_full: return "Take Queue Full";
        default: return "";
    }
}
}  // namespace

namespace {

std::size_t takes_room_of(int taker);

// The checks for taker, from address, of the service named protocol.
TakeCheck check_take_of(int taker, const std::string& address, std::string_view protocol, int output, int input) {
    if (output < 0 || output >= kChannels || input < 0 || input >= kChannels) return TakeCheck::out_of_range;
    const std::string& holder = registry.locks[static_cast<std::size_t>(output)];
    TakeCheck check = TakeCheck::ok;
    if (!link_up())
        check = TakeCheck::link_down;
    else if (model::view().inhibited(output, input))
        check = TakeCheck::inhibited;
    else if (!holder.empty() && holder != address)
        check = TakeCheck::locked;
    else if (takes_room_of(taker) == 0)
        check = TakeCheck::queue_full;
    if (check != TakeCheck::ok) {
        // A refused take of a real crosspoint is a take asked for and refused, wherever it came from.
        const auto o = static_cast<std::uint8_t>(output), i = static_cast<std::uint8_t>(input);
        const model::TakeOrigin origin{model::Origin::network, protocol};
        model::take_requested(o, i, origin);
        model::take_refused(o, i, origin, refusal_text(check));
    }
    return check;
}

}  // namespace

TakeCheck check_take(const Client& client, int output, int input) {
    return check_take_of(client.id(), client.address(), client.service().name, output, input);
}

// Gives the address its taker number even if no take follows. A server that is not attached gets
// queue_full, as there is no queue to put its take in.
TakeCheck check_take(int server, const std::string& address, int output, int input) {
    Service* s = registry.attached(server);
    if (!s) return TakeCheck::queue_full;
    return check_take_of(registry.taker(*s, address), address, s->name, output, input);
}

std::string take_refusal(TakeCheck check, int output) {
    switch (check) {
        case TakeCheck::ok: return "";
        case TakeCheck::link_down: return "the link to the frame is down";
        case TakeCheck::out_of_range: return "no such output or input";
        case TakeCheck::inhibited: return "the crosspoint is inhibited";
        case TakeCheck::locked: {
            const std::string& protocol = lock_protocol(output);
            return "locked by " + lock_holder(output) + (protocol.empty() ? "" : " (" + protocol + ")");
        }
        case TakeCheck::queue_full: return "too many takes waiting";
    }
    return "";
}

TakeQueue* Registry::queue_of(int client_id) {
    for (TakeQueue& q : queues)
        if (q.client_id == client_id) return &q;
    return nullptr;
}

// How many takes go out before the last of `more` new ones of this client,
// the clients taking turns: its own, and of each other queue as many as it
// has, up to as many as this client will have.
std::size_t Registry::waiting_with(int client_id, std::size_t more) const {
    // With 2 takes queued here and 1 more, mine is 3; other queues of 5 and 1 add 3 and 1, so the
    // last one goes out as number 7. Takes beyond the fifth client's share do not count, since the
    // turns put them later.
    std::size_t mine = more;
    for (const TakeQueue& q : queues)
        if (q.client_id == client_id) mine += q.takes.size();
    std::size_t total = mine;
    for (const TakeQueue& q : queues)
        if (q.client_id != client_id) total += std::min(q.takes.size(), mine);
    return total;
}

namespace {
// How many more takes this taker may queue so that the last still goes out within kTakeWaitMs at
// the current rate, and the total stays within kMaxQueuedTakes. At a line bound of 100 and another
// client with 80 waiting, 50 new ones fit: 50 + min(80, 50) = 100.
std::size_t takes_room_of(int taker) {
    const std::size_t line_bound = static_cast<std::size_t>(std::max(1.0, registry.take_rate * kTakeWaitMs / 1000));
    // The inner min keeps the unsigned subtraction from wrapping should queued ever exceed the
    // maximum.
    const std::size_t memory_bound = kMaxQueuedTakes - std::min(kMaxQueuedTakes, registry.queued);
    // The wait grows with every take asked for: the most that still fit.
    std::size_t low = 0, high = std::min(line_bound, memory_bound);
    while (low < high) {
        // Rounded up: with low 4 and high 5, rounding down would give 4 again and the search would
        // not end.
        std::size_t middle = (low + high + 1) / 2;
        if (registry.waiting_with(taker, middle) <= line_bound)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}
}  // namespace

std::size_t takes_room(const Client& client) { return takes_room_of(client.id()); }

// Without room the take is dropped without a word, so callers ask check_take first and answer the
// client from that.
void Registry::queue_take(int id, Service& service, const std::string& address, std::uint8_t output, std::uint8_t input) {
    if (takes_room_of(id) == 0) return;
    TakeQueue* q = queue_of(id);
    if (!q) {
        // A newcomer takes its turn after those already waiting.
        auto at = queues.begin() + static_cast<std::ptrdiff_t>(std::min(turn, queues.size()));
        q = &*queues.insert(at, TakeQueue{id, &service, address, {}});
        // The insert pushed the queue whose turn it is one place on, and turn follows it. From A B
        // C with B next, newcomer N gives A N B C with B still next, and N is served last in the
        // round.
        ++turn;
    }
    q->takes.push_back({output, input});
    ++queued;
    ++service.stats.takes_queued;
}

void submit_take(Client& client, std::uint8_t output, std::uint8_t input) {
    registry.queue_take(client.id(), client.service(), client.address(), output, input);
}

void submit_take(int server, const std::string& address, std::uint8_t output, std::uint8_t input) {
    if (Service* s = registry.attached(server)) registry.queue_take(registry.taker(*s, address), *s, address, output, input);
}

// At least 1, so the time per take, 1000 / rate, stays finite and no longer than a second.
void set_take_rate(double takes_per_second) { registry.take_rate = std::max(1.0, takes_per_second); }


// A client with several dropped takes for one output is told of it once, which is why the list is
// sorted and stripped of repeats. It is emptied for the caller.
void Registry::tell_dropped(std::vector<std::pair<int, std::uint8_t>>& owed) {
    std::sort(owed.begin(), owed.end());
    owed.erase(std::unique(owed.begin(), owed.end()), owed.end());
    ++depth;
    for (auto [client_id, output] : owed)
        if (Entry* e = find(client_id); e && e->client->open()) e->session->route_unconfirmed(output);
    --depth;
    owed.clear();
    reap();
}

// Everything still queued goes; each asking client is told its outputs' routes.
void Registry::drop_takes(const char* why) {
    // Queues and counters are reset before any session is called: a session may act on the news,
    // and must find the queues already empty rather than half cleared. Takes handed over earlier
    // are not in the queues and keep their deadlines.
    if (queued == 0) return;
    std::vector<std::pair<int, std::uint8_t>> owed;
    for (TakeQueue& q : queues) {
        q.service->stats.takes_dropped += q.takes.size();
        for (const QueuedTake& t : q.takes) owed.emplace_back(q.client_id, t.output);
    }
    note(std::to_string(queued) + (queued == 1 ? " NETWORK TAKE" : " NETWORK TAKES") + " DROPPED, " + why);
    queues.clear();
    queued = 0;
    turn = 0;
    retry_at = -1;
    tell_dropped(owed);
    arm_timer();
}

// Hands queued takes to the model, one per client in turn, as far as the line has room, and sets
// retry_at for the rest. It returns early without changing the queues while something else holds
// the line.
void send_queued_takes() {
    Registry& r = registry;
    if (r.queued == 0) return;
    if (!link_up()) return r.drop_takes("THE LINK IS DOWN");
    // A dial or a retrieval holds the line: the takes wait for it.
    if (model::view().line_held()) return;
    const double now = static_cast<double>(platform::now_ms());
    const double take_ms = 1000.0 / r.take_rate;
    const std::int64_t deadline = platform::now_ms() + kConfirmMs;
    // Time the line stood idle is not saved up: after a pause, counting starts from now, so no
    // burst larger than the lead follows.
    r.line_free_at = std::max(r.line_free_at, now);
    std::vector<std::pair<int, std::uint8_t>> owed;
    while (r.queued > 0 && r.line_free_at < now + kLineLeadMs) {
        if (r.turn >= r.queues.size()) r.turn = 0;
        TakeQueue& q = r.queues[r.turn];
        const QueuedTake take = q.takes.front();
        q.takes.pop_front();
        --r.queued;
        // Copied out because q may be erased a few lines down, after which the reference is no
        // longer valid.
        const int client_id = q.client_id;
        Service* service = q.service;
        // A lock taken or an inhibit set since the take was queued stops it here. The queue's own
        // address is compared, so this works for clients that have left.
        const std::string& holder = r.locks[take.output];
        // What changed since it was asked for comes first.
        const bool still_allowed = !model::view().inhibited(take.output, take.input) && (holder.empty() || holder == q.address);
        // Erasing brings the next queue into this place, so turn moves on only when the queue
        // stays.
        if (q.takes.empty())
            r.queues.erase(r.queues.begin() + static_cast<std::ptrdiff_t>(r.turn));
        else
            ++r.turn;
        if (!still_allowed) {
            ++service->stats.takes_dropped;
            owed.emplace_back(client_id, take.output);
            continue;
        }
        // Asked of the frame's model, whose take sender puts it on the line
        // or says why not, as for a take from anywhere.
        r.handover = {true, take.output, take.input, false};
        model::request_take(take.output, take.input, {model::Origin::network, service->name});
        const bool refused = r.handover.refused;
        // Cleared at once, so a later answer about the same crosspoint is not mistaken for this
        // take's.
        r.handover = {};
        if (refused) {
            ++service->stats.takes_dropped;
            owed.emplace_back(client_id, take.output);
            continue;
        }
        // Only takes that were not refused use up line time; dropped and refused ones leave their
        // room to the next in turn.
        r.line_free_at += take_ms;
        ++service->stats.takes_sent;
        auto& waiting = r.pending[take.output];
        // A client's second take for the same output extends its pending entry instead of adding
        // one, so it hears "unconfirmed" for that output once at most.
        auto same = std::find_if(waiting.begin(), waiting.end(), [&](const Pending& p) { return p.client_id == client_id; });
        if (same != waiting.end())
            same->deadline_ms = deadline;
        else
            waiting.push_back({client_id, service, take.output, deadline});
    }
    // The next pass once the line has room again.
    r.retry_at = r.queued == 0 ? -1 : std::max(platform::now_ms() + 1, static_cast<std::int64_t>(r.line_free_at) - kLineLeadMs + 1);
    // Told after the loop, because a session called here may queue new takes and shift the queues
    // the loop works on.
    if (!owed.empty()) r.tell_dropped(owed);
    r.arm_timer();
}

std::size_t takes_waiting() { return registry.queued; }

// ---- Locks -----------------------------------------------------------------------

namespace {

std::string who_of(const Client& client) { return upper(client.service().name) + " CLIENT " + client.peer(); }

std::string out_text(int output) { return "OUT " + std::to_string(output + 1); }

}  // namespace

// Compares addresses, not connections: a second client from the holder's address sees the lock as
// its own.
LockState lock_state(const Client& client, int output) {
    if (output < 0 || output >= kChannels) return LockState::unlocked;
    const std::string& holder = registry.locks[static_cast<std::size_t>(output)];
    if (holder.empty()) return LockState::unlocked;
    return holder == client.address() ? LockState::owned : LockState::other;
}

// lock_state calls an output out of range unlocked, so the range is tested here as well, before
// the index. Sessions and log hear nothing yet: the caller ends its request with announce_locks.
bool lock_output(const Client& client, int output) {
    if (lock_state(client, output) == LockState::other || output < 0 || output >= kChannels) return false;
    std::string& holder = registry.locks[static_cast<std::size_t>(output)];
    // Locking again from the same address is no change and is not logged, though the protocol
    // below is updated to the latest service used.
    if (holder.empty()) registry.lock_changes.push_back({who_of(client), "LOCKED", static_cast<std::uint8_t>(output), {}});
    holder = client.address();
    registry.lock_protocols[static_cast<std::size_t>(output)] = client.service().name;
    return true;
}

// Unlocking a free output succeeds without a log entry; only another address's lock makes it fail.
bool unlock_output(const Client& client, int output) {
    if (lock_state(client, output) == LockState::other || output < 0 || output >= kChannels) return false;
    std::string& holder = registry.locks[static_cast<std::size_t>(output)];
    if (!holder.empty()) registry.lock_changes.push_back({who_of(client), "UNLOCKED", static_cast<std::uint8_t>(output), {}});
    holder.clear();
    registry.lock_protocols[static_cast<std::size_t>(output)].clear();
    return true;
}

// Frees the output whoever holds it. Breaking another address's lock is recorded with that holder;
// releasing one's own is logged as a plain unlock.
void force_unlock(const Client& client, int output) {
    if (output < 0 || output >= kChannels) return;
    std::string& holder = registry.locks[static_cast<std::size_t>(output)];
    if (holder.empty()) return;
    const bool another = holder != client.address();
    registry.lock_changes.push_back({who_of(client), another ? "FORCED FREE" : "UNLOCKED",
                                     static_cast<std::uint8_t>(output), another ? holder : std::string()});
    holder.clear();
    registry.lock_protocols[static_cast<std::size_t>(output)].clear();
}

const std::string& lock_holder(int output) {
    // Returned by reference, so the empty answer needs a string that outlives the call.
    static const std::string none;
    return output >= 0 && output < kChannels ? registry.locks[static_cast<std::size_t>(output)] : none;
}

const std::string& lock_protocol(int output) {
    static const std::string none;
    return output >= 0 && output < kChannels ? registry.lock_protocols[static_cast<std::size_t>(output)] : none;
}

// One line per request and kind of change: "VIDEOHUB CLIENT 192.0.2.7:53100
// LOCKED OUT 5, OUT 6"; a force names whose lock it broke.
void announce_locks(std::span<const std::uint8_t> outputs) {
    constexpr std::size_t kNamedPerLine = 16;
    std::vector<LockChange> changes;
    // Taken out of the registry first, so each change is logged once and the list is empty for the
    // next request.
    changes.swap(registry.lock_changes);
    while (!changes.empty()) {
        const LockChange first = changes.front();
        std::string line = first.who + " " + first.verb + " ";
        std::size_t named = 0, more = 0;
        // Writes and removes in one pass all changes by the same client with the same verb. The
        // first element always matches itself, so every round shortens the list and the loop ends.
        // first is a copy because erasing shifts the vector. With 20 outputs locked at once, 16
        // are named and the line ends in AND 4 MORE.
        std::erase_if(changes, [&](const LockChange& c) {
            if (c.who != first.who || std::strcmp(c.verb, first.verb) != 0) return false;
            if (named++ < kNamedPerLine)
                line += (named > 1 ? ", " : "") + out_text(c.output) + (c.holder.empty() ? "" : " (HELD BY " + c.holder + ")");
            else
                ++more;
            return true;
        });
        if (more) line += " AND " + std::to_string(more) + " MORE";
        registry.note(line);
    }
    // The sessions learn of lock changes from the model's announcement, which Feed passes on; the
    // log lines above do not reach them.
    if (!outputs.empty()) model::locks_changed(outputs);
}

}  // namespace net
