#!/usr/bin/env bash
# Whole-program figures of tmrterm in a real terminal (tmux): time from
# start to the main menu drawn, CPU used while the menu sits idle, and peak
# memory. Usage: bench/measure_program.sh BUILD/src/shell/tmrterm [IDLE_SECONDS] [-- ARGS]
set -euo pipefail
binary=$(realpath "${1:?usage: measure_program.sh TMRTERM [IDLE_SECONDS] [-- ARGS...]}")
idle_seconds=${2:-10}
shift $(( $# >= 2 ? 2 : 1 ))
[[ ${1:-} == -- ]] && shift
# shellcheck source-path=SCRIPTDIR source=../tests/e2e/tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/tmux_lib.sh"

ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
program_pid() { pgrep -P "$(e2e_pane_format '#{pane_pid}')" -f "$(basename "$binary")" | head -n 1; }
now_ms() { date +%s%3N; }

# A first run leaves an exit-state file, so the measured start is the usual one.
e2e_start xterm-256color "$binary" "$@"
e2e_wait_for_text "ERROR READING EXIT FILE"
e2e_keys Space
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys X
e2e_wait_for_exit
saved=$(mktemp)
cp "$E2E_WORKDIR/SYSCLOSE.INF" "$saved"
e2e_stop

E2E_TIMEOUT=30
e2e_start xterm-256color /bin/sh -c "cp '$saved' SYSCLOSE.INF && read -r go && exec '$binary' $*"
rm -f "$saved"
started=$(now_ms)
e2e_keys Enter
until e2e_capture && [[ ${E2E_SCREEN[7]} == *"MAIN SYSTEM CONTROL MENU"* ]]; do
  (( $(now_ms) - started < 30000 )) || e2e_fail "the menu did not appear"
done
drawn=$(now_ms)
echo "start to menu drawn: $((drawn - started)) ms (polled through tmux; includes its capture time)"

pid=$(program_pid)
[[ -n $pid ]] || e2e_fail "no program process"
before=$(cpu_ticks "$pid")
sleep "$idle_seconds"
after=$(cpu_ticks "$pid")
used_ticks=$((after - before))
awk -v t="$used_ticks" -v hz="$ticks_per_second" -v s="$idle_seconds" \
  'BEGIN { printf "idle CPU over %d s: %d ticks = %.3f%% of one core\n", s, t, 100 * t / hz / s }'
echo "peak memory (VmHWM): $(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")"
echo "resident now (VmRSS): $(awk '/VmRSS/ {print $2, $3}' "/proc/$pid/status")"
e2e_keys X
e2e_wait_for_exit
e2e_stop
