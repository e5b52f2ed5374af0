// The work the loops of every screen and dialog do on each pass besides
// their own: the heartbeat, the receive pump and the workstation reader.
// The subsystems that own them install them at start-up; the screen kit
// calls them through here so that it needs none of those subsystems.
#pragma once

#include <cstdint>

namespace loop_work {

using Heartbeat = void (*)();
using ReceivePump = std::int16_t (*)();
using WorkstationReader = void (*)();

void install(Heartbeat heartbeat, ReceivePump receive_pump, WorkstationReader workstation_reader);

// Each does nothing while its owner is not installed.
void heartbeat();
int receive_pump();  // the pump's dispatch result, 0 when nothing arrived
void workstation_reader();

}  // namespace loop_work
