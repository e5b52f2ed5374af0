/*
 * Puts the routing page, its JSON API and its event stream on the HTTP service and ties them to
 * the frame's model through one shared Panel. A request first has its Host checked, then reaches a
 * handler that reads the model or, for a take, goes through answer_take to the network service.
 * Changes travel the other way: the model calls the feed, and the feed publishes to the stream.
 * Handlers look at the shared Panel when they run, so add_panel fills it in before it adds them.
 */
#include "net/web/web_panel.h"

#include <charconv>
#include <memory>
#include <optional>

#include "model/events.h"
#include "model/system_tables.h"
#include "model/view.h"
#include "net/http/http_server.h"
#include "net/net_service.h"
#include "net/web/page_files.h"
#include "net/web/panel_feed.h"
#include "net/web/panel_json.h"
#include "net/web/take_request.h"

namespace web {
namespace {

constexpr const char* kEvents = "/events";
constexpr const char* kJson = "application/json";

struct Panel {
    PanelOptions options;
    std::unique_ptr<PanelFeed> feed;
    // Negative while not attached to the network service; remove_panel tests for this.
    int server = -1;
};
Panel panel;

StatusFacts facts() {
    // Calling an empty std::function throws, so a panel given no device function reports an empty
    // string.
    return {model::view().link_up(), panel.options.device ? panel.options.device() : std::string(), panel.options.takes};
}

http::Response json(int status, std::string body) {
    http::Response response;
    response.status = status;
    response.content_type = kJson;
    response.body = std::move(body);
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

http::Response page(std::string_view path) {
    const PageFile* file = page_file(path);
    if (!file) return http::text(404, "not found\n");
    http::Response response;
    response.content_type = std::string(page_content_type(path));
    response.body = std::string(file->bytes);
    // The page changes with the program: always asked again, cheaply.
    response.headers.emplace_back("Cache-Control", "no-cache");
    return response;
}

http::Response inhibits(const http::Request& request) {
    std::string_view text = request.query_value("output").value_or("");
    int output = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), output);
    // from_chars stops at the first character it cannot use, so the end has to be compared as
    // well: "5x" would otherwise pass as 5. A number too big for int sets error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || output < 1 || output > kChannels)
        return json(400, error_json("output is a number from 1 to " + std::to_string(kChannels)));
    return json(200, inhibits_json(output - 1));
}

http::Response take(const http::Request& request) {
    TakeRequest ask;
    ask.address = request.peer;
    net::HostAddress host;
    // parse_host has to run first, as it fills in the host that the allow list is asked about. A
    // peer that does not parse as an address is not allowed.
    ask.address_allowed = net::parse_host(request.peer, host) && net::allow_list().allows(host);
    ask.host = request.header("Host").value_or("");
    ask.origin = request.header("Origin").value_or("");
    ask.fetch_site = request.header("Sec-Fetch-Site").value_or("");
    ask.content_type = request.header("Content-Type").value_or("");
    ask.body = request.body;
    TakeAnswer answer = answer_take(ask, {panel.server, panel.options.takes});
    net::count_request(panel.server, answer.status != 202);
    // Only a 202 carries a real output; otherwise it is -1, which the cast would turn into 255.
    // Marking the output here shows it pending at once, and a later "sent" from the network
    // service finds that state set and publishes no second event.
    if (answer.status == 202 && panel.feed) panel.feed->take_queued(static_cast<std::uint8_t>(answer.output));
    return json(answer.status, std::move(answer.body));
}

// The page and its API answer only under the names this server goes by.
std::optional<http::Response> misnamed(const http::Request& request) {
    // A missing Host becomes an empty string, which known_host lets pass.
    std::string_view host = request.header("Host").value_or("");
    if (known_host(host, panel.options.names)) return std::nullopt;
    return http::text(421, "this server is not known as " + std::string(host) +
                               " (tmrterm --http-name=NAME lets the page be reached by that name)\n");
}

// Wraps a handler so that it runs only when misnamed has no objection. A take under an unknown
// name is therefore answered with 421 before its body is looked at or the request counted.
http::Handler guarded(http::Handler handler) {
    return [handler = std::move(handler)](const http::Request& request) {
        if (std::optional<http::Response> refusal = misnamed(request)) return *refusal;
        return handler(request);
    };
}

}  // namespace

void add_panel(PanelOptions options) {
    // A second call must first detach the earlier panel: replacing the feed below destroys the old
    // one, which the model would still have as a subscriber.
    remove_panel();
    panel.options = std::move(options);
    panel.feed = std::make_unique<PanelFeed>(
        [](std::string_view name, std::string_view data) { http::publish(kEvents, http::event(name, data)); });
    model::subscribe(*panel.feed);
    // The pages that follow the stream are the service's clients, in the window.
    panel.server = net::attach_server("web", http::address_text(), http::port(), [] { return http::stream_peers(kEvents); });

    // The index file gets no route under its own name, since "/" serves it. The other files are
    // looked up again by the request's path when asked for.
    for (const PageFile& file : page_files())
        if (file.path != "/index.html")
            http::add_route("GET", std::string(file.path), guarded([](const http::Request& r) { return page(r.path); }));
    http::add_route("GET", "/", guarded([](const http::Request&) { return page("/"); }));
    http::add_route("GET", "/api/routes", guarded([](const http::Request&) { return json(200, routes_json(panel.feed->states())); }));
    http::add_route("GET", "/api/inputs", guarded([](const http::Request&) { return json(200, inputs_json()); }));
    http::add_route("GET", "/api/status", guarded([](const http::Request&) { return json(200, status_json(facts())); }));
    http::add_route("GET", "/api/inhibits", guarded(inhibits));
    http::add_route("POST", "/api/take", guarded(take), kMaxBodyBytes);
    // A page that connects (or connects again) starts from the whole state.
    http::add_stream(
        kEvents, [](const http::Request&) { return http::event("snapshot", snapshot_event(facts(), panel.feed->states())); },
        misnamed);
}

void remove_panel() {
    // The tests here and on the feed make a call with nothing added harmless, which add_panel
    // relies on the first time.
    if (panel.server >= 0) net::detach_server(panel.server);
    panel.server = -1;
    // Unsubscribing comes before the reset, so the model is not left calling a destroyed feed.
    if (panel.feed) model::unsubscribe(*panel.feed);
    panel.feed.reset();
}

}  // namespace web
