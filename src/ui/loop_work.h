// The work the loops of every screen and dialog do on each pass besides
// their own: the heartbeat, the receive pump and the workstation reader.
// The subsystems that own them install them at start-up; the screen kit
// calls them through here so that it needs none of those subsystems.
#pragma once

#include <cstdint>
#include <string_view>

namespace loop_work {

using Heartbeat = void (*)();
using ReceivePump = std::int16_t (*)();
using WorkstationReader = void (*)();

void install(Heartbeat heartbeat, ReceivePump receive_pump, WorkstationReader workstation_reader);
// The link judged and polled without drawing: what a loop that runs no
// heartbeat still does once a second (the screen loop calls it).
void install_link_keeper(Heartbeat link_keeper);

// The program's event log (--log): a line for what happened without anyone
// to see it on screen (a take confirmed late, a tally line not written).
void install_event_log(void (*log)(std::string_view line));
void log_event(std::string_view line);

// Each does nothing while its owner is not installed.
void heartbeat();
int receive_pump();  // the pump's dispatch result, 0 when nothing arrived
void workstation_reader();
void link_keeper();

}  // namespace loop_work
