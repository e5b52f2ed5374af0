/*
 * Resets a run by renewing run_state first and then calling the registered functions in
 * registration order.
 */
#include "model/system_tables.h"

#include <vector>

#include "model/frame.h"

namespace model::detail {
constinit RunState run_state;
}  // namespace model::detail

namespace {

std::vector<StateReset>& state_resets() {
    // Built on first call, so another file's static initialiser can register whatever the
    // initialisation order.
    static std::vector<StateReset> resets;
    return resets;
}

}  // namespace

void add_state_reset(StateReset reset) {
    state_resets().push_back(reset);
    reset();
}

void reset_system_tables() {
    model::detail::run_state = model::RunState{};
    for (StateReset reset : state_resets()) reset();
}
