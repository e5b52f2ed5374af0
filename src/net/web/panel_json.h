// What the routing page and the JSON API say about the frame, as JSON
// text: every output with its label, its source and that source's label,
// the state of a take awaiting the frame's report and the lock; the
// inputs' labels; the link and the services; the events of the page's
// stream. Read through the frame's model and the network locks as they are
// now; labels as the glyphs the screen shows, in UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/system_tables.h"

namespace web {

// A take's progress on one output, as the page shows it: nothing awaited,
// PENDING until the frame reports the output, NOT CONFIRMED when it has
// not within the network service's confirmation time.
enum class TakeState : std::uint8_t { none, pending, unconfirmed };
const char* take_state_name(TakeState state);  // "confirmed", "pending", "unconfirmed"

class TakeStates {
public:
    TakeState at(int output) const { return states_[static_cast<std::size_t>(output)]; }
    // False when the output was in that state already.
    bool set(int output, TakeState state);

private:
    std::array<TakeState, kChannels> states_{};
};

// What /api/status reports beside the tables.
struct StatusFacts {
    bool link = false;
    std::string device;  // where the frame's line is
    bool takes = false;  // takes from the page allowed
};

// A label without its trailing blanks, as UTF-8.
std::string label_text(const Label& label);

// {"output":5,"label":..,"input":10,"input_label":..,"state":"confirmed","lock":null}
// numbered from 1; a lock is {"address":"192.0.2.7","protocol":"Videohub"}.
std::string output_json(int output, const TakeStates& states);
// {"outputs":[every output]}
std::string routes_json(const TakeStates& states);
// {"inputs":[{"input":1,"label":..}, ...]}
std::string inputs_json();
// {"link":true,"device":..,"takes":false,"clients":3,"services":[{"name":..,"address":..,"clients":[..]}]}
std::string status_json(const StatusFacts& facts);
// {"output":5,"inhibited":[2,9]}: the inputs that may not be routed to it.
std::string inhibits_json(int output);

// The events of the page's stream: their names and one-line JSON data.
// "snapshot" (status, inputs, outputs), then as things change "route"
// (outputs the frame reported), "take" (takes awaited or unconfirmed),
// "lock", "labels" (inputs, or outputs) and "link".
std::string snapshot_event(const StatusFacts& facts, const TakeStates& states);
std::string outputs_event(std::span<const std::uint8_t> outputs, const TakeStates& states);  // {"outputs":[..]}
std::string input_labels_event(std::span<const std::uint8_t> inputs);                      // {"inputs":[..]}
std::string link_event(bool link);                                                         // {"link":true}

// A refusal or an answer of the API: {"error":"reason"} or {"output":..,"input":..,"state":"pending"}.
std::string error_json(const std::string& reason);

}  // namespace web
