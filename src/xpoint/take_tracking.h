// What the screens keep of the takes the frame has not yet reported.
//
// A take goes out on the line, and the map shows the new route only when the
// frame reports it. Meanwhile the model awaits it (model/model.h owns which
// takes are awaited, since when, and when one counts as never confirmed) and
// the map marks its cell (a yellow "+"). A report of any route for that
// output ends it, as does a map that shows the input asked for. When neither
// comes within model::kTakeConfirmMs the model gives it up: the map shows its
// own truth again and says "NOT CONFIRMED" with the output number. A report
// that comes after that is a late one: the screens say what the output took,
// and the log has both (the take not confirmed, then confirmed late).
//
// This side hears the model's events and keeps only what the screens say:
//   take_pending(out, &in);       whether the model awaits a take on the
//                                 output, and for which input;
//   expire_pending_takes();       has the model give up on every take whose
//                                 time ran out, then hands over, once, every
//                                 take given up on since the last call, in
//                                 the order their time ran out;
//   late_takes();                 hands over, once, the late reports;
//   next_take_expiry();           when the next one runs out (-1: none), for
//                                 a screen that wants to wake up then.
// The log has a line for every take given up on and every late report,
// whatever screen is up.
#pragma once

#include <cstdint>
#include <vector>

struct PendingTake {
    std::uint8_t output = 0;
    std::uint8_t input = 0;
    std::int64_t sent_ms = 0;  // the platform's steady clock
};

// A report for an output whose take had been given up on.
struct LateTake {
    std::uint8_t output = 0;
    std::uint8_t input = 0;  // what the frame reports there now
    bool as_asked = false;   // the input the take asked for
};

bool take_pending(int output, std::uint8_t* input = nullptr);
std::vector<PendingTake> expire_pending_takes();
std::vector<LateTake> late_takes();
std::int64_t next_take_expiry();

// Subscribes the tracking to the model (register_xpoint_handlers does it).
void subscribe_take_tracking();
