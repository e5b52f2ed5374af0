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
//     kMaxUnread bytes unread is disconnected.
//   * Confirmed state out (the feed): the layer subscribes to the frame's
//     model (model/events.h) when its first service starts, and tells
//     every session, after the model changed, which outputs changed route
//     (the frame's take reports, and the outputs a crosspoint map changed),
//     which labels changed (received, sent, loaded), that the link went YES
//     or NO, and which network locks changed. The session reads the frame
//     through the model's view (model/view.h) and renders it. Clients see
//     a route only when the frame reports it, whoever made the take.
//   * Takes: check_take() says whether a client may ask for a take (both
//     numbers in range, the crosspoint not inhibited, the output not locked
//     by another address, room in the queue); submit_take() queues it. The
//     queue goes out as ordinary send_take calls from send_queued_takes(),
//     which the loops run beside their receive pump: never while another
//     frame is being sent (a bulk send's pauses, a dial, a retrieval), and
//     the sockets are served meanwhile, pauses included. A take the frame
//     does not confirm within kConfirmMs makes the layer tell the asking
//     session route_unconfirmed(), so its client falls back to the truth.
//   * Locks: one table for every protocol, held by a client's address (all
//     its connections), kept while the program runs. The operator and the
//     workstation files are not bound by it.
//   * Servers of their own: a protocol that another server carries (the
//     routing page over HTTP) joins with attach_server(). It has no socket
//     here and no clients counted against kMaxClients; it reads the frame
//     through the model like the others, and each of its takes names the
//     address it came from, meets the same checks, queue and locks, and
//     counts as its service's.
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
constexpr std::size_t kMaxUnread = 1024 * 1024;   // queued for one client
constexpr std::size_t kReadChunk = 16 * 1024;     // one received() call at most
constexpr std::size_t kReadPerWake = 64 * 1024;   // one client, one wake of the wait
constexpr int kConfirmMs = 2000;                  // a take's report is awaited this long
constexpr std::size_t kMaxQueuedTakes = 32 * 256; // every client a full routing block
constexpr int kTakesPerPass = 256;                // sent by one send_queued_takes()

using LabelSide = model::Side;

// What a service counts, for the link status window.
struct ServiceStats {
    std::uint64_t connections = 0;  // clients let in
    std::uint64_t refused = 0;      // not allowed, or over the limit
    std::uint64_t dropped = 0;      // left too much unread
    std::uint64_t requests = 0;     // requests answered (a protocol's count)
    std::uint64_t naks = 0;         // requests refused (a protocol's count)
    std::uint64_t ignored = 0;      // acknowledged and left alone: another matrix, a command not served
    std::uint64_t takes_queued = 0;
    std::uint64_t takes_sent = 0;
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
    // ---- The feed: the terminal's tables have already changed ----
    virtual void routes_changed(std::span<const std::uint8_t> outputs) { (void)outputs; }
    virtual void labels_changed(LabelSide side, std::span<const std::uint8_t> channels) {
        (void)side;
        (void)channels;
    }
    virtual void connection_changed(bool connected) { (void)connected; }
    virtual void locks_changed(std::span<const std::uint8_t> outputs) { (void)outputs; }
    // A take this client asked for was not reported within kConfirmMs.
    virtual void route_unconfirmed(std::uint8_t output) { (void)output; }
};

using SessionFactory = std::function<std::unique_ptr<Session>(Client&)>;

// ---- Services ---------------------------------------------------------------
// Who may connect, for every service. Empty: everyone.
void set_allow_list(AllowList allow);
// Listens at address for the protocol; false, with the reason, when it cannot.
bool start_service(std::string name, const ListenAddress& address, SessionFactory factory, std::string& error);
// Closes every client and listening socket (the end of the program, tests).
void stop_services();
bool services_running();
// The log of clients connecting, leaving and being refused (--log).
void set_event_log(void (*log)(std::string_view line));
// A line for that log, from a service that keeps its own clients (HTTP).
void log_event(const std::string& line);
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
};
std::vector<ServiceView> service_views();
int client_count();  // all services

// ---- Servers of their own -----------------------------------------------------
// Joins a protocol served elsewhere: its name and where that server listens,
// as the link status window shows them, and who its clients are now (their
// addresses, for the window; none when not given). Returns its number for takes.
using ClientList = std::function<std::vector<std::string>()>;
int attach_server(std::string name, std::string address_text, std::uint16_t port, ClientList clients = {});
void detach_server(int server);

// ---- Takes ------------------------------------------------------------------
enum class TakeCheck { ok, out_of_range, inhibited, locked, queue_full };
// A take refused here (not one out of range) is announced to the model as
// asked for and refused: call it once per take the client asks for.
TakeCheck check_take(const Client& client, int output, int input);
// The same for a take from address through a server of its own.
TakeCheck check_take(int server, std::string_view address, int output, int input);
// What a refusal says: "the crosspoint is inhibited", "locked by 192.0.2.7 (Videohub)".
std::string take_refusal(TakeCheck check, int output);
// Room in the take queue: a block of several lines is checked against it first.
std::size_t takes_room();
// Queues a checked take.
void submit_take(Client& client, std::uint8_t output, std::uint8_t input);
void submit_take(int server, std::uint8_t output, std::uint8_t input);
// How a queued take goes out: send_take, installed by the program.
// The origin names the client's protocol.
void install_take_sender(void (*send)(std::int16_t output, std::int16_t input, const model::TakeOrigin& origin));
// Sends queued takes (at most kTakesPerPass) while the line is free.
void send_queued_takes();
std::size_t takes_waiting();

// ---- Locks ------------------------------------------------------------------
enum class LockState { unlocked, owned, other };  // as one client sees an output
LockState lock_state(const Client& client, int output);
// Locks an output for the client's address; false when another holds it.
bool lock_output(const Client& client, int output);
// Unlocks an output the client's address holds (or nobody does); false when another holds it.
bool unlock_output(const Client& client, int output);
void force_unlock(int output);
// The address holding an output, or "", and the protocol it was locked through.
const std::string& lock_holder(int output);
const std::string& lock_protocol(int output);
// Announces which outputs' locks a request changed (once per request): the
// model tells its subscribers, every session among them.
void announce_locks(std::span<const std::uint8_t> outputs);

}  // namespace net
