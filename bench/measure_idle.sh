#!/usr/bin/env bash
# How idle the program is when nothing happens: wake-ups per second
# (voluntary context switches) and CPU, with the main menu, the crosspoint
# map, the routing list and the salvo list (which polls the link as the map
# does) up, connected to the demo controller, beside htop
# (its usual 1 s refresh) measured over the same seconds in the same run.
# Usage: bench/measure_idle.sh BUILD/src/app/tmrterm [IDLE_SECONDS]
set -euo pipefail
binary=$(realpath "${1:?usage: measure_idle.sh TMRTERM [IDLE_SECONDS]}")
idle_seconds=${2:-10}
# shellcheck source-path=SCRIPTDIR source=measure_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/measure_lib.sh"

start_htop_peer
trap stop_measuring EXIT

start_on_main_menu "$binary" --demo /R=N

measure() { measure_beside_htop "$1" "$MEASURED_PID" "$idle_seconds"; }

measure "main menu, connected"
e2e_keys 4
e2e_wait_for_text "DYNAMIC CROSSPOINT DISPLAY SCREEN"
sleep 1
measure "crosspoint map, connected"
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys F4
e2e_wait_for_text " ROUTING LIST "
sleep 1
measure "routing list, connected"
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys 5
e2e_wait_for_text " EDIT SYSTEM SALVOS "
sleep 1
measure "salvo list, connected"
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys X
e2e_wait_for_exit
