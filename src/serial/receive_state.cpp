/*
 * Defines the shared receive state and registers its reset during static initialization.
 */
#include "serial/receive_state.h"

#include "model/system_tables.h"

namespace detail {
// Constant initialization readies it before any dynamic initializer runs.
constinit ReceiveState receive_state;
}  // namespace detail

namespace {

void reset_receive_state() { receive_state() = ReceiveState{}; }

const bool registered = (add_state_reset(reset_receive_state), true);

}  // namespace
