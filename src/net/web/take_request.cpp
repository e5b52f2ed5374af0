/*
 * Decides whether a take asked for over HTTP may go ahead, and queues it if so. answer_take runs
 * the checks in a fixed order: the switch and the headers first, then the body, last the network
 * service's own check. The first that fails sets the status and the reason, and nothing is
 * submitted unless all of them pass. known_host stands outside this chain: the panel calls it
 * before a handler runs.
 */
#include "net/web/take_request.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <set>

#include <unistd.h>

#include "model/system_tables.h"
#include "net/net_service.h"
#include "net/web/panel_json.h"

namespace web {
namespace {

using Json = nlohmann::json;

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The range is tested at 64 bits, before the cast to int: 4294967297 would otherwise narrow to 1
// and pass. A number written as 5.0 is a float to the parser and is refused.
bool channel_number(const Json& value, int& number) {
    if (!value.is_number_integer()) return false;
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n < 1 || n > static_cast<std::uint64_t>(kChannels)) return false;
        number = static_cast<int>(n);
        return true;
    }
    auto n = value.get<std::int64_t>();
    if (n < 1 || n > kChannels) return false;
    number = static_cast<int>(n);
    return true;
}

TakeAnswer refusal(int status, const std::string& reason) {
    TakeAnswer answer;
    answer.status = status;
    answer.body = error_json(reason);
    return answer;
}

}  // namespace

bool parse_take(std::string_view body, int& output, int& input, std::string& reason) {
    // Members are counted as they are read: nlohmann keeps the last of a
    // repeated one, where a strict reader refuses the body.
    bool repeated = false;
    std::set<std::string> members;
    // Depth 1 means the outermost object's own keys. insert().second is false when the name is in
    // the set already, as at the second key of {"output":1,"output":2}.
    Json::parser_callback_t note_members = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 && !members.insert(parsed.get<std::string>()).second)
            repeated = true;
        // Returning true keeps the element; false would drop it from the parsed value.
        return true;
    };
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    Json json = Json::parse(body.begin(), body.end(), note_members, false);
    if (json.is_discarded()) {
        reason = "the body is not JSON";
        return false;
    }
    if (!json.is_object()) {
        reason = "the body is not a JSON object";
        return false;
    }
    if (repeated) {
        reason = "a member is given twice";
        return false;
    }
    for (const auto& member : json.items()) {
        if (member.key() != "output" && member.key() != "input") {
            reason = "unknown member \"" + member.key() + "\"";
            return false;
        }
    }
    if (!json.contains("output") || !json.contains("input")) {
        reason = "output and input are both needed";
        return false;
    }
    // Read into locals first, so the caller's output and input change only when both numbers are
    // good.
    int out = 0, in = 0;
    if (!channel_number(json["output"], out) || !channel_number(json["input"], in)) {
        reason = "output and input are whole numbers from 1 to " + std::to_string(kChannels);
        return false;
    }
    output = out;
    input = in;
    return true;
}

bool cross_site(std::string_view host, std::string_view origin, std::string_view fetch_site) {
    if (!fetch_site.empty()) {
        std::string site = lower(trimmed(fetch_site));
        // This refuses "same-site" as well, which a browser sends for another port or a sibling
        // subdomain. The two values let through still face the Origin test below.
        if (site != "same-origin" && site != "none") return true;
    }
    if (origin.empty()) return false;
    std::string from = lower(trimmed(origin));
    std::string here = lower(trimmed(host));
    // An Origin with no Host to compare it with counts as another site's.
    if (here.empty()) return true;
    return from != "http://" + here && from != "https://" + here;
}

bool known_host(std::string_view host, const std::vector<std::string>& names) {
    std::string name = lower(trimmed(host));
    if (name.empty()) return true;
    if (name.front() == '[') {  // [2001:db8::7]:8080
        std::size_t close = name.find(']');
        if (close == std::string::npos) return false;
        name = name.substr(1, close - 1);
    } else if (std::size_t colon = name.find(':'); colon != std::string::npos) {
        // Outside brackets the first colon starts the port: localhost:8080 becomes localhost.
        name.resize(colon);
    }
    // A fully qualified name may end in a dot, so "localhost." has to compare equal to
    // "localhost".
    if (!name.empty() && name.back() == '.') name.pop_back();
    net::HostAddress address;
    if (net::parse_host(name, address) || name == "localhost") return true;
    // Zero-filled and offered one byte short, so the name is terminated even if gethostname cuts
    // it.
    char own[256] = {};
    if (::gethostname(own, sizeof own - 1) == 0) {
        std::string self = lower(own);
        // The host's full name and its first part both pass: a machine called frame.example also
        // answers to frame.
        if (name == self || name == self.substr(0, self.find('.'))) return true;
    }
    // The given names are lowered but not stripped as the request's was, so they should be written
    // without a port.
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return lower(n) == name; });
}

bool is_json_type(std::string_view content_type) {
    std::string_view type = content_type.substr(0, content_type.find(';'));
    return lower(trimmed(type)) == "application/json";
}

TakeAnswer answer_take(const TakeRequest& request, const TakeTarget& target) {
    if (!target.takes_enabled) return refusal(403, "takes from the page are off (tmrterm --web-takes allows them)");
    if (!request.address_allowed) return refusal(403, "this address may not make takes");
    if (cross_site(request.host, request.origin, request.fetch_site))
        return refusal(403, "takes come only from this server's own page");
    if (request.oversized || request.body.size() > kMaxBodyBytes)
        return refusal(413, "the body is over " + std::to_string(kMaxBodyBytes) + " bytes");
    if (!is_json_type(request.content_type)) return refusal(415, "the body must be application/json");
    int output = 0, input = 0;
    std::string reason;
    if (!parse_take(request.body, output, input, reason)) return refusal(400, reason);
    // The JSON counts channels from 1 and the network service from 0: output 5 goes on as 4.
    const int out = output - 1, in = input - 1;
    switch (net::TakeCheck check = net::check_take(target.server, request.address, out, in)) {
        case net::TakeCheck::ok: break;
        case net::TakeCheck::link_down: return refusal(503, net::take_refusal(check, out));
        case net::TakeCheck::out_of_range: return refusal(400, net::take_refusal(check, out));
        case net::TakeCheck::inhibited:
        case net::TakeCheck::locked: return refusal(409, net::take_refusal(check, out));
        case net::TakeCheck::queue_full: return refusal(503, net::take_refusal(check, out));
    }
    // Both numbers fit a byte only after the subtraction: channel 256 travels as 255.
    net::submit_take(target.server, request.address, static_cast<std::uint8_t>(out), static_cast<std::uint8_t>(in));
    TakeAnswer answer;
    answer.status = 202;
    answer.output = out;
    // The body repeats the numbers from 1 as the client sent them, while answer.output counts from
    // 0. The state is pending because the take has only been queued.
    answer.body = nlohmann::ordered_json{{"output", output}, {"input", input}, {"state", "pending"}}.dump();
    return answer;
}

}  // namespace web
