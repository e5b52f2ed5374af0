#include "app/program_work.h"

#include "app/heartbeat.h"
#include "app/link_log.h"
#include "app/network.h"
#include "server/server_files.h"
#include "ui/loop_work.h"

namespace {

class ProgramWork final : public loop_work::Work {
    void heartbeat() override { do_time(); }
    // Network clients' takes go out beside the receive pump, between frames.
    int receive_pump() override { return pump_and_send_network_takes(); }
    void workstation_reader() override { read_workstation_files(); }
    void link_keeper() override { keep_link(); }
    void log_event(std::string_view line) override { log_subsystem_event(line); }
};
ProgramWork program_work;

}  // namespace

void start_program_work() {
    // The readers of the frame's model that no subsystem's registration subscribes.
    subscribe_server_files();
    loop_work::hand_over(&program_work);
}
