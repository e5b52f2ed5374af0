// The HTTP service on real sockets, driven by the platform's wait as the
// program drives it: routes, bounds, hostile clients and event streams.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/http/http_server.h"
#include "net/net_service.h"
#include "net/protocols.h"
#include "net/videohub/videohub_server.h"
#include "platform/platform.h"
#include "platform/real_time_backend.h"
#include "support/loopback_client.h"
#include "support/test_support.h"

namespace {

// A client on a real socket, read by the test between loop passes.
class RawClient : public LoopbackClient {
public:
    // The stalled-stream test passes 4096 here, so that little unread data fits at the client's
    // end and the rest is left for the service to hold.
    explicit RawClient(std::uint16_t port, int receive_buffer = 0)
        : LoopbackClient(port, {.receive_buffer = receive_buffer}) {}
    void read() { read_into(text); }
    bool has(const std::string& what) const { return text.find(what) != std::string::npos; }
    // The status of the first answer, 0 before its status line is in.
    int status() const {
        // "HTTP/1.1 " is nine characters long, so the three digits sit at 9 to 11 and twelve
        // characters are enough to read them: "HTTP/1.1 404 Not Found" gives 404. A shorter or
        // different beginning gives 0, which the tests also use to mean that no answer came.
        if (text.rfind("HTTP/1.", 0) != 0 || text.size() < 12) return 0;
        return std::stoi(text.substr(9, 3));
    }
    // Before the blank line has arrived, find gives npos and the whole text so far counts as the
    // head.
    std::string head() const { return text.substr(0, text.find("\r\n\r\n")); }
    std::string body() const {
        // An empty result can mean an answer without a body or headers that are still incomplete,
        // so wait for the blank line first. The 4 skips the blank line's own "\r\n\r\n".
        std::size_t at = text.find("\r\n\r\n");
        return at == std::string::npos ? std::string() : text.substr(at + 4);
    }

    // Everything read since the connection was made. It is not cleared between answers, so has()
    // also finds older text.
    std::string text;
};

// At file scope because the log hook below captures nothing. Each line is copied in, and the
// fixture's constructor empties the list so that a test sees its own lines.
std::vector<std::string> logged;

// Gives each test a freshly started service on a port of its own, with two routes to ask. The
// service works while the platform waits, so a test sends something and then calls run_until() to
// let the service act and the clients read.
class HttpServer : public ::testing::Test {
protected:
    // The event log, the allow list and the routes outlive a single test, so they are put in a
    // known state before the service starts.
    HttpServer() {
        logged.clear();
        net::set_event_log([](std::string_view line) { logged.emplace_back(line); });
        net::set_allow_list({});
        http::clear_routes();
        http::add_route("GET", "/hello", [](const http::Request& r) {
            http::Response answer = http::text(200, "hello " + r.peer + " " +
                                                        std::string(r.query_value("who").value_or("nobody")) + " " +
                                                        std::string(r.header("x-test").value_or("-")) + "\n");
            answer.headers.emplace_back("X-Extra", "yes");
            return answer;
        });
        // The last argument is the largest body this route takes: 4096 bytes are answered, 4097
        // get status 413.
        http::add_route(
            "POST", "/echo", [](const http::Request& r) { return http::text(200, "got " + std::to_string(r.body.size())); },
            4096);
        std::string error;
        // Port 0 lets the system pick a free port, so the real number has to be asked for once the
        // start has succeeded. EXPECT is used since gtest's ASSERT macros cannot return from a
        // constructor.
        EXPECT_TRUE(http::start({"127.0.0.1", 0}, error)) << error;
        port = http::port();
    }
    // The clients hang up before the service stops. The per-address limit goes back to its default
    // because one test changes it, and the other services are stopped because one test starts
    // Videohub. The log hook goes last, so lines written while stopping still have somewhere to
    // go.
    ~HttpServer() override {
        clients.clear();
        net::set_max_per_address(net::kDefaultMaxPerAddress);
        http::stop();
        http::clear_routes();
        net::stop_services();
        net::set_event_log(nullptr);
    }

    // The reference stays good while more clients are added, since the vector holds pointers; it
    // ends with clients.clear() or pop_back(). Being connected means that the system completed the
    // handshake, not that the service has accepted the client yet.
    RawClient& add_client(int receive_buffer = 0) {
        clients.push_back(std::make_unique<RawClient>(port, receive_buffer));
        EXPECT_TRUE(clients.back()->connected());
        return *clients.back();
    }

    // Reads the clients held in the vector. A client kept elsewhere, like the Videohub one in the
    // slow-client test, must be read by the condition itself.
    bool run_until(const std::function<bool()>& done, int limit_ms) {
        return passes_until([&] { for (auto& c : clients) c->read(); }, done, limit_ms, 10);
    }

    // One request on a fresh connection, and its whole answer (the service closes after it).
    RawClient& exchange(const std::string& request) {
        RawClient& c = add_client();
        c.send(request);
        EXPECT_TRUE(run_until([&] { return c.status() != 0 && c.has("\r\n\r\n"); }, 3000)) << request;
        // The wait above ends with the headers, so a condition that is never true gives 20 ms more
        // of passes for the rest of the body to come in.
        run_until([] { return false; }, 20);
        return c;
    }

    // Members are built before the constructor's body and destroyed after the destructor's, so
    // this backend is in place for both the start and the stop of the service.
    RealTimeBackend clock;
    std::uint16_t port = 0;
    std::vector<std::unique_ptr<RawClient>> clients;
};

// One header line without the blank line that ends the head: a request that uses it still has to
// add "\r\n".
const char* kClose = "Connection: close\r\n";

}  // namespace

// The table's requests stop after their last header; the loop adds the Connection header, the
// blank line and, for a POST, a body of the stated length.
TEST_F(HttpServer, RoutesAnswerWithTheSecurityHeadersAndNoCrossOriginAccess) {
    struct Case {
        std::string request;
        int status;
        // A 200 answer's body must begin with this text and an error's body must contain it
        // somewhere. For the last row it is empty, so there the status and headers alone are
        // tested.
        std::string in_body;
    } cases[] = {
        {"GET /hello?who=ops HTTP/1.1\r\nHost: x\r\nX-Test: 7\r\n", 200, "hello 127.0.0.1 ops 7\n"},
        {"HEAD /hello HTTP/1.1\r\nHost: x\r\n", 200, ""},
        {"GET /nothing HTTP/1.1\r\nHost: x\r\nOrigin: http://evil.example\r\n", 404, "not found"},
        {"GET /hello/ HTTP/1.1\r\nHost: x\r\n", 404, "not found"},
        {"OPTIONS /echo HTTP/1.1\r\nHost: x\r\nOrigin: http://evil.example\r\n"
         "Access-Control-Request-Method: POST\r\n",
         405, "method not allowed"},
        {"DELETE /hello HTTP/1.1\r\nHost: x\r\n", 405, "method not allowed"},
        {"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 4096\r\n", 200, "got 4096"},
        {"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 4097\r\n", 413, "too large"},
        {"POST /hello HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n", 405, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        std::string request = c.request + kClose + "\r\n";
        // "Content-Length: " is 16 characters, so the number starts at at + 16 and stoul stops at
        // the line end. A row with 4097 thus sends 4097 bytes, one over the route's bound.
        if (auto at = c.request.find("Content-Length: "); at != std::string::npos && c.request.rfind("POST", 0) == 0)
            request += std::string(std::stoul(c.request.substr(at + 16)), 'b');
        RawClient& client = exchange(request);
        EXPECT_EQ(client.status(), c.status);
        // The line breaks on both sides make this match one whole header line. It is checked for
        // refusals as well as for served routes.
        EXPECT_TRUE(client.has("\r\nContent-Security-Policy: default-src 'self'\r\n"));
        EXPECT_TRUE(client.has("\r\nX-Content-Type-Options: nosniff\r\n"));
        // Without such a header a browser does not let a page of another origin read the answer;
        // the OPTIONS row asks for that permission as a browser's preflight would.
        EXPECT_EQ(client.head().find("Access-Control-"), std::string::npos);
        bool head = c.request.rfind("HEAD", 0) == 0;
        if (head) {
            // The answer to HEAD has the headers of the GET but must not carry its body.
            EXPECT_EQ(client.body(), "");
        } else if (c.status == 200) {
            EXPECT_EQ(client.body().find(c.in_body), 0u);
        } else {
            EXPECT_NE(client.body().find(c.in_body), std::string::npos);
        }
    }
    EXPECT_TRUE(exchange(std::string("GET /hello HTTP/1.1\r\nHost: x\r\n") + kClose + "\r\n").has("\r\nX-Extra: yes\r\n"));
    // The refusal of a method names the one that the path does have.
    EXPECT_TRUE(exchange(std::string("DELETE /echo HTTP/1.1\r\nHost: x\r\n") + kClose + "\r\n").has("\r\nAllow: POST\r\n"));
}

TEST_F(HttpServer, BodiesAndHeadersAreBounded) {
    // A chunked body gives no length first: it is read on and refused at its end.
    std::string chunk(3000, 'c');
    // BB8 is 3000 in hexadecimal, the length of the chunk after it. Two chunks make 6000 bytes,
    // over the route's 4096, while the single chunk of the second request fits.
    std::string chunked = std::string("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n") + kClose +
                          "\r\nBB8\r\n" + chunk + "\r\nBB8\r\n" + chunk + "\r\n0\r\n\r\n";
    EXPECT_EQ(exchange(chunked).status(), 413);
    std::string small = std::string("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n") + kClose +
                        "\r\nBB8\r\n" + chunk + "\r\n0\r\n\r\n";
    EXPECT_TRUE(exchange(small).has("got 3000"));

    // 8192 characters of padding must be refused with 431 and 7168 must pass, so the two requests
    // hold the header bound between them.
    std::string header = "X-Padding: " + std::string(8 * 1024, 'p') + "\r\n";
    RawClient& big = exchange(std::string("GET /hello HTTP/1.1\r\nHost: x\r\n") + header + kClose + "\r\n");
    EXPECT_EQ(big.status(), 431);
    std::string fits = "X-Padding: " + std::string(7 * 1024, 'p') + "\r\n";
    EXPECT_EQ(exchange(std::string("GET /hello HTTP/1.1\r\nHost: x\r\n") + fits + kClose + "\r\n").status(), 200);
    // Far over what a connection may hold: the library refuses it itself.
    std::string huge = "X-Padding: " + std::string(64 * 1024, 'p') + "\r\n";
    RawClient& refused = exchange(std::string("GET /hello HTTP/1.1\r\nHost: x\r\n") + huge + "\r\n");
    // The exact status is the library's choice, so any error will do. This request does not ask
    // for the connection to be closed, so the closing awaited next is the service's own doing.
    EXPECT_GE(refused.status(), 400);
    EXPECT_TRUE(run_until([&] { return refused.closed; }, 2000));
}

TEST_F(HttpServer, MalformedRequestsAreRefusedAndTheServiceGoesOn) {
    const char* garbage[] = {
        "\x01\x02\x03 HELLO\r\n\r\n",
        "GET\r\n\r\n",
        "GET /hello HTTP/9.9\r\nHost: x\r\n\r\n",
        "GET /hello HTTP/1.1\r\nHost: x\r\nContent-Length: -4\r\n\r\n",
        "GET /hello HTTP/1.1\r\nBad Header Without Colon\r\n\r\n",
    };
    for (const char* g : garbage) {
        SCOPED_TRACE(g);
        RawClient& c = add_client();
        c.send(g);
        // Refused with an error status, or simply closed: never answered as a route, never left hanging.
        EXPECT_TRUE(run_until([&] { return c.closed || c.status() >= 400; }, 3000));
        // Status 0 is accepted here too: it is what a connection closed without an answer leaves.
        EXPECT_NE(c.status(), 200);
    }
    EXPECT_EQ(exchange(std::string("GET /hello HTTP/1.1\r\nHost: x\r\n") + kClose + "\r\n").status(), 200);
}

TEST_F(HttpServer, ASlowClientIsClosedAfterTenSecondsWhileOthersAreServed) {
    std::string error;
    ASSERT_TRUE(net::start_protocol("Videohub", {"127.0.0.1", 0}, error)) << error;
    // Kept outside the clients vector, so run_until() does not read it; the condition below does.
    RawClient videohub_client(net::service_views().at(0).port);
    ASSERT_TRUE(videohub_client.connected());

    // Two ways to hold a connection without a request: this one keeps sending header bytes, the
    // next sends nothing at all. Both must be closed.
    RawClient& slow = add_client();
    RawClient& idle = add_client();
    std::int64_t started = platform::now_ms();
    // The blank line is missing, so the head stays open and each later "X" only makes it longer.
    slow.send("GET /hello HTTP/1.1\r\nHost: x\r\n");
    int pings = 0;
    std::int64_t next_byte = started;
    // A header byte every half second keeps the connection busy, never complete.
    bool closed = run_until(
        [&] {
            videohub_client.read();
            if (platform::now_ms() >= next_byte && !slow.closed) {
                slow.send("X");
                // Stepping from the planned time and not from now keeps the pace when a pass runs
                // late: bytes go at 0, 500, 1000 ms and so on, about twenty in ten seconds.
                next_byte += 500;
                // The Videohub client and a new HTTP client are answered meanwhile.
                videohub_client.send("PING:\n\n");
                ++pings;
            }
            return slow.closed && idle.closed;
        },
        13000);
    std::int64_t lasted = platform::now_ms() - started;
    ASSERT_TRUE(closed);
    EXPECT_GE(lasted, 9500);
    EXPECT_LE(lasted, 12000);
    EXPECT_EQ(slow.status(), 0) << "never answered as a request";
    std::size_t acks = 0;
    for (std::size_t at = videohub_client.text.find("ACK\n\n"); at != std::string::npos;
         at = videohub_client.text.find("ACK\n\n", at + 1))
        ++acks;
    // The last PING may have gone out in the pass that ended the wait, so one answer may still be
    // missing.
    EXPECT_GE(static_cast<int>(acks), pings - 1);
    // Ten seconds at two a second make about 20; 18 leaves room for a slow machine and still shows
    // that the loop was not held up.
    EXPECT_GE(pings, 18);
    EXPECT_EQ(exchange(std::string("GET /hello HTTP/1.1\r\nHost: x\r\n") + kClose + "\r\n").status(), 200);
    EXPECT_GE(http::stats().timed_out, 1u);
}

TEST_F(HttpServer, ConnectionsOverTheLimitsOrNotAllowedAreRefusedAndCounted) {
    // One address holds at most its share, as for the other services.
    net::set_max_per_address(3);
    for (int k = 0; k < 3; ++k) add_client();
    // The service accepts connections during passes, so the three must be counted as open before a
    // fourth can be the one too many.
    ASSERT_TRUE(run_until([] { return http::stats().open == 3; }, 3000));
    RawClient& fourth = add_client();
    ASSERT_TRUE(run_until([&] { return fourth.closed; }, 3000));
    // The counter runs on through the whole test: 1 here, then 2 for the overall limit and 3 for
    // the allow list.
    EXPECT_EQ(http::stats().refused, 1u);
    EXPECT_NE(logged.back().find("REFUSED, 3 CONNECTIONS FROM THIS ADDRESS"), std::string::npos);
    clients.clear();
    ASSERT_TRUE(run_until([] { return http::stats().open == 0; }, 3000));

    net::set_max_per_address(net::kMaxClients);
    for (int k = 0; k < http::kMaxConnections; ++k) add_client();
    ASSERT_TRUE(run_until([] { return http::stats().open == http::kMaxConnections; }, 3000));
    RawClient& over = add_client();
    ASSERT_TRUE(run_until([&] { return over.closed; }, 3000));
    // A client over the overall limit is closed without a single byte of answer.
    EXPECT_EQ(over.text, "");
    EXPECT_EQ(http::stats().refused, 2u);
    // Within a second of the last refusal it comes in the summary line.
    ASSERT_TRUE(run_until([] { return logged.back().find("32 CONNECTIONS OPEN") != std::string::npos; }, 3000));
    EXPECT_NE(logged.back().find("127.0.0.1:"), std::string::npos);

    clients.clear();
    ASSERT_TRUE(run_until([] { return http::stats().open == 0; }, 3000));
    net::AllowList only;
    std::string error;
    ASSERT_TRUE(only.parse("10.0.0.0/8", error));
    net::set_allow_list(only);
    RawClient& stranger = add_client();
    stranger.send(std::string("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(run_until([&] { return stranger.closed; }, 3000));
    EXPECT_EQ(stranger.status(), 0);
    EXPECT_EQ(http::stats().refused, 3u);
    // Within a second of the last refusal it comes in the summary line.
    ASSERT_TRUE(run_until([] { return logged.back().find("NOT ALLOWED") != std::string::npos; }, 3000));
    EXPECT_NE(logged.back().find("REFUSED"), std::string::npos);
}

TEST_F(HttpServer, AFloodOfRefusedClientsIsLoggedAsACountNotALineEach) {
    net::AllowList only;
    std::string error;
    ASSERT_TRUE(only.parse("10.0.0.0/8", error));
    net::set_allow_list(only);
    constexpr std::uint64_t kFlood = 100;
    for (std::uint64_t k = 1; k <= kFlood; ++k) {
        add_client();  // one at a time: the listening backlog is short
        // Waiting for the exact count proves that each client was refused before the next one
        // knocks.
        ASSERT_TRUE(run_until([k] { return http::stats().refused == k; }, 2000));
        clients.pop_back();
    }
    // The summary of the rest follows the second's end.
    auto logged_refusals = [] {
        std::uint64_t n = 0;
        for (const std::string& line : logged) {
            // A line for a single client counts one. A summary such as "HTTP 99 MORE CLIENT..."
            // counts the number that starts after the five characters of "HTTP ". One line and a
            // summary of 99 thus add up to the 100 refused.
            if (line.rfind("HTTP CLIENT ", 0) == 0 && line.find(" REFUSED, NOT ALLOWED") != std::string::npos)
                ++n;
            else if (std::size_t more = line.find(" MORE CLIENT"); line.rfind("HTTP ", 0) == 0 && more != std::string::npos)
                n += std::stoull(line.substr(5, more - 5));
        }
        return n;
    };
    ASSERT_TRUE(run_until([&] { return logged_refusals() == kFlood; }, 4000)) << logged_refusals();
    // A hundred refusals may leave at most four lines, whatever else was logged included.
    EXPECT_LE(logged.size(), 4u) << logged.back();
    EXPECT_NE(logged.back().find("REFUSED (NOT ALLOWED), THE LAST 127.0.0.1:"), std::string::npos) << logged.back();
}

TEST_F(HttpServer, StreamsStartWithTheirOpeningEventsAndCarryWhatIsPublished) {
    // What this handler returns is sent to a client as its stream opens, ahead of anything
    // published.
    http::add_stream("/events", [](const http::Request& r) { return http::event("hello", "from " + r.peer); });
    RawClient& a = add_client();
    RawClient& b = add_client();
    a.send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    b.send("GET /events HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(run_until([&] { return a.has("data: from 127.0.0.1\n\n") && b.has("data: from 127.0.0.1\n\n"); }, 3000));
    EXPECT_EQ(a.status(), 200);
    EXPECT_TRUE(a.has("\r\nContent-Type: text/event-stream"));
    EXPECT_TRUE(a.has("\r\nContent-Security-Policy: default-src 'self'\r\n"));
    EXPECT_EQ(http::stream_connections("/events"), 2);

    http::publish("/events", http::event("route", "7 2\n8 3"));
    // Nobody listens on this path; the text must not turn up in the streams of "/events".
    http::publish("/other", http::event("route", "nobody"));
    ASSERT_TRUE(run_until([&] { return a.has("event: route\ndata: 7 2\ndata: 8 3\n\n") && b.has("data: 8 3\n\n"); }, 3000));
    EXPECT_FALSE(a.has("nobody"));
    // Quiet streams and an idle kept-alive connection cost the loop nothing:
    // it wakes for the wall-clock second only.
    RawClient& idle = add_client();
    idle.send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(run_until([&] { return idle.status() == 200; }, 3000));
    int passes = 0;
    // The wait has no limit of its own here, so a pass means that something woke the loop. Two
    // seconds should give about two passes; four leaves some slack.
    for (std::int64_t end = platform::now_ms() + 2000; platform::now_ms() < end; ++passes) platform::wait_for_event();
    EXPECT_LE(passes, 4);
    // The counting loop did not read the clients, so they are read once before being asked whether
    // they were closed.
    for (auto& c : clients) c->read();
    EXPECT_FALSE(a.closed) << "a quiet stream stays open";
    EXPECT_FALSE(idle.closed);
}

TEST_F(HttpServer, AStreamThatStopsReadingIsDroppedAndTheOthersGoOn) {
    // With no opening events there is no text to wait for, so the test watches the number of
    // stream connections.
    http::add_stream("/events", [](const http::Request&) { return std::string(); });
    RawClient& reader = add_client();
    RawClient& stalled = add_client(4096);
    reader.send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    stalled.send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(run_until([] { return http::stream_connections("/events") == 2; }, 3000));
    std::string big = http::event("fill", std::string(60 * 1024, 'z'));
    int sent = 0;
    // The stalled client never reads: the test reads only the other one.
    auto stalled_index = clients.size() - 1;
    bool dropped = false;
    std::int64_t end = platform::now_ms() + 10000;
    // run_until() would read the stalled client as well, so this loop does its own passes and
    // leaves that one out.
    while (platform::now_ms() < end && !dropped) {
        http::publish("/events", big);
        ++sent;
        for (std::size_t k = 0; k < clients.size(); ++k)
            if (k != stalled_index) clients[k]->read();
        platform::wait_for_event(1);
        dropped = http::stats().dropped == 1;
    }
    ASSERT_TRUE(dropped);
    // One event is 61460 bytes, so 3 MB allow 51 of them: the 1 MB the service may hold, and room
    // for what the sockets' buffers swallow.
    EXPECT_LE(static_cast<std::size_t>(sent) * big.size(), 3u * 1024 * 1024) << "dropped soon after 1 MB unread";
    EXPECT_NE(logged.back().find("DROPPED, OVER 1 MB UNREAD"), std::string::npos);
    ASSERT_TRUE(run_until([] { return http::stream_connections("/events") == 1; }, 3000));
    http::publish("/events", http::event("after", "still here"));
    ASSERT_TRUE(run_until([&] { return reader.has("data: still here\n\n"); }, 3000));
    EXPECT_FALSE(reader.closed);
}

TEST(HttpEvents, EventTextsFollowTheStreamFormat) {
    EXPECT_EQ(http::event("route", "1 2"), "event: route\ndata: 1 2\n\n");
    // Each line of the data becomes a "data: " line and a carriage return is dropped. An empty
    // name leaves out the "event: " line.
    EXPECT_EQ(http::event("", "a\nb\r\nc"), "data: a\ndata: b\ndata: c\n\n");
    // A line break inside the name is removed, since it would start a new field. Empty data still
    // gives one empty "data: " line.
    EXPECT_EQ(http::event("x\ny", ""), "event: xy\ndata: \n\n");
}

TEST_F(HttpServer, AnswersComeOnlyFromTheLoopsWait) {
    // No thread of the service's own answers: while the loop does not wait
    // (a stuck loop), a health check gets nothing.
    RawClient& c = add_client();
    // The system completes the connection and takes these bytes without the service's help, so the
    // request is already waiting during the sleep.
    c.send(std::string("GET /hello HTTP/1.1\r\nHost: x\r\n") + kClose + "\r\n");
    ::usleep(300 * 1000);
    c.read();
    EXPECT_EQ(c.text, "");
    // The same request is answered as soon as passes run, so the silence before was the loop's and
    // not a lost request.
    EXPECT_TRUE(run_until([&] { return c.status() == 200; }, 3000));
}
