// The take and undo that the map and the routing list share: a prompt on a
// line of the screen, then `send_take` with the inhibits applied and a
// refusal said where the screen says its refusals.
#pragma once

#include <functional>

#include "xpoint/line_prompt.h"

struct RoutingLines {
    LinePlace prompt;            // where the quick take and the undo ask
    int note_column, note_row;   // where refusals stand
};

// The quick-take prompt, opened on the destination (or, with a destination
// given, on the source), then the take. True when the prompt chose a
// crosspoint, taken or refused; output and input are then that crosspoint.
bool quick_take_on(const RoutingLines& lines, int destination, int& output, int& input,
                   const std::function<void()>& redraw = {});

// Offers to put back the route the output had before its last confirmed
// change; Y sends that take. Says so when there is nothing to undo.
void offer_undo(const RoutingLines& lines, int output);

// Sends the take, or says why it cannot go (an inhibited crosspoint).
void take_or_say_why(const RoutingLines& lines, int output, int input);
