// One step of undo per output: the route each output had before its last
// confirmed change, kept for the run.
//
// Only what the frame confirmed counts (its take reports and the
// differences its maps bring), never what was asked for; and a change is
// a change only once the output's route was known, so the first map of a
// run records nothing.
#pragma once

#include <string>

namespace undo {

// The frame reports `input` on `output`, which carried `before` until now.
void note_confirmed_route(int output, int before, int input);

// The input the output had before its last confirmed change, or -1.
int previous_input(int output);

// "UNDO OUT 5: CAM 2 <- CAM 3? Y/N": the output's number, the input it had
// and the input it has now, by their labels; empty when there is nothing to undo.
std::string question(int output);

// Forgets every route and step, as at start.
void reset();

}  // namespace undo
