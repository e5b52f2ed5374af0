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

clients_pid=""
start_htop_peer
trap '[[ -n $clients_pid ]] && kill "$clients_pid" 2>/dev/null; stop_htop_peer; e2e_stop' EXIT

port=$((20000 + RANDOM % 20000))
E2E_TIMEOUT=30
e2e_start xterm-256color "$binary" --demo /R=N --videohub=127.0.0.1:$port --max-per-address=32
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_wait_for_text "CONNECTED (YES)"
pid=$(pane_program_pid "$binary")
[[ -n $pid ]] || e2e_fail "no program process under the pane"

measure() { measure_beside_htop "$1" "$pid" "$idle_seconds"; }

measure "main menu, Videohub server, no client"

# 32 clients: each reads its dump, then only pings, spread over the period.
python3 - "$port" "$ping_seconds" <<'PY' &
import selectors, socket, sys, time
port, period = int(sys.argv[1]), float(sys.argv[2])
clients = [socket.create_connection(("127.0.0.1", port)) for _ in range(32)]
sel = selectors.DefaultSelector()
for c in clients:
    c.setblocking(False)
    sel.register(c, selectors.EVENT_READ)
start = time.monotonic()
due = [start + period * k / 32 for k in range(32)]
while True:
    now = time.monotonic()
    for k, c in enumerate(clients):
        if now >= due[k]:
            c.send(b"PING:\n\n")
            due[k] += period
    for key, _ in sel.select(timeout=max(0.0, min(due) - time.monotonic())):
        if not key.fileobj.recv(65536):
            sys.exit(1)
PY
clients_pid=$!
sleep 2
kill -0 "$clients_pid" || e2e_fail "the clients did not stay connected"
measure "main menu, 32 clients pinging every ${ping_seconds} s ($(awk -v p="$ping_seconds" 'BEGIN { printf "%.1f", 32 / p }') pings/s)"
kill "$clients_pid"
clients_pid=""
e2e_wait_for_text "CONNECTED (YES)"  # X asks first while clients are still connected
sleep 1
e2e_keys X
e2e_wait_for_exit
