#!/usr/bin/env bash
# What 32 idle network clients cost the program: wake-ups per second
# (voluntary context switches) and CPU with the main menu up, connected to
# the demo controller, first with the Videohub server and no client, then
# with 32 clients that only ping it every PING_SECONDS each, beside htop
# (its usual 1 s refresh) over the same seconds. The clients' pings are the
# floor of wake-ups they can cause.
# Usage: bench/measure_network_idle.sh BUILD/src/app/tmrterm [IDLE_SECONDS] [PING_SECONDS]
set -euo pipefail
binary=$(realpath "${1:?usage: measure_network_idle.sh TMRTERM [IDLE_SECONDS] [PING_SECONDS]}")
idle_seconds=${2:-10}
ping_seconds=${3:-10}
command -v python3 >/dev/null || { echo "python3 is not installed" >&2; exit 1; }
# shellcheck source-path=SCRIPTDIR source=measure_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/measure_lib.sh"

start_htop_peer
trap stop_measuring EXIT

port=$((20000 + RANDOM % 20000))
start_on_main_menu "$binary" --demo /R=N --videohub=127.0.0.1:$port --max-per-address=32

measure() { measure_beside_htop "$1" "$MEASURED_PID" "$idle_seconds"; }

measure "main menu, Videohub server, no client"

# 32 clients: each reads its dump, then only pings, spread over the period.
ping=50494e473a0a0a  # "PING:", a blank line
start_idle_peers "$port" "$ping_seconds" "$ping"
sleep 2
kill -0 "$PEERS_PID" || e2e_fail "the clients did not stay connected"
measure "main menu, 32 clients pinging every ${ping_seconds} s ($(awk -v p="$ping_seconds" 'BEGIN { printf "%.1f", 32 / p }') pings/s)"
stop_idle_peers
e2e_wait_for_text "CONNECTED (YES)"  # X asks first while clients are still connected
sleep 1
e2e_keys X
e2e_wait_for_exit
