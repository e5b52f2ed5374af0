// The network service: other systems (control surfaces, broadcast control
// systems, scripts) control the frame through this terminal over TCP,
// while the operator keeps working on the screens. This layer owns the
// sockets and everything the protocols share; a protocol only turns bytes
// into requests and confirmed state into bytes.
//
// How a protocol plugs in
//
//   * A protocol is a service: start_service(name, address, factory). The
//     layer listens there (a wait source of the platform's one wait), lets
//     in the clients the allow-list allows while fewer than kMaxClients
//     are connected (all services together), and makes one Session per
//     client with the factory.
//   * Bytes in: Session::received() gets what the client sent, in order,
//     split anywhere, at most kReadChunk bytes a call and a bounded amount
//     per loop pass. The session parses (a pure parser), answers through
//     Client::send() and asks for takes (below). Answers never wait: they
//     go to the client's output queue, and a client that leaves more than
//     kMaxUnread bytes unread is disconnected. A session that says which
//     request it is in the middle of (unfinished_request()) has its client
//     closed once one request stays unfinished for kRequestOpenMs; a client
//     that sends nothing at all is left alone.
//   * Confirmed state out (the feed): the layer subscribes to the frame's
//     model (model/events.h) when its first service starts, and tells
//     every session, after the model changed, which outputs changed route
//     (the frame's take reports, and the outputs a crosspoint map changed),
//     which labels changed (received, sent, loaded), that the link went YES
//     or NO, and which network locks changed. The session reads the frame
//     through the model's view (model/view.h) and renders it. Clients see
//     a route only when the frame reports it, whoever made the take.
//   * Takes: check_take() says whether a client may ask for a take (the
//     link up, both numbers in range, the crosspoint not inhibited, the
//     output not locked by another address, room in the client's share of
//     the queue); submit_take() queues it. Every protocol refuses in its own
//     way what check_take() refuses, so these rules hold for all of them.
//     The queue goes out as takes requested of the frame's model
//     (model::request_take, the client's protocol named as their origin)
//     from send_queued_takes(), which the loops run beside their receive pump:
//     never while another frame is being sent (a bulk send's pauses, a
//     dial, a retrieval), and the sockets are served meanwhile, pauses
//     included. It is handed to the line no faster than the line carries it,
//     so the poll, the operator's takes and the workstation files, which go
//     to the line directly, never wait behind it; the clients' takes go out
//     in turns, one client's take after another's, so a burst from one
//     client never holds back another's single take. A request whose takes
//     would wait more than kTakeWaitMs at the line's rate is refused. At the
//     moment a take goes out, the inhibits and the locks are checked again;
//     a take dropped there, one the model's take sender refuses (its answer,
//     a TakeSettled, comes before the request returns), or one left queued
//     when the link goes down, makes
//     the layer tell the asking session route_unconfirmed(), as does a take
//     the frame does not confirm within kConfirmMs, so its client falls back
//     to the truth.
//   * Locks: one table for every protocol, held by a client's address (all
//     its connections), kept while the program runs. The operator and the
//     workstation files are not bound by it. Every change of hands goes to
//     the log, once per request.
//   * Servers of their own: a protocol that another server carries (the
//     routing page over HTTP) joins with attach_server(). It has no socket
//     here and no clients counted against kMaxClients; it reads the frame
//     through the model like the others, and each of its takes names the
//     address it came from: each address is a client of its own for the
//     checks, the turns of the queue and the locks, counted as the service's.
//
// Everything runs on the program's one thread, from the wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/events.h"
#include "net/addresses.h"

namespace net {

constexpr int kMaxClients = 32;                   // all services together
constexpr int kDefaultMaxPerAddress = 8;          // of kMaxClients, for one address
constexpr std::size_t kMaxUnread = 1024 * 1024;   // queued for one client
constexpr std::size_t kReadChunk = 16 * 1024;     // one received() call at most
constexpr std::size_t kReadPerWake = 64 * 1024;   // one client, one wake of the wait
constexpr int kRequestOpenMs = 10000;             // one unfinished request, at most
constexpr int kConfirmMs = model::kTakeConfirmMs;  // a take's report is awaited this long
constexpr int kTakeWaitMs = 2000;                 // the longest a queued take may wait for the line
constexpr std::size_t kMaxQueuedTakes = 32 * 512; // memory's bound, whatever the line's rate

using LabelSide = model::Side;

// What a service counts, for the link status window.
struct ServiceStats {
    std::uint64_t connections = 0;  // clients let in
    std::uint64_t refused = 0;      // not allowed, or over a limit
    std::uint64_t dropped = 0;      // left too much unread
    std::uint64_t stalled = 0;      // closed with a request unfinished for kRequestOpenMs
    std::uint64_t accept_failures = 0;  // accept() failed (out of descriptors...): the listener rested
    std::uint64_t requests = 0;     // requests answered (a protocol's count)
    std::uint64_t naks = 0;         // requests refused (a protocol's count)
    std::uint64_t ignored = 0;      // acknowledged and left alone: another matrix, a command not served
    std::uint64_t takes_queued = 0;
    std::uint64_t takes_sent = 0;
    std::uint64_t takes_dropped = 0;  // queued, then not sent: the link went down, a lock or inhibit came first
    std::uint64_t unconfirmed = 0;  // takes the frame did not confirm in time
};

class Service;

// One connected client, as its session sees it.
class Client {
public:
    // The client's address ("192.0.2.7", "2001:db8::7"): it holds the locks.
    const std::string& address() const { return address_; }
    // "192.0.2.7:53100": for the log.
    std::string peer() const;
    int id() const { return id_; }
    ServiceStats& stats();
    // Queues bytes for the client; sends at once what the socket takes.
    void send(std::string_view bytes);
    // Closes the connection after this call returns (what is queued is dropped).
    void close();
    bool open() const { return fd_ >= 0 && !closing_; }
    Service& service() const { return *service_; }

private:
    friend class Registry;
    Client() = default;
    void flush();
    int id_ = 0;
    int fd_ = -1;
    int slot_ = -1;
    bool closing_ = false;
    bool wants_output_ = false;
    std::string address_;
    std::uint16_t port_ = 0;
    std::uint64_t open_request_ = 0;  // the session's unfinished request, 0 for none
    std::int64_t open_since_ = -1;    // when it began (now_ms)
    std::string queue_;      // bytes not yet taken by the socket
    std::size_t sent_ = 0;   // of queue_, already gone
    Service* service_ = nullptr;
};

// A protocol's side of one client.
class Session {
public:
    virtual ~Session() = default;
    // The client has just connected: a greeting (a dump) goes out here.
    virtual void started() {}
    // What the client sent, in order, split anywhere.
    virtual void received(std::span<const std::uint8_t> bytes) = 0;
    // The request the client has begun and not finished, as a number that
    // changes with every new request; 0 when it is between requests. A
    // client that keeps one request unfinished for kRequestOpenMs is closed.
    virtual std::uint64_t unfinished_request() const { return 0; }
    // ---- The feed: the terminal's tables have already changed ----
    virtual void routes_changed(std::span<const std::uint8_t> outputs) { (void)outputs; }
    virtual void labels_changed(LabelSide side, std::span<const std::uint8_t> channels) {
        (void)side;
        (void)channels;
    }
    virtual void connection_changed(bool connected) { (void)connected; }
    virtual void locks_changed(std::span<const std::uint8_t> outputs) { (void)outputs; }
    // A take this client asked for will not be carried out as asked: the
    // frame did not report it within kConfirmMs, or it was dropped before it
    // went out (the link went down, the output was locked or the crosspoint
    // inhibited meanwhile). The client is owed the output's actual route.
    virtual void route_unconfirmed(std::uint8_t output) { (void)output; }
};

using SessionFactory = std::function<std::unique_ptr<Session>(Client&)>;

// ---- Services ---------------------------------------------------------------
// Who may connect, for every service. Empty: everyone.
void set_allow_list(AllowList allow);
// How many of the kMaxClients places one address may hold (1 to kMaxClients).
void set_max_per_address(int clients);
int max_per_address();
// Listens at address for the protocol; false, with the reason, when it cannot.
bool start_service(std::string name, const ListenAddress& address, SessionFactory factory, std::string& error);
// Closes every client and listening socket (the end of the program, tests).
void stop_services();
bool services_running();
// The log of clients connecting, leaving and being refused (--log);
// refusals come one line a second at most, as a count after the first.
void set_event_log(void (*log)(std::string_view line));
// A line for that log, from a service that keeps its own clients (HTTP).
void log_event(const std::string& line);
// A client such a service refused, for the log's summary of refusals
// (service as the log names it: "HTTP").
void log_refusal(const std::string& service, const std::string& who, const std::string& reason);
// Who may connect: services that keep their own clients check it too.
const AllowList& allow_list();
// A listening socket at address, non-blocking, "::" taking IPv4 clients
// too; the port it listens on (the one chosen when asked for 0). False,
// with the reason, when it cannot listen.
bool open_listener(const ListenAddress& address, int& fd, std::uint16_t& port, std::string& error);

// What the link status window shows of each service.
struct ServiceView {
    std::string name;
    std::string address;  // where it listens
    std::uint16_t port = 0;  // the port it listens on (the one chosen when asked for 0)
    ServiceStats stats;
    std::vector<std::string> clients;  // their addresses, in order of arrival
    std::vector<std::string> peers;    // the same clients as "address:port"
};
std::vector<ServiceView> service_views();
int client_count();  // all services

// ---- Servers of their own -----------------------------------------------------
// Joins a protocol served elsewhere: its name and where that server listens,
// as the link status window shows them, and who its clients are now (as
// "address:port", for the window; none when not given). Returns its number for takes.
using ClientList = std::function<std::vector<std::string>()>;
int attach_server(std::string name, std::string address_text, std::uint16_t port, ClientList clients = {});
void detach_server(int server);
// A request it answered, refused or not, for the window's counts.
void count_request(int server, bool refused);

// ---- Takes ------------------------------------------------------------------
enum class TakeCheck { ok, link_down, out_of_range, inhibited, locked, queue_full };
// A take refused here (not one out of range) is announced to the model as
// asked for and refused: call it once per take the client asks for.
TakeCheck check_take(const Client& client, int output, int input);
// The same for a take from address through a server of its own.
TakeCheck check_take(int server, const std::string& address, int output, int input);
// What a refusal says: "the crosspoint is inhibited", "locked by 192.0.2.7 (Videohub)".
std::string take_refusal(TakeCheck check, int output);
// How many more takes the client may queue now: its takes, each other
// client's in turn beside them, must go out within kTakeWaitMs at the line's
// rate. A block of several lines is checked against it first.
std::size_t takes_room(const Client& client);
// Whether the link to the frame is up: no take is asked of a dead link.
bool link_up();
// Queues a checked take.
void submit_take(Client& client, std::uint8_t output, std::uint8_t input);
void submit_take(int server, const std::string& address, std::uint8_t output, std::uint8_t input);
// How many takes a second the line carries (its rate over the bits of a take
// frame); the queue is handed to the line no faster, and bounded by it.
void set_take_rate(double takes_per_second);
// Hands queued takes to the line, as requests of the frame's model, in turns
// between the clients, as fast as the line carries them; the rest wait for
// the next pass, which the layer's timer brings about.
void send_queued_takes();
std::size_t takes_waiting();

// ---- Locks ------------------------------------------------------------------
enum class LockState { unlocked, owned, other };  // as one client sees an output
LockState lock_state(const Client& client, int output);
// Locks an output for the client's address; false when another holds it.
bool lock_output(const Client& client, int output);
// Unlocks an output the client's address holds (or nobody does); false when another holds it.
bool unlock_output(const Client& client, int output);
// Unlocks an output whoever holds it.
void force_unlock(const Client& client, int output);
// The address holding an output, or "".
const std::string& lock_holder(int output);
// The protocol the output's lock was taken through ("Videohub", "SW-P-08"), or "".
const std::string& lock_protocol(int output);
// Announces which outputs' locks a request changed (once per request): the
// model tells its subscribers, every session among them. The changes of
// hands the request made go to the log.
void announce_locks(std::span<const std::uint8_t> outputs);

}  // namespace net
