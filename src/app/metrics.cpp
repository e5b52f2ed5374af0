/*
 * Tallies takes, their outcomes, their report times and the link's changes as the model announces
 * them, and writes them out with the line's and the network's own figures as one page of
 * Prometheus text. A single subscriber adds each event to one shared set of counts; rendering
 * reads those counts and asks the model and the network services for their current values.
 * Counting has to be started before the first event that should show, while rendering can be
 * repeated at will because it clears nothing. Origins are entered with zeros ahead of their first
 * take, so their series don't appear out of nowhere.
 */
#include "app/metrics.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <map>
#include <vector>

#include "app/options.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "model/model.h"
#include "net/http/http_server.h"
#include "net/net_service.h"
#include "net/protocols.h"

namespace metrics {
namespace {

// Upper bounds of the report-time buckets, in seconds: a frame at line rate
// answers in tens of milliseconds; past 2 s a take counts as not confirmed.
constexpr std::array<double, 9> kReportBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2};

// The tallies of one origin. A take raises requested first and an outcome only when it settles, so
// requested can be larger than the other three together while takes are still pending.
struct TakeCounts {
    std::uint64_t requested = 0, confirmed = 0, refused = 0, never_confirmed = 0;
};

// The transparent comparison lets the map be searched with a string_view without building a
// string, and the map's order keeps the series sorted by origin on each page. A report slower than
// the last bound is in none of the buckets, only in reports and report_seconds.
struct Counts {
    std::map<std::string, TakeCounts, std::less<>> takes;
    std::array<std::uint64_t, kReportBuckets.size()> report_buckets{};  // each bucket by itself
    std::uint64_t reports = 0;
    double report_seconds = 0;
    std::uint64_t went_up = 0, went_down = 0;
};
Counts counts;

// Set during static initialisation, before main runs, and left alone by reset. It uses the system
// clock because the page gives it as seconds since the epoch, which a steady clock could not
// supply.
const double start_time = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

// Every origin the program knows, so that each series exists from the start.
void add_default_origins() {
    for (const char* origin : {"terminal", "panel", "workstation_file"}) add_take_origin(origin);
    for (const net::Protocol& protocol : net::protocols()) add_take_origin(origin_name(protocol.name));
}

// Finds an origin's tallies, adding a row of zeros if it has none. Map nodes don't move, so the
// reference survives later insertions, but not reset, which replaces the whole map.
TakeCounts& of(std::string_view origin) {
    auto at = counts.takes.find(origin);
    if (at == counts.takes.end()) at = counts.takes.emplace(std::string(origin), TakeCounts{}).first;
    return at->second;
}

// The text format, written as the exposition format wants it: a family's
// HELP and TYPE lines, then its samples; label values escaped.
class Page {
public:
    // Starts a family and has to come before its samples. Help text escapes only backslash and
    // newline; a double quote needs escaping in label values alone, which sample takes care of.
    void family(std::string_view name, std::string_view type, std::string_view help) {
        text_ += "# HELP ";
        text_ += name;
        text_ += ' ';
        for (char c : help) {
            if (c == '\\') text_ += "\\\\";
            else if (c == '\n') text_ += "\\n";
            else text_ += c;
        }
        text_ += "\n# TYPE ";
        text_ += name;
        text_ += ' ';
        text_ += type;
        text_ += '\n';
    }
    using Labels = std::initializer_list<std::pair<std::string_view, std::string_view>>;
    // Writes one line, such as tmrterm_link_changes_total{to="up"} 3. With no labels the braces
    // are left out altogether.
    void sample(std::string_view name, Labels labels, double value) {
        text_ += name;
        if (labels.size() > 0) {
            text_ += '{';
            bool first = true;
            for (const auto& [label, text] : labels) {
                if (!first) text_ += ',';
                first = false;
                text_ += label;
                text_ += "=\"";
                for (char c : text) {
                    if (c == '\\') text_ += "\\\\";
                    else if (c == '"') text_ += "\\\"";
                    else if (c == '\n') text_ += "\\n";
                    else text_ += c;
                }
                text_ += '"';
            }
            text_ += '}';
        }
        text_ += ' ';
        char number[32];
        // to_chars ignores the locale, so the decimal sign is always a point, and it gives the
        // shortest text that reads back as the same double: 3.0 becomes "3". The 32 characters are
        // enough for any double in this form.
        auto [end, error] = std::to_chars(number, number + sizeof number, value);
        text_.append(number, error == std::errc() ? end : number);
        text_ += '\n';
    }
    // Counts pass through double, which is exact up to 2^53; a larger count is rounded to the
    // nearest value a double can hold.
    void sample(std::string_view name, Labels labels, std::uint64_t value) {
        sample(name, labels, static_cast<double>(value));
    }
    // One counter or gauge without labels.
    void single(std::string_view name, std::string_view type, std::string_view help, double value) {
        family(name, type, help);
        sample(name, {}, value);
    }
    // Moves the text out, so it is the last call to make on a page.
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// "bad check" -> "bad_check": the reasons as label values.
std::string label_value(std::string_view words) {
    std::string value(words);
    for (char& c : value)
        if (c == ' ') c = '_';
    return value;
}

}  // namespace

// Reduces a name to lower-case letters, digits and underscores, dropping everything else: "Web
// Page-2" becomes "webpage2". Names that differ only in case or in dropped characters therefore
// share one origin. The takes and the network tables both use it, so their labels agree.
std::string origin_name(std::string_view name) {
    std::string origin;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_')
            origin += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return origin;
}

// Called for its side effect: a new origin gets a row of zeros, a known one keeps its tallies.
// That makes it harmless for render to repeat it for each page.
void add_take_origin(std::string_view origin) { of(origin); }

namespace {

// The three fixed names must match those in add_default_origins, or a take would open a second
// series beside the one standing at zero. The switch has no default; "unknown" is left for a value
// outside the enumeration.
std::string origin_of(const model::TakeOrigin& origin) {
    switch (origin.origin) {
        case model::Origin::terminal: return "terminal";
        case model::Origin::panel: return "panel";
        case model::Origin::workstation_file: return "workstation_file";
        case model::Origin::network: return origin_name(origin.protocol);
    }
    return "unknown";
}

// Carries the model's events into the shared counts and holds no state of its own. Requests and
// outcomes arrive as separate events and are brought together only by the origin's name, not by
// the individual take.
class Counter final : public model::Subscriber {
public:
    void take_requested(const model::TakeRequested& e) override { ++of(origin_of(e.origin)).requested; }
    // A panel's take is known only from the frame's report.
    void take_reported(const model::TakeReported& e) override {
        if (e.origin.origin == model::Origin::panel) ++of("panel").requested;
    }
    void take_settled(const model::TakeSettled& e) override {
        TakeCounts& c = of(origin_of(e.origin));
        switch (e.outcome) {
            // Being sent is not yet an outcome, so no tally moves; only the three cases below
            // count.
            case model::TakeOutcome::sent: return;
            case model::TakeOutcome::refused: ++c.refused; return;
            case model::TakeOutcome::never_confirmed: ++c.never_confirmed; return;
            case model::TakeOutcome::confirmed: break;
        }
        ++c.confirmed;
        // A negative latency is taken as zero, so the running sum of seconds, exported as part of
        // a histogram, can never go down.
        double seconds = static_cast<double>(std::max<std::int64_t>(e.latency_ms, 0)) / 1000.0;
        ++counts.reports;
        counts.report_seconds += seconds;
        // Only the first bound that is large enough gets the report: 30 ms is 0.03 s, which passes
        // over 0.005, 0.01 and 0.025 and lands in 0.05. A report of 3 s matches no bound and adds
        // to none.
        for (std::size_t k = 0; k < kReportBuckets.size(); ++k)
            if (seconds <= kReportBuckets[k]) {
                ++counts.report_buckets[k];
                break;
            }
    }
    // Each event counts as one change in the direction it names; no earlier state is compared
    // here.
    void link_judged(const model::LinkJudged& e) override { ++(e.up ? counts.went_up : counts.went_down); }
};
Counter counter;

}  // namespace

// Meant to be called once, as nothing here checks for an earlier subscription. Events from before
// the call are not in the figures.
void start_counting() {
    add_default_origins();
    model::subscribe(counter);
}

// Adds up requested alone, since a take's outcome is a second count of the same take. Panel takes
// are included, because their reports raise requested.
std::uint64_t takes_total() {
    std::uint64_t total = 0;
    for (const auto& [origin, c] : counts.takes) total += c.requested;
    return total;
}

// Zeroes the figures but keeps the subscription, so counting goes straight on. The default origins
// return at once; those of other services come back with the next render.
void reset() {
    counts = Counts{};
    add_default_origins();
}

// Builds the whole page afresh. The origins are completed first, so the takes and outcomes
// families below go through the same set of rows.
std::string render() {
    add_default_origins();
    // A service of its own (the web page's) takes as a network origin too.
    const std::vector<net::ServiceView> views = net::service_views();
    for (const net::ServiceView& v : views) add_take_origin(origin_name(v.name));
    const model::View& frame = model::view();
    const LinkCounters& c = frame.counters();
    Page page;

    page.single("tmrterm_link_up", "gauge", "1 while the link to the controller is up (CONNECTED YES), else 0.",
                frame.link_up() ? 1 : 0);
    page.family("tmrterm_link_changes_total", "counter", "Times the link to the controller went up or down.");
    page.sample("tmrterm_link_changes_total", {{"to", "up"}}, counts.went_up);
    page.sample("tmrterm_link_changes_total", {{"to", "down"}}, counts.went_down);

    page.family("tmrterm_line_bytes_total", "counter", "Bytes on the serial line: received, sent, and unsent (the device was gone).");
    page.sample("tmrterm_line_bytes_total", {{"direction", "in"}}, c.bytes_received);
    page.sample("tmrterm_line_bytes_total", {{"direction", "out"}}, c.bytes_sent);
    page.sample("tmrterm_line_bytes_total", {{"direction", "unsent"}}, c.bytes_unsent);
    page.family("tmrterm_line_frames_total", "counter",
                "Frames on the serial line: frames accepted and poll answers in; frames and one-byte requests out.");
    page.sample("tmrterm_line_frames_total", {{"direction", "in"}, {"kind", "frame"}}, frames_accepted_total());
    page.sample("tmrterm_line_frames_total", {{"direction", "in"}, {"kind", "poll_answer"}}, c.polls_answered);
    page.sample("tmrterm_line_frames_total", {{"direction", "out"}, {"kind", "frame"}}, c.frames_sent);
    page.sample("tmrterm_line_frames_total", {{"direction", "out"}, {"kind", "poll"}}, c.polls_sent);
    page.sample("tmrterm_line_frames_total", {{"direction", "out"}, {"kind", "map_request"}}, c.map_requests);
    page.sample("tmrterm_line_frames_total", {{"direction", "out"}, {"kind", "configuration_request"}},
                c.configuration_requests);
    page.family("tmrterm_line_frames_dropped_total", "counter", "Frames (or stray bytes) the receive pump dropped, by reason.");
    // Each reason gets its series even at zero; the enumeration's values serve as indexes, from 0
    // up to kDropReasons - 1.
    for (int r = 0; r < kDropReasons; ++r)
        page.sample("tmrterm_line_frames_dropped_total", {{"reason", label_value(drop_reason_name(static_cast<DropReason>(r)))}},
                    c.frames_dropped[r]);
    page.family("tmrterm_line_errors_total", "counter", "Damaged bytes the device reported, by kind, and bytes lost to a full receive ring.");
    page.sample("tmrterm_line_errors_total", {{"kind", "overrun"}}, c.overruns);
    page.sample("tmrterm_line_errors_total", {{"kind", "parity"}}, c.parity_errors);
    page.sample("tmrterm_line_errors_total", {{"kind", "framing"}}, c.framing_errors);
    page.sample("tmrterm_line_errors_total", {{"kind", "break"}}, c.breaks);
    page.sample("tmrterm_line_errors_total", {{"kind", "ring_overflow"}}, c.ring_overflow_bytes);
    page.single("tmrterm_modem_text_bytes_total", "counter", "Bytes of the modem's own answers while dialling.",
                static_cast<double>(c.modem_text_bytes));
    page.family("tmrterm_line_device_events_total", "counter", "The line's device lost, and opened again.");
    page.sample("tmrterm_line_device_events_total", {{"event", "lost"}}, c.device_losses);
    page.sample("tmrterm_line_device_events_total", {{"event", "reopened"}}, c.device_reopens);

    page.family("tmrterm_takes_total", "counter",
                "Takes made, by origin: the terminal's operator, the frame's own panels, other workstations' files, "
                "each network protocol.");
    for (const auto& [origin, t] : counts.takes) page.sample("tmrterm_takes_total", {{"origin", origin}}, t.requested);
    page.family("tmrterm_take_outcomes_total", "counter",
                "What became of the takes asked for here: confirmed by the frame's report, refused, never confirmed.");
    // A second pass over the same map, because the format wants all lines of a family together in
    // one group. The network families further down loop over the services again for the same
    // reason.
    for (const auto& [origin, t] : counts.takes) {
        page.sample("tmrterm_take_outcomes_total", {{"origin", origin}, {"outcome", "confirmed"}}, t.confirmed);
        page.sample("tmrterm_take_outcomes_total", {{"origin", origin}, {"outcome", "refused"}}, t.refused);
        page.sample("tmrterm_take_outcomes_total", {{"origin", origin}, {"outcome", "never_confirmed"}}, t.never_confirmed);
    }
    page.family("tmrterm_take_report_seconds", "histogram", "Time from a take sent to the frame's report of it.");
    // The format's buckets are cumulative, each holding all reports up to its bound, while the
    // stored ones are separate. Stored counts of 0, 0, 0, 4, 2 are written as 0, 0, 0, 4, 6.
    std::uint64_t cumulative = 0;
    for (std::size_t k = 0; k < kReportBuckets.size(); ++k) {
        cumulative += counts.report_buckets[k];
        char bound[16];
        // to_chars writes no terminating zero, so the label is cut to length by the end pointer.
        auto [end, error] = std::to_chars(bound, bound + sizeof bound, kReportBuckets[k]);
        page.sample("tmrterm_take_report_seconds_bucket", {{"le", std::string_view(bound, static_cast<std::size_t>(end - bound))}},
                    cumulative);
    }
    // Takes the total of reports rather than the running sum, so that those slower than the last
    // bound are included; it has to equal the _count sample below.
    page.sample("tmrterm_take_report_seconds_bucket", {{"le", "+Inf"}}, counts.reports);
    page.sample("tmrterm_take_report_seconds_sum", {}, counts.report_seconds);
    page.sample("tmrterm_take_report_seconds_count", {}, counts.reports);

    // Every protocol of the program, served or not, and HTTP while it is.
    struct Service {
        // One row of the network tables, its name already reduced by origin_name so that it can be
        // compared and used as a label.
        std::string protocol;
        std::uint64_t open = 0, connections = 0, refused = 0, dropped = 0;
    };
    std::vector<Service> services;
    // Rows of zeros for the known protocols come first; those being served are filled in by the
    // next loop.
    for (const net::Protocol& protocol : net::protocols()) services.push_back({origin_name(protocol.name)});
    for (const net::ServiceView& v : views) {
        std::string protocol = origin_name(v.name);
        auto at = std::find_if(services.begin(), services.end(), [&](const Service& s) { return s.protocol == protocol; });
        // A service outside the protocol list gets a row at the end. The iterator is taken from
        // insert, because growing the vector can invalidate the old one.
        if (at == services.end()) at = services.insert(services.end(), {protocol});
        *at = {protocol, v.clients.size(), v.stats.connections, v.stats.refused, v.stats.dropped};
    }
    if (http::running()) {
        http::Stats h = http::stats();
        // Added only while the server runs, so the http series are absent from the page otherwise,
        // unlike the zero rows of the protocols.
        services.push_back({"http", static_cast<std::uint64_t>(h.open), h.connections, h.refused, h.dropped});
    }
    page.family("tmrterm_network_clients", "gauge", "Network clients connected now, by protocol.");
    for (const Service& s : services) page.sample("tmrterm_network_clients", {{"protocol", s.protocol}}, s.open);
    page.family("tmrterm_network_connections_total", "counter", "Network clients let in, by protocol.");
    for (const Service& s : services) page.sample("tmrterm_network_connections_total", {{"protocol", s.protocol}}, s.connections);
    page.family("tmrterm_network_clients_refused_total", "counter",
                "Network clients refused: not on the allow-list, or the limit of clients reached.");
    for (const Service& s : services) page.sample("tmrterm_network_clients_refused_total", {{"protocol", s.protocol}}, s.refused);
    page.family("tmrterm_network_clients_dropped_total", "counter", "Network clients dropped for leaving over 1 MB unread.");
    for (const Service& s : services) page.sample("tmrterm_network_clients_dropped_total", {{"protocol", s.protocol}}, s.dropped);
    page.single("tmrterm_network_takes_waiting", "gauge", "Takes from network clients queued for the line.",
                static_cast<double>(net::takes_waiting()));

    page.single("process_start_time_seconds", "gauge", "When the program started, in seconds since the epoch.", start_time);
    page.family("tmrterm_build_info", "gauge", "The program's version; always 1.");
    // The type is spelled out because a plain 1 would convert equally well to either overload of
    // sample and the call would be ambiguous.
    page.sample("tmrterm_build_info", {{"version", kVersion}}, std::uint64_t{1});
    return page.take();
}

}  // namespace metrics
