#include "ui/loop_work.h"

namespace loop_work {
namespace {
Heartbeat installed_heartbeat = nullptr;
ReceivePump installed_receive_pump = nullptr;
WorkstationReader installed_workstation_reader = nullptr;
}  // namespace

void install(Heartbeat heartbeat, ReceivePump receive_pump, WorkstationReader workstation_reader) {
    installed_heartbeat = heartbeat;
    installed_receive_pump = receive_pump;
    installed_workstation_reader = workstation_reader;
}

void heartbeat() {
    if (installed_heartbeat) installed_heartbeat();
}

int receive_pump() { return installed_receive_pump ? installed_receive_pump() : 0; }

void workstation_reader() {
    if (installed_workstation_reader) installed_workstation_reader();
}

}  // namespace loop_work
