// The work the loops of every screen and dialog do on each pass besides
// their own (the heartbeat, the receive pump, the workstation reader, the
// link keeper), and the program's event log. The screens' toolkit needs
// none of the subsystems that do it: the program hands it one Work at
// start-up, whose parts call them (src/app/program_work.cpp), and a test
// hands its own.
#pragma once

#include <string_view>

namespace loop_work {

class Work {
public:
    virtual ~Work() = default;
    // The clock and the link poll (a screen with the heartbeat step).
    virtual void heartbeat() {}
    // What the controller sent, dispatched; the pump's result, 0 when
    // nothing arrived. The network's queued takes go out beside it.
    virtual int receive_pump() { return 0; }
    // Take requests and files of other workstations.
    virtual void workstation_reader() {}
    // The link judged and polled without drawing: what a loop that runs no
    // heartbeat still does once a second.
    virtual void link_keeper() {}
    // The event log (--log): a line for what happened without anyone to
    // see it on screen (a take confirmed late, a tally line not written).
    virtual void log_event(std::string_view line) { (void)line; }
};

// The work every loop does from now on; nullptr for none (then each call
// below does nothing). The caller keeps it alive while it is handed over.
void hand_over(Work* work);

void heartbeat();
int receive_pump();
void workstation_reader();
void link_keeper();
void log_event(std::string_view line);

}  // namespace loop_work
