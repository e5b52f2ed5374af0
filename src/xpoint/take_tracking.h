// Takes sent and not yet reported by the frame.
//
// A take goes out on the line, and the map shows the new route only when the
// frame reports it. Meanwhile the take is pending: the map marks its cell
// (a yellow "+"). A report of any route for that output ends it, as does a
// map that shows the input asked for. When neither comes within
// kTakeConfirmMs the take is given up on: the map shows its own truth again
// and says "NOT CONFIRMED" with the output number. A report that comes after
// that is a late one: the screens say what the output took, and the log
// has both (the take not confirmed, then confirmed late).
//
// How to use it:
//   note_take_sent(out, in);      send_take does it for every take it sends;
//   take_pending(out, &in);       whether the output waits for a report, and
//                                 for which input (a take given up on is not
//                                 pending even before it is swept);
//   settle_expired_takes();       gives up on every take whose time ran out
//                                 and logs it (the heartbeat, once a second);
//   expire_pending_takes();       the same, then hands over, once, every take
//                                 given up on since the last call, oldest first;
//   late_takes();                 hands over, once, the late reports;
//   next_take_expiry();           when the next one runs out (-1: none), for
//                                 a screen that wants to wake up then.
// One take per output is tracked: a second take on the same output replaces
// the first and starts its time anew.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kTakeConfirmMs = 2000;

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

void note_take_sent(std::uint8_t output, std::uint8_t input);
// A take frame for the output came back: whatever input it names, the output is settled.
void note_take_reported(std::uint8_t output, std::uint8_t input);
// A map routed the output to this input: settles a take that asked for it
// (call settle_expired_takes() once before the map's outputs).
void note_map_route(std::uint8_t output, std::uint8_t input);

bool take_pending(int output, std::uint8_t* input = nullptr);
void settle_expired_takes();
std::vector<PendingTake> expire_pending_takes();
std::vector<LateTake> late_takes();
std::int64_t next_take_expiry();
// Forgets every pending take without reporting it (a new start, tests).
void forget_pending_takes();
