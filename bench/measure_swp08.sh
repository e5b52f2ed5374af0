#!/usr/bin/env bash
# ACK latency of the SW-P-08 server in the whole program: tmrterm in a real
# terminal (tmux) on the simulated controller, 16 clients in another process
# (node) asking at once. Usage: bench/measure_swp08.sh BUILD/src/app/tmrterm [ROUNDS]
set -euo pipefail
binary=$(realpath "${1:?usage: measure_swp08.sh TMRTERM [ROUNDS]}")
rounds=${2:-200}
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source-path=SCRIPTDIR source=../tests/e2e/tmux_lib.sh
source "$here/../tests/e2e/tmux_lib.sh"

port=$((20000 + RANDOM % 30000))
e2e_start_simulator "$binary" --quiet
e2e_start xterm-256color "$binary" --device="$E2E_LINE" --swp08=127.0.0.1:$port /R=N /Q=N
E2E_TIMEOUT=20
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_wait_for_text "CONNECTED (YES)"
node "$here/swp08_ack_latency.js" 127.0.0.1 "$port" "$rounds"
e2e_keys X
e2e_wait_for_exit
