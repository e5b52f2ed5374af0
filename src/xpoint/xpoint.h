// The crosspoint map: the live map screen, takes in both directions, the
// tally log and the inhibit matrix.
#pragma once

#include <cstdint>

#include "model/events.h"

// ---- Screen ----------------------------------------------------------------
// The first input and the first output the map shows.

void crosspoint_map();
void show_qmtprts_xy();

// ---- Takes, map updates and tally --------------------------------------------
// Sends the take, unless inhibited; the model hears of it as asked for by `origin`.
// Takes asked for elsewhere come through the model (model::request_take) and
// go out from here too, once the link is found up.
void send_take(std::int16_t out, std::int16_t in, const model::TakeOrigin& origin = {});

// ---- Refusals -------------------------------------------------------------------
constexpr const char* kTakeInhibitedText = "Crosspoint Inhibited - Take Refused";
constexpr const char* kLinkDownTakeText = "Link Down - Take Not Sent";
constexpr const char* kRoutedNotInhibitedText = "Routed Crosspoint Cannot Be Inhibited";

// Registers the receive handlers of this subsystem with the receive pump,
// and subscribes its readers (undo, take tracking, tally, map, routing
// list) and its take sender (the takes requested of the model) to the
// frame's model.
void register_xpoint_handlers();
