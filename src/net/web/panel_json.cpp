/*
 * Builds the JSON text of the API's answers and the stream's events from the model and the network
 * locks as they stand at the call; the take states and status facts come from the caller. One
 * builder makes the entry of an output and one that of an input, and answers and events wrap the
 * same entries in lists, so a reader meets one shape in both. Channels count from 0 in the code
 * and from 1 in the JSON.
 */
#include "net/web/panel_json.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "model/view.h"
#include "net/net_service.h"
#include "platform/cp437.h"

namespace web {
namespace {

using Json = nlohmann::ordered_json;

Json lock_of(int output) {
    const std::string& holder = net::lock_holder(output);
    // nullptr becomes a JSON null, so an entry has its lock member even when nobody holds the
    // output.
    if (holder.empty()) return nullptr;
    return Json{{"address", holder}, {"protocol", net::lock_protocol(output)}};
}

Json output_entry(int output, const TakeStates& states) {
    const model::View& frame = model::view();
    const int input = frame.route(output);
    return Json{{"output", output + 1},
                {"label", label_text(frame.output_label(output))},
                {"input", input + 1},
                {"input_label", label_text(frame.input_label(input))},
                {"state", take_state_name(states.at(output))},
                {"lock", lock_of(output)}};
}

Json input_entry(int input) { return Json{{"input", input + 1}, {"label", label_text(model::view().input_label(input))}}; }

Json all_outputs(const TakeStates& states) {
    Json list = Json::array();
    for (int o = 0; o < kChannels; ++o) list.push_back(output_entry(o, states));
    return list;
}

Json all_inputs() {
    Json list = Json::array();
    for (int i = 0; i < kChannels; ++i) list.push_back(input_entry(i));
    return list;
}

Json status(const StatusFacts& facts) {
    Json services = Json::array();
    std::size_t clients = 0;
    for (const net::ServiceView& v : net::service_views()) {
        clients += v.clients.size();
        services.push_back(Json{{"name", v.name}, {"address", v.address}, {"clients", v.clients}});
    }
    return Json{{"link", facts.link},
                {"device", facts.device},
                {"takes", facts.takes},
                {"clients", clients},
                {"services", services}};
}

// An indent of -1 keeps the text on one line, as an event's data must be. The replace handler puts
// U+FFFD where a string is not valid UTF-8; the default handler would throw.
std::string text(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

const char* take_state_name(TakeState state) {
    switch (state) {
        case TakeState::pending: return "pending";
        case TakeState::unconfirmed: return "unconfirmed";
        case TakeState::none: break;
    }
    // TakeState::none leaves the switch and ends here: an output with nothing awaited reads as
    // confirmed.
    return "confirmed";
}

// PanelFeed::mark publishes only on true, so a second take on an output already pending sends no
// second event. The index is not checked: output must lie from 0 to kChannels - 1.
bool TakeStates::set(int output, TakeState state) {
    TakeState& now = states_[static_cast<std::size_t>(output)];
    if (now == state) return false;
    now = state;
    return true;
}

std::string label_text(const Label& label) {
    // strnlen stops at kLabelChars, so a label that fills its field needs no closing zero. "CAM 1"
    // followed by three blanks counts 8 here and 5 after the loop; a label of blanks alone ends up
    // empty.
    std::size_t length = strnlen(label, kLabelChars);
    while (length > 0 && label[length - 1] == ' ') --length;
    return platform::cp437_to_utf8({label, length});
}

std::string output_json(int output, const TakeStates& states) { return text(output_entry(output, states)); }

std::string routes_json(const TakeStates& states) { return text(Json{{"outputs", all_outputs(states)}}); }

std::string inputs_json() { return text(Json{{"inputs", all_inputs()}}); }

std::string status_json(const StatusFacts& facts) { return text(status(facts)); }

std::string inhibits_json(int output) {
    Json inhibited = Json::array();
    for (int i = 0; i < kChannels; ++i)
        if (model::view().inhibited(output, i)) inhibited.push_back(i + 1);
    return text(Json{{"output", output + 1}, {"inhibited", inhibited}});
}

std::string snapshot_event(const StatusFacts& facts, const TakeStates& states) {
    return text(Json{{"status", status(facts)}, {"inputs", all_inputs()}, {"outputs", all_outputs(states)}});
}

// Entries go out whole, whatever changed in them, which is why the route, take, lock and output
// label events can share this function.
std::string outputs_event(std::span<const std::uint8_t> outs, const TakeStates& states) {
    Json list = Json::array();
    for (std::uint8_t o : outs) list.push_back(output_entry(o, states));
    return text(Json{{"outputs", list}});
}

std::string input_labels_event(std::span<const std::uint8_t> ins) {
    Json list = Json::array();
    for (std::uint8_t i : ins) list.push_back(input_entry(i));
    return text(Json{{"inputs", list}});
}

std::string link_event(bool link) { return text(Json{{"link", link}}); }

std::string error_json(const std::string& reason) { return text(Json{{"error", reason}}); }

}  // namespace web
