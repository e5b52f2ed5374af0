#include "ui/loop_work.h"

namespace loop_work {
namespace {
Heartbeat installed_heartbeat = nullptr;
ReceivePump installed_receive_pump = nullptr;
WorkstationReader installed_workstation_reader = nullptr;
Heartbeat installed_link_keeper = nullptr;
void (*installed_event_log)(std::string_view line) = nullptr;
}  // namespace

void install(Heartbeat heartbeat, ReceivePump receive_pump, WorkstationReader workstation_reader) {
    installed_heartbeat = heartbeat;
    installed_receive_pump = receive_pump;
    installed_workstation_reader = workstation_reader;
}

void install_link_keeper(Heartbeat link_keeper) { installed_link_keeper = link_keeper; }

void install_event_log(void (*log)(std::string_view line)) { installed_event_log = log; }

void log_event(std::string_view line) {
    if (installed_event_log) installed_event_log(line);
}

void link_keeper() {
    if (installed_link_keeper) installed_link_keeper();
}

void heartbeat() {
    if (installed_heartbeat) installed_heartbeat();
}

int receive_pump() { return installed_receive_pump ? installed_receive_pump() : 0; }

void workstation_reader() {
    if (installed_workstation_reader) installed_workstation_reader();
}

}  // namespace loop_work
