/*
 * Forwards each loop call to the Work handed over last; before that, or after a null hand-over, a
 * do-nothing default takes the calls.
 */
#include "ui/loop_work.h"

namespace loop_work {
namespace {
Work nothing;
Work* handed = &nothing;
}  // namespace

void hand_over(Work* work) { handed = work ? work : &nothing; }

void heartbeat() { handed->heartbeat(); }
int receive_pump() { return handed->receive_pump(); }
void workstation_reader() { handed->workstation_reader(); }
void link_keeper() { handed->link_keeper(); }
void log_event(std::string_view line) { handed->log_event(line); }

}  // namespace loop_work
