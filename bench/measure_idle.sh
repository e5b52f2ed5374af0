#!/usr/bin/env bash
# How idle the program is when nothing happens: wake-ups per second
# (voluntary context switches) and CPU, with the main menu, the crosspoint
# map and the routing list up, connected to the demo controller, beside htop
# (its usual 1 s refresh) measured over the same seconds in the same run.
# Usage: bench/measure_idle.sh BUILD/src/app/tmrterm [IDLE_SECONDS]
set -euo pipefail
binary=$(realpath "${1:?usage: measure_idle.sh TMRTERM [IDLE_SECONDS]}")
idle_seconds=${2:-10}
command -v htop >/dev/null || { echo "htop is not installed (apt-get install htop)" >&2; exit 1; }
# shellcheck source-path=SCRIPTDIR source=../tests/e2e/tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/tmux_lib.sh"

cpu_ns() { awk '{print $1}' "/proc/$1/schedstat"; }
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }

# htop in a tmux server of its own, the same size.
peer_server=tmrterm-idle-peer-$$
tmux -L "$peer_server" -f /dev/null new-session -d -x 80 -y 25 "env TERM=xterm-256color htop -d 10"
trap 'tmux -L "$peer_server" kill-server 2>/dev/null || true; e2e_stop' EXIT
sleep 1
htop_pid=$(pgrep -n -x htop)

E2E_TIMEOUT=30
e2e_start xterm-256color "$binary" --demo /R=N
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_wait_for_text "CONNECTED (YES)"
pid=$(pgrep -P "$(e2e_pane_format '#{pane_pid}')" -f "$(basename "$binary")" | head -n 1)
[[ -n $pid ]] || e2e_fail "no program process"

# measure WHAT: both processes over the same idle seconds.
measure() {
  local what=$1 t0 t1 w0 w1 h0 h1 hw0 hw1
  t0=$(cpu_ns "$pid"); w0=$(wakeups "$pid"); h0=$(cpu_ns "$htop_pid"); hw0=$(wakeups "$htop_pid")
  sleep "$idle_seconds"
  t1=$(cpu_ns "$pid"); w1=$(wakeups "$pid"); h1=$(cpu_ns "$htop_pid"); hw1=$(wakeups "$htop_pid")
  awk -v what="$what" -v s="$idle_seconds" -v t=$((t1 - t0)) -v w=$((w1 - w0)) -v h=$((h1 - h0)) -v hw=$((hw1 - hw0)) 'BEGIN {
    printf "%s, %d s: tmrterm %.2f wake-ups/s, CPU %.4f%% of a core; htop %.2f wake-ups/s, CPU %.4f%%; htop/tmrterm CPU %.0fx\n",
      what, s, w / s, 100 * t / 1e9 / s, hw / s, 100 * h / 1e9 / s, (t > 0 ? h / t : 0) }'
}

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
e2e_keys X
e2e_wait_for_exit
