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

#include "model/model.h"
#include "platform/platform.h"

namespace net {

class Service {
public:
    std::string name;
    std::string address_text;
    std::uint16_t port = 0;
    SessionFactory factory;
    ServiceStats stats;
    int fd = -1;
    int slot = -1;
    // A server of its own: its number as a taker, and its clients.
    int taker_id = 0;
    ClientList clients;
};

namespace {

constexpr int kAcceptsPerWake = 16;
constexpr int kSocketBuffer = 64 * 1024;
constexpr int kListenBacklog = 64;
constexpr int kRetryPassMs = 10;  // takes left over: the next pass comes this soon

struct Entry {
    std::unique_ptr<Client> client;
    std::unique_ptr<Session> session;
};

struct QueuedTake {
    int client_id;
    Service* service;
    std::uint8_t output, input;
};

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
    std::vector<std::unique_ptr<Service>> services;
    std::vector<Entry> entries;  // in order of arrival
    AllowList allow;
    void (*log)(std::string_view) = nullptr;
    void (*take_sender)(std::int16_t, std::int16_t, const model::TakeOrigin&) = nullptr;
    std::deque<QueuedTake> takes;
    // Takes sent and not yet reported, by output: one per client and output at most.
    std::array<std::vector<Pending>, kChannels> pending;
    std::array<std::string, kChannels> locks;
    std::array<std::string, kChannels> lock_protocols;
    int next_id = 1;
    int depth = 0;  // inside a session's call: closed clients are reaped afterwards
    int timer_slot = -1;
    std::int64_t retry_at = -1;  // a pass for left-over takes

    void note(const std::string& line) {
        if (log) log(line);
    }
    Entry* find(int id) {
        for (Entry& e : entries)
            if (e.client->id_ == id) return &e;
        return nullptr;
    }
    Service* attached(int id) {
        for (auto& s : services)
            if (s->taker_id == id) return s.get();
        return nullptr;
    }
    void queue_take(int id, Service& service, std::uint8_t output, std::uint8_t input) {
        if (takes.size() >= kMaxQueuedTakes) return;
        takes.push_back({id, &service, output, input});
        ++service.stats.takes_queued;
    }

    void watch(Client& c) {
        platform::WaitSource source;
        source.fd = c.fd_;
        int id = c.id_;
        source.on_ready = [this, id](short revents) { serve_client(id, revents); };
        source.want_output = c.wants_output_;
        source.serve_in_pauses = true;
        platform::set_wait_source(c.slot_, std::move(source));
    }

    void accept_clients(Service& service);
    void admit(Service& service, int fd, const sockaddr_storage& address);
    void serve_client(int id, short revents);
    void reap();
    void arm_timer();
    void on_timer();

    template <typename F>
    void each_session(F&& f) {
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
    void link_judged(const model::LinkJudged& e) override {
        registry.each_session([&](Session& s) { s.connection_changed(e.up); });
    }
    void locks_changed(const model::LocksChanged& e) override {
        registry.each_session([&](Session& s) { s.locks_changed(e.outputs); });
    }

private:
    static void routes_changed(std::span<const std::uint8_t> outputs) {
        if (outputs.empty()) return;
        for (std::uint8_t o : outputs) registry.pending[o].clear();
        registry.arm_timer();
        registry.each_session([&](Session& s) { s.routes_changed(outputs); });
    }
};

Feed feed;

std::string peer_text(const std::string& address, std::uint16_t port) {
    bool v6 = address.find(':') != std::string::npos;
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

std::uint16_t port_of(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return 0;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// ---- Clients ---------------------------------------------------------------------

std::string Client::peer() const { return peer_text(address_, port_); }

ServiceStats& Client::stats() { return service_->stats; }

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

void Client::close() { closing_ = true; }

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
    if (sent_ == queue_.size()) {
        queue_.clear();
        sent_ = 0;
    } else if (sent_ > queue_.size() / 2) {
        queue_.erase(0, sent_);
        sent_ = 0;
    }
    bool wants = !queue_.empty();
    if (wants != wants_output_ && open()) {
        wants_output_ = wants;
        registry.watch(*this);
    }
}

void Registry::accept_clients(Service& service) {
    for (int k = 0; k < kAcceptsPerWake; ++k) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        int fd = ::accept4(service.fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            break;  // none waiting, or out of descriptors: tried again at the next wake
        }
        admit(service, fd, address);
    }
    reap();
}

void Registry::admit(Service& service, int fd, const sockaddr_storage& address) {
    HostAddress host;
    std::string where = host_of(address, host) ? host.text() : "?";
    std::string who = peer_text(where, port_of(address));
    std::string refusal;
    if (where == "?" || !allow.allows(host))
        refusal = "NOT ALLOWED";
    else if (client_count() >= kMaxClients)
        refusal = std::to_string(kMaxClients) + " CLIENTS CONNECTED";
    int slot = refusal.empty() ? platform::add_wait_source({fd, [](short) {}}) : -1;
    if (refusal.empty() && slot < 0) refusal = "NO ROOM";
    if (!refusal.empty()) {
        ::close(fd);
        ++service.stats.refused;
        note(upper(service.name) + " CLIENT " + who + " REFUSED, " + refusal);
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
    ++depth;
    session.started();
    --depth;
}

void Registry::serve_client(int id, short revents) {
    Entry* e = find(id);
    if (!e || !e->client->open()) return;
    Client& c = *e->client;
    if (revents & POLLOUT) c.flush();
    if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        std::uint8_t buffer[kReadChunk];
        Session& session = *e->session;
        ++depth;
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
    }
    reap();
}

void Registry::reap() {
    if (depth > 0) return;
    for (std::size_t i = 0; i < entries.size();) {
        Client& c = *entries[i].client;
        if (!c.closing_) {
            ++i;
            continue;
        }
        platform::set_wait_source(c.slot_, {});
        ::close(c.fd_);
        c.fd_ = -1;
        note(upper(c.service_->name) + " CLIENT " + c.peer() + " LEFT");
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void Registry::arm_timer() {
    if (timer_slot < 0) return;
    std::int64_t earliest = retry_at;
    for (const auto& waiting : pending)
        for (const Pending& p : waiting)
            if (earliest < 0 || p.deadline_ms < earliest) earliest = p.deadline_ms;
    platform::set_wait_deadline(timer_slot, earliest);
}

void Registry::on_timer() {
    std::int64_t now = platform::now_ms();
    if (retry_at >= 0 && retry_at <= now) retry_at = -1;  // the wait has ended: the loop's pass sends
    std::vector<Pending> due;
    for (auto& waiting : pending) {
        for (const Pending& p : waiting)
            if (p.deadline_ms <= now) due.push_back(p);
        std::erase_if(waiting, [now](const Pending& p) { return p.deadline_ms <= now; });
    }
    ++depth;
    for (const Pending& p : due) {
        ++p.service->stats.unconfirmed;
        if (Entry* e = find(p.client_id); e && e->client->open()) e->session->route_unconfirmed(p.output);
    }
    --depth;
    reap();
    arm_timer();
}

// ---- Services --------------------------------------------------------------------

void set_allow_list(AllowList allow) { registry.allow = std::move(allow); }

void set_event_log(void (*log)(std::string_view line)) { registry.log = log; }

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
    sockaddr_storage bound{};
    socklen_t bound_length = sizeof bound;
    port_out = address.port;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) == 0) port_out = port_of(bound);
    fd_out = fd;
    return true;
}

const AllowList& allow_list() { return registry.allow; }

void log_event(const std::string& line) { registry.note(line); }

bool start_service(std::string name, const ListenAddress& address, SessionFactory factory, std::string& error) {
    int fd = -1;
    ListenAddress where = address;
    if (!open_listener(address, fd, where.port, error)) return false;

    if (registry.timer_slot < 0) {
        platform::WaitSource timer;
        timer.on_ready = [](short) { registry.on_timer(); };
        timer.serve_in_pauses = true;
        registry.timer_slot = platform::add_wait_source(std::move(timer));
    }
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
    Service* raw = service.get();
    platform::WaitSource listener;
    listener.fd = fd;
    listener.on_ready = [raw](short) { registry.accept_clients(*raw); };
    listener.serve_in_pauses = true;
    service->slot = platform::add_wait_source(std::move(listener));
    if (service->slot < 0) {
        ::close(fd);
        error = "no room for another wait source";
        return false;
    }
    registry.services.push_back(std::move(service));
    model::subscribe(feed);
    return true;
}

void stop_services() {
    model::unsubscribe(feed);
    for (Entry& e : registry.entries) e.client->close();
    registry.reap();
    for (auto& s : registry.services) {
        if (s->slot >= 0) platform::set_wait_source(s->slot, {});
        if (s->fd >= 0) ::close(s->fd);
    }
    registry.services.clear();
    if (registry.timer_slot >= 0) platform::set_wait_source(registry.timer_slot, {});
    registry.timer_slot = -1;
    registry.takes.clear();
    for (auto& waiting : registry.pending) waiting.clear();
    registry.retry_at = -1;
    for (std::string& holder : registry.locks) holder.clear();
    for (std::string& protocol : registry.lock_protocols) protocol.clear();
}

bool services_running() { return !registry.services.empty(); }

std::vector<ServiceView> service_views() {
    std::vector<ServiceView> views;
    for (auto& s : registry.services) {
        ServiceView v{s->name, s->address_text, s->port, s->stats, {}};
        for (Entry& e : registry.entries)
            if (&e.client->service() == s.get() && e.client->open()) v.clients.push_back(e.client->address());
        if (s->clients) v.clients = s->clients();
        views.push_back(std::move(v));
    }
    return views;
}

int client_count() {
    int n = 0;
    for (Entry& e : registry.entries) n += e.client->open() ? 1 : 0;
    return n;
}

// ---- Servers of their own ----------------------------------------------------------

int attach_server(std::string name, std::string address_text, std::uint16_t port, ClientList clients) {
    if (registry.timer_slot < 0) {
        platform::WaitSource timer;
        timer.on_ready = [](short) { registry.on_timer(); };
        timer.serve_in_pauses = true;
        registry.timer_slot = platform::add_wait_source(std::move(timer));
    }
    if (registry.services.empty()) model::count_labels_announced();
    auto service = std::make_unique<Service>();
    service->name = std::move(name);
    service->address_text = std::move(address_text);
    service->port = port;
    service->taker_id = registry.next_id++;
    service->clients = std::move(clients);
    int id = service->taker_id;
    registry.services.push_back(std::move(service));
    model::subscribe(feed);
    return id;
}

void detach_server(int server) {
    Service* s = server > 0 ? registry.attached(server) : nullptr;
    if (!s) return;
    std::erase_if(registry.takes, [s](const QueuedTake& t) { return t.service == s; });
    for (auto& waiting : registry.pending) std::erase_if(waiting, [s](const Pending& p) { return p.service == s; });
    std::erase_if(registry.services, [s](const std::unique_ptr<Service>& x) { return x.get() == s; });
    registry.arm_timer();
}

// ---- Takes -----------------------------------------------------------------------

namespace {
const char* refusal_text(TakeCheck check) {
    switch (check) {
        case TakeCheck::inhibited: return "Crosspoint Inhibited";
        case TakeCheck::locked: return "Output Locked By Another Client";
        case TakeCheck::queue_full: return "Take Queue Full";
        default: return "";
    }
}

TakeCheck check_take_from(std::string_view address, std::string_view protocol, int output, int input) {
    if (output < 0 || output >= kChannels || input < 0 || input >= kChannels) return TakeCheck::out_of_range;
    TakeCheck check = TakeCheck::ok;
    const std::string& holder = registry.locks[static_cast<std::size_t>(output)];
    if (model::view().inhibited(output, input))
        check = TakeCheck::inhibited;
    else if (!holder.empty() && holder != address)
        check = TakeCheck::locked;
    else if (takes_room() == 0)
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
    return check_take_from(client.address(), client.service().name, output, input);
}

TakeCheck check_take(int server, std::string_view address, int output, int input) {
    Service* s = server > 0 ? registry.attached(server) : nullptr;
    return check_take_from(address, s ? std::string_view(s->name) : std::string_view(), output, input);
}

std::string take_refusal(TakeCheck check, int output) {
    switch (check) {
        case TakeCheck::ok: return "";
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

std::size_t takes_room() { return kMaxQueuedTakes - std::min(kMaxQueuedTakes, registry.takes.size()); }

void submit_take(Client& client, std::uint8_t output, std::uint8_t input) {
    registry.queue_take(client.id(), client.service(), output, input);
}

void submit_take(int server, std::uint8_t output, std::uint8_t input) {
    if (Service* s = server > 0 ? registry.attached(server) : nullptr) registry.queue_take(server, *s, output, input);
}

void install_take_sender(void (*send)(std::int16_t output, std::int16_t input, const model::TakeOrigin& origin)) {
    registry.take_sender = send;
}

void send_queued_takes() {
    if (registry.takes.empty() || !registry.take_sender) return;
    // A dial or a retrieval holds the line: the takes wait for it.
    if (model::view().line_held()) return;
    std::int64_t deadline = platform::now_ms() + kConfirmMs;
    for (int n = 0; n < kTakesPerPass && !registry.takes.empty(); ++n) {
        QueuedTake take = registry.takes.front();
        registry.takes.pop_front();
        registry.take_sender(take.output, take.input, {model::Origin::network, take.service->name});
        ++take.service->stats.takes_sent;
        auto& waiting = registry.pending[take.output];
        auto same = std::find_if(waiting.begin(), waiting.end(), [&](const Pending& p) { return p.client_id == take.client_id; });
        if (same != waiting.end())
            same->deadline_ms = deadline;
        else
            waiting.push_back({take.client_id, take.service, take.output, deadline});
    }
    registry.retry_at = registry.takes.empty() ? -1 : platform::now_ms() + kRetryPassMs;
    registry.arm_timer();
}

std::size_t takes_waiting() { return registry.takes.size(); }

// ---- Locks -----------------------------------------------------------------------

LockState lock_state(const Client& client, int output) {
    if (output < 0 || output >= kChannels) return LockState::unlocked;
    const std::string& holder = registry.locks[static_cast<std::size_t>(output)];
    if (holder.empty()) return LockState::unlocked;
    return holder == client.address() ? LockState::owned : LockState::other;
}

bool lock_output(const Client& client, int output) {
    if (lock_state(client, output) == LockState::other || output < 0 || output >= kChannels) return false;
    registry.locks[static_cast<std::size_t>(output)] = client.address();
    registry.lock_protocols[static_cast<std::size_t>(output)] = client.service().name;
    return true;
}

bool unlock_output(const Client& client, int output) {
    if (lock_state(client, output) == LockState::other || output < 0 || output >= kChannels) return false;
    registry.locks[static_cast<std::size_t>(output)].clear();
    registry.lock_protocols[static_cast<std::size_t>(output)].clear();
    return true;
}

void force_unlock(int output) {
    if (output < 0 || output >= kChannels) return;
    registry.locks[static_cast<std::size_t>(output)].clear();
    registry.lock_protocols[static_cast<std::size_t>(output)].clear();
}

const std::string& lock_holder(int output) {
    static const std::string none;
    return output >= 0 && output < kChannels ? registry.locks[static_cast<std::size_t>(output)] : none;
}

const std::string& lock_protocol(int output) {
    static const std::string none;
    return output >= 0 && output < kChannels ? registry.lock_protocols[static_cast<std::size_t>(output)] : none;
}

void announce_locks(std::span<const std::uint8_t> outputs) { model::locks_changed(outputs); }

}  // namespace net
