// The routing page's server side without sockets: the take requests of the
// JSON API (strict bodies, who may ask, every answer), the JSON of the
// frame's tables, and the events the feed of confirmed state turns into.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "model/frame.h"
#include "model/link_state.h"
#include "model/system_tables.h"
#include "model/model.h"
#include "net/net_service.h"
#include "net/web/page_files.h"
#include "net/web/panel_feed.h"
#include "net/web/panel_json.h"
#include "net/web/take_request.h"
#include "support/test_support.h"

namespace {

using Json = nlohmann::json;

// The text is a std::string because one case holds a NUL, where a plain C string would end.
struct Case {
    const char* name;
    std::string text;
    bool good;
};

TEST(WebTakeBody, OnlyAnObjectOfTwoWholeNumbersInRangeIsATake) {
    // The numbers are judged as written, not by value: 5.0 and 1e1 are refused although both are
    // whole. The second good case sits on the limits, output 1 and input 256. The case with a NUL
    // gives its length, 27, since the string constructor would otherwise stop at the NUL after 13
    // characters.
    const Case cases[] = {
        {"plain", R"({"output": 5, "input": 10})", true},
        {"members the other way round, blanks and line breaks", "\n{ \"input\" : 256 ,\r\n\t\"output\":1 }\n", true},
        {"not JSON", "output=5&input=10", false},
        {"empty", "", false},
        {"trailing comma", R"({"output": 5, "input": 10,})", false},
        {"comment", R"({"output": 5, /* x */ "input": 10})", false},
        {"text after the object", R"({"output": 5, "input": 10} {})", false},
        {"an array", "[5, 10]", false},
        {"numbers as text", R"({"output": "5", "input": "10"})", false},
        {"a fraction", R"({"output": 5.0, "input": 10})", false},
        {"an exponent", R"({"output": 5, "input": 1e1})", false},
        {"true", R"({"output": true, "input": 10})", false},
        {"null", R"({"output": null, "input": 10})", false},
        {"zero", R"({"output": 0, "input": 10})", false},
        {"past 256", R"({"output": 257, "input": 10})", false},
        {"negative", R"({"output": -5, "input": 10})", false},
        {"beyond 64 bits", R"({"output": 184467440737095516160, "input": 10})", false},
        {"input missing", R"({"output": 5})", false},
        {"an unknown member", R"({"output": 5, "input": 10, "level": 1})", false},
        {"a member twice", R"({"output": 5, "input": 10, "output": 6})", false},
        {"a nested object", R"({"output": {"n": 5}, "input": 10})", false},
        {"ill-formed UTF-8 in a string", "{\"output\": 5, \"input\": 10, \"\xC3\x28\": 1}", false},
        {"a NUL inside", std::string("{\"output\": 5,\0 \"input\": 10}", 27), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int output = 0, input = 0;
        std::string reason;
        EXPECT_EQ(web::parse_take(c.text, output, input, reason), c.good) << reason;
        if (c.good) {
            EXPECT_GE(output, 1);
            EXPECT_LE(input, 256);
        } else {
            // A refusal must always say why, as the reason is what the client gets to read.
            EXPECT_FALSE(reason.empty());
        }
    }
    int output = 0, input = 0;
    std::string reason;
    // The loop above checks only ranges; this shows that the two numbers are not swapped and are
    // still counted from 1, as the client wrote them.
    ASSERT_TRUE(web::parse_take(R"({"output": 5, "input": 10})", output, input, reason));
    EXPECT_EQ(output, 5);
    EXPECT_EQ(input, 10);
}

TEST(WebTakeRequest, PagesOfOtherSitesAreKnownByOriginOrFetchSite) {
    // Either header is enough to mark a request as foreign. An Origin must match Host in name and
    // port, while letter case and the scheme are ignored, so https in front of a proxy still
    // matches. Without an Origin, the fetch site decides, and with neither header the request
    // passes, as scripts outside a browser send none. An Origin with no Host to compare it with
    // counts as foreign.
    struct Row {
        const char* name;
        const char* host;
        const char* origin;
        const char* site;
        bool cross;
    } rows[] = {
        {"a script without either", "192.0.2.1:8080", "", "", false},
        {"this page", "192.0.2.1:8080", "http://192.0.2.1:8080", "same-origin", false},
        {"this page, letter case", "Frame-GW:8080", "http://frame-gw:8080", "", false},
        {"behind a TLS proxy", "frame-gw", "https://frame-gw", "", false},
        {"typed in the address bar", "192.0.2.1:8080", "", "none", false},
        {"another site", "192.0.2.1:8080", "http://evil.example", "cross-site", true},
        {"another site, old browser", "192.0.2.1:8080", "http://evil.example", "", true},
        {"another port of this host", "192.0.2.1:8080", "http://192.0.2.1:9000", "same-site", true},
        {"a sandboxed frame", "192.0.2.1:8080", "null", "", true},
        {"fetch site alone", "192.0.2.1:8080", "", "cross-site", true},
        {"no Host", "", "http://192.0.2.1:8080", "", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(web::cross_site(r.host, r.origin, r.site), r.cross);
    }
}

TEST(WebTakeRequest, ThePageAnswersOnlyUnderTheNamesThisServerGoesBy) {
    // The buffer starts zeroed and gethostname is given one byte less, so the name ends in a NUL
    // even if it had to be cut.
    char own[256] = {};
    ASSERT_EQ(::gethostname(own, sizeof own - 1), 0);
    const std::string self = own;
    const std::vector<std::string> given = {"gw.example", "Router-GW"};
    // Addresses and a missing Host pass without a list. A name has to match whole, after port,
    // letter case and a closing root dot are set aside: "router-gw.:8080" is the given
    // "Router-GW", but "gw.example.evil.example" only begins like a given name and is refused.
    struct Row {
        std::string name;
        std::string host;
        bool known;
    } rows[] = {
        {"no Host", "", true},
        {"an address", "192.0.2.1:8080", true},
        {"an address without the port", "10.0.0.7", true},
        {"an IPv6 address", "[2001:db8::7]:8080", true},
        {"localhost", "LOCALHOST:8080", true},
        {"this host's own name", self + ":8080", true},
        {"a name given", "gw.example:8080", true},
        {"a name given, letter case and root dot", "router-gw.:8080", true},
        {"a rebound name", "evil.example:8080", false},
        {"a name given as a prefix", "gw.example.evil.example", false},
        {"an unclosed bracket", "[2001:db8::7", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(web::known_host(r.host, given), r.known);
    }
}

// The type is compared whole up to its parameters, so a charset may follow but "jsonp" is not
// taken for "json". The text, urlencoded and multipart types are those an HTML form can send to
// another site without the browser asking first.
TEST(WebTakeRequest, OnlyJsonBodiesAreRead) {
    EXPECT_TRUE(web::is_json_type("application/json"));
    EXPECT_TRUE(web::is_json_type("Application/JSON; charset=utf-8"));
    EXPECT_FALSE(web::is_json_type("text/plain"));
    EXPECT_FALSE(web::is_json_type("application/x-www-form-urlencoded"));
    EXPECT_FALSE(web::is_json_type("multipart/form-data; boundary=x"));
    EXPECT_FALSE(web::is_json_type("application/jsonp"));
    EXPECT_FALSE(web::is_json_type(""));
}

// Shared by the tests through record_take, so the fixture empties it before each one. The pairs
// hold output and input counted from 0.
std::vector<std::pair<int, int>> sent_takes;
void record_take(const model::TakeRequested& e) {
    EXPECT_EQ(e.origin.protocol, "web");
    sent_takes.emplace_back(e.output, e.input);
}

struct Event {
    std::string name;
    Json data;
};

// Sets up the web service, a link that is up, a recorder of the takes that go out and a feed whose
// events are kept as parsed JSON. The members are public because the table of refusals reaches
// them through a WebPanel reference, which protected access would not allow from a derived test
// class.
class WebPanel : public TerminalTest {
public:
    WebPanel() {
        sent_takes.clear();
        // The members are already built when this body runs, so the feed is complete before the
        // model can call it.
        model::subscribe(feed);
        server = net::attach_server("web", "127.0.0.1:8080", 8080);
        model::detail::writable_link().connected = 1;
        model::detail::writable_link().ok_poll = 1;
    }
    ~WebPanel() override {
        // This body runs before the members are destroyed, so the model lets go of the feed while
        // it still exists.
        model::unsubscribe(feed);
        net::stop_services();
    }

    // Builds a request that is in order except for what the body may hold, so a refusal comes from
    // the body, the takes switch or the state of the frame and link. Body numbers count from 1.
    web::TakeAnswer ask(const std::string& body, bool takes = true) {
        web::TakeRequest request;
        request.address = "192.0.2.7";
        request.host = "192.0.2.1:8080";
        request.content_type = "application/json";
        request.body = body;
        return web::answer_take(request, {server, takes});
    }

    // Declared ahead of feed, whose callback writes to it: it is built first and destroyed last.
    std::vector<Event> events;
    web::PanelFeed feed{
        [this](std::string_view name, std::string_view data) { events.push_back({std::string(name), Json::parse(data)}); }};
    int server = 0;
    RequestedTakes recorder{record_take};
};

TEST_F(WebPanel, EveryRefusalHasItsStatusAndReason) {
    // Indexes count from 0, so this inhibits input 10 on output 5. The first row asks for that
    // same pair with takes switched off and still expects 403, which shows that the switch is
    // looked at before the inhibit.
    model::detail::writable_frame().inhibits[4][9] = 1;
    struct Row {
        const char* name;
        int status;
        // Each row builds its own answer from the fixture passed in, since some need a whole
        // request and one has to change the link around the call.
        std::function<web::TakeAnswer(WebPanel&)> make;
        const char* reason;
    } rows[] = {
        {"takes off", 403, [](WebPanel& t) { return t.ask(R"({"output":5,"input":10})", false); }, "--web-takes"},
        {"an address --allow leaves out", 403,
         [](WebPanel& t) {
             web::TakeRequest r;
             r.address_allowed = false;
             r.content_type = "application/json";
             r.body = R"({"output":1,"input":2})";
             return web::answer_take(r, {t.server, true});
         },
         "address"},
        {"another site's form", 403,
         [](WebPanel& t) {
             // Both the origin and the content type are wrong here. The expected 403 instead of
             // 415 fixes the order: where the request comes from is judged before what it carries.
             web::TakeRequest r;
             r.host = "192.0.2.1:8080";
             r.origin = "http://evil.example";
             r.content_type = "text/plain";
             r.body = R"({"output":1,"input":2})";
             return web::answer_take(r, {t.server, true});
         },
         "own page"},
        {"a body over 4 KB", 413,
         [](WebPanel& t) {
             // The body stays empty and only the mark is set. The answer must be 413, not the 400
             // an empty body would give, so the size is judged before parsing.
             web::TakeRequest r;
             r.content_type = "application/json";
             r.oversized = true;
             return web::answer_take(r, {t.server, true});
         },
         "4096"},
        {"a text body of this site", 415,
         [](WebPanel& t) {
             web::TakeRequest r;
             r.content_type = "text/plain";
             r.body = R"({"output":1,"input":2})";
             return web::answer_take(r, {t.server, true});
         },
         "application/json"},
        {"malformed", 400, [](WebPanel& t) { return t.ask(R"({"output":5,"input":})"); }, "not JSON"},
        {"out of range", 400, [](WebPanel& t) { return t.ask(R"({"output":300,"input":10})"); }, "1 to 256"},
        {"inhibited", 409, [](WebPanel& t) { return t.ask(R"({"output":5,"input":10})"); }, "inhibited"},
        {"link down", 503,
         [](WebPanel& t) {
             // Output 6 is used because 5 to 10 is inhibited here and could answer 409 instead.
             // The link is put back so that the sending pass after the loop runs with the link up.
             model::detail::writable_link().connected = 0;
             web::TakeAnswer a = t.ask(R"({"output":6,"input":10})");
             model::detail::writable_link().connected = 1;
             return a;
         },
         "link"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        web::TakeAnswer answer = r.make(*this);
        EXPECT_EQ(answer.status, r.status);
        Json body = Json::parse(answer.body);
        ASSERT_TRUE(body.contains("error"));
        EXPECT_NE(body["error"].get<std::string>().find(r.reason), std::string::npos) << body["error"];
    }
    // Takes leave only in this pass, so an empty list would prove nothing before it has run.
    net::send_queued_takes();
    EXPECT_TRUE(sent_takes.empty()) << "a refused take reached the line";
}

TEST_F(WebPanel, AGrantedTakeIsQueuedAsANetworkTakeAndCountedAsTheWebs) {
    web::TakeAnswer answer = ask(R"({"output": 5, "input": 10})");
    EXPECT_EQ(answer.status, 202);
    // Comparing parsed values leaves the order of members free. The JSON repeats the numbers
    // counted from 1, while answer.output is the index from 0: 5 becomes 4.
    EXPECT_EQ(Json::parse(answer.body), Json::parse(R"({"output":5,"input":10,"state":"pending"})"));
    EXPECT_EQ(answer.output, 4);
    EXPECT_TRUE(sent_takes.empty()) << "takes go out from the loop's pass, not from the request";
    net::send_queued_takes();
    ASSERT_EQ(sent_takes.size(), 1u);
    EXPECT_EQ(sent_takes[0], std::make_pair(4, 9));
    // Without this flag the test would pass with no web service in the list, as the checks inside
    // the loop would never run.
    bool listed = false;
    for (const net::ServiceView& v : net::service_views()) {
        if (v.name != "web") continue;
        listed = true;
        EXPECT_EQ(v.stats.takes_queued, 1u);
        EXPECT_EQ(v.stats.takes_sent, 1u);
        EXPECT_EQ(v.address, "127.0.0.1:8080");
    }
    EXPECT_TRUE(listed);
}

TEST_F(WebPanel, LabelsReachTheJsonAsTextAndAsTheScreensGlyphs) {
    // Each literal fills nine bytes, eight characters and the closing NUL. This one has a NUL as
    // its eighth character, where the label's text has to end; its markup must come through
    // unchanged as text.
    std::memcpy(model::detail::writable_frame().output_alphas[4], "<b>BOLD\0", 9);
    std::memcpy(model::detail::writable_frame().input_alphas[9], "CAM \x82\"\\ ", 9);
    std::memcpy(model::detail::writable_frame().input_alphas[0], "A\x1B[2J   ", 9);
    // Output 5 carries input 10 and output 6 carries input 1, so that both odd input labels appear
    // as an input_label below.
    model::detail::writable_frame().outputs[4] = 9;
    model::detail::writable_frame().outputs[5] = 0;
    web::TakeStates states;
    Json five = Json::parse(web::output_json(4, states));
    EXPECT_EQ(five, Json::parse(R"({"output":5,"label":"<b>BOLD","input":10,"input_label":"CAM é\"\\",
                                    "state":"confirmed","lock":null})"));
    Json six = Json::parse(web::output_json(5, states));
    EXPECT_EQ(six["input_label"], "A\u2190[2J") << "ESC is drawn as its glyph, never passed on";
    Json routes = Json::parse(web::routes_json(states));
    ASSERT_EQ(routes["outputs"].size(), 256u);
    EXPECT_EQ(routes["outputs"][255]["output"], 256);
    // Indexes 2 and 255 come out as inputs 3 and 256, in ascending order; the last one checks the
    // end of the row.
    model::detail::writable_frame().inhibits[4][2] = model::detail::writable_frame().inhibits[4][255] = 1;
    EXPECT_EQ(Json::parse(web::inhibits_json(4)), Json::parse(R"({"output":5,"inhibited":[3,256]})"));
}

TEST_F(WebPanel, EachConfirmedChangeIsOneEventOfItsKind) {
    model::take_reported(4, 9);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "route");
    EXPECT_EQ(events[0].data["outputs"].size(), 1u);
    EXPECT_EQ(events[0].data["outputs"][0]["output"], 5);
    EXPECT_EQ(events[0].data["outputs"][0]["input"], 10);

    // The copy already holds output 5 on input 10 from the report above, so applying it unchanged
    // must add no event.
    std::array<std::uint8_t, kChannels> map;
    std::memcpy(map.data(), model::frame().outputs, sizeof model::frame().outputs);
    model::map_applied(map);
    EXPECT_EQ(events.size(), 1u) << "a map that changes nothing is no change";
    // Three outputs change in one map, and the page gets one event listing those three instead of
    // three events or the whole table.
    map[1] = 7, map[2] = 8, map[3] = 9;
    model::map_applied(map);  // its differences: one change
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].data["outputs"].size(), 3u);

    // Writing the table directly tells nobody; the event comes with labels_loaded. It lists only
    // input 8, whose label differs, and has no member for outputs.
    std::memcpy(model::detail::writable_frame().input_alphas[7], "VT 8    ", 9);
    model::labels_loaded();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].name, "labels");
    EXPECT_EQ(events[2].data, Json::parse(R"({"inputs":[{"input":8,"label":"VT 8"}]})"));

    model::link_judged(false);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].name, "link");
    EXPECT_EQ(events[3].data["link"], false);
}

TEST_F(WebPanel, ATakeIsPendingUntilReportedAndNotConfirmedWhenItIsNot) {
    ASSERT_EQ(ask(R"({"output": 5, "input": 10})").status, 202);
    // Granting the take made no event by itself, as the count of one after this call shows. The
    // feed has to be told of the queued output, by its index from 0.
    feed.take_queued(4);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "take");
    EXPECT_EQ(events[0].data["outputs"][0]["state"], "pending");
    model::take_sent(4, 9, {model::Origin::network, "web"});
    EXPECT_EQ(events.size(), 1u) << "still pending: no second event";
    // A page that loads now reads the same pending state from the feed's table that open pages got
    // as an event.
    EXPECT_EQ(Json::parse(web::routes_json(feed.states()))["outputs"][4]["state"], "pending");

    model::take_reported(4, 9);
    // The report both changes the route and settles the take. One route event carries both, its
    // state already confirmed.
    ASSERT_EQ(events.size(), 2u) << "the settled take adds nothing to the route";
    EXPECT_EQ(events[1].name, "route");
    EXPECT_EQ(events[1].data["outputs"][0]["state"], "confirmed");

    // Anybody's take is awaited: here the operator's, which the frame never reports.
    model::take_sent(5, 3, {model::Origin::terminal, {}});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].data["outputs"][0]["state"], "pending");
    // Stops 10 ms short of the limit; the 20 ms added below end 10 ms past it. Time alone changes
    // nothing: the take is judged when settle_overdue_takes is called.
    term.advance(model::kTakeConfirmMs - 10);
    model::settle_overdue_takes();
    EXPECT_EQ(events.size(), 3u) << "not yet overdue";
    term.advance(20);
    model::settle_overdue_takes();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].name, "take");
    EXPECT_EQ(events[3].data["outputs"][0]["state"], "unconfirmed");
    EXPECT_EQ(Json::parse(web::routes_json(feed.states()))["outputs"][5]["state"], "unconfirmed");
    // The frame reports index 2 although 3 was asked for. The state still becomes confirmed,
    // because it speaks of the route the frame reports, not of the wish being met.
    model::take_reported(5, 2);
    EXPECT_EQ(Json::parse(web::routes_json(feed.states()))["outputs"][5]["state"], "confirmed") << "the frame's word settles it";
}

TEST(WebPage, ThePagesFilesAreBuiltIn) {
    const web::PageFile* page = web::page_file("/");
    ASSERT_NE(page, nullptr);
    // The page asks for its script by this path, so the path here and the one page_file knows have
    // to change together.
    EXPECT_NE(page->bytes.find("<script src=\"/panel.js\""), std::string_view::npos);
    ASSERT_NE(web::page_file("/panel.js"), nullptr);
    ASSERT_NE(web::page_file("/panel.css"), nullptr);
    // Paths are only looked up among the built-in files, so one that climbs out of the directory
    // simply has no entry.
    EXPECT_EQ(web::page_file("/../CMakeLists.txt"), nullptr);
    EXPECT_EQ(web::page_content_type("/panel.js"), "text/javascript; charset=utf-8");
    // Data reaches the page's elements as text only.
    EXPECT_EQ(web::page_file("/panel.js")->bytes.find("innerHTML"), std::string_view::npos);
}

}  // namespace
