#!/usr/bin/env bash
# Whole-program figures of tmrterm in a real terminal (tmux): time from
# start to the main menu drawn, CPU used while the menu sits idle, and peak
# memory. Usage: bench/measure_program.sh BUILD/src/app/tmrterm [IDLE_SECONDS] [-- ARGS]
set -euo pipefail
binary=$(realpath "${1:?usage: measure_program.sh TMRTERM [IDLE_SECONDS] [-- ARGS...]}")
idle_seconds=${2:-10}
shift $(( $# >= 2 ? 2 : 1 ))
[[ ${1:-} == -- ]] && shift
# shellcheck source-path=SCRIPTDIR source=measure_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/measure_lib.sh"

program_pid() { pane_program_pid "$binary"; }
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
started=$(now_ms)
e2e_keys Enter
until e2e_capture && [[ ${E2E_SCREEN[7]} == *"MAIN SYSTEM CONTROL MENU"* ]]; do
  (( $(now_ms) - started < 30000 )) || e2e_fail "the menu did not appear"
done
drawn=$(now_ms)
rm -f "$saved"
echo "start to menu drawn: $((drawn - started)) ms (polled through tmux; includes its capture time)"

pid=$(program_pid)
[[ -n $pid ]] || e2e_fail "no program process"
simulator=""  # under a keeper process of the program's
for child in $(pgrep -P "$pid" || true); do
  simulator=$(pgrep -P "$child" -f mcusim | head -n 1) && break
done
before=$(cpu_ns "$pid")
[[ -n $simulator ]] && simulator_before=$(cpu_ns "$simulator")
sleep "$idle_seconds"
after=$(cpu_ns "$pid")
report_cpu() {
  awk -v who="$1" -v ns="$2" -v s="$idle_seconds" \
    'BEGIN { printf "idle CPU of %s over %d s: %.1f ms = %.3f%% of one core\n", who, s, ns / 1e6, 100 * ns / 1e9 / s }'
}
report_cpu tmrterm $((after - before))
if [[ -n $simulator ]]; then
  report_cpu mcusim $(($(cpu_ns "$simulator") - simulator_before))
fi
echo "peak memory (VmHWM): $(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")"
echo "resident now (VmRSS): $(awk '/VmRSS/ {print $2, $3}' "/proc/$pid/status")"
e2e_keys X
e2e_wait_for_exit
e2e_stop
