#!/usr/bin/env bash
# The label editor in a real terminal (tmux), connected to the demo
# controller: the bytes the program writes to the terminal for one page
# turn (PgDn and PgUp in turn, taken from the pane's output stream), and
# its CPU and wake-ups while the editor sits idle.
# Usage: bench/measure_alpha_editor.sh BUILD/src/app/tmrterm [IDLE_SECONDS] [TURNS]
set -euo pipefail
binary=$(realpath "${1:?usage: measure_alpha_editor.sh TMRTERM [IDLE_SECONDS] [TURNS]}")
idle_seconds=${2:-10}
turns=${3:-20}
# shellcheck source-path=SCRIPTDIR source=measure_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/measure_lib.sh"

stream=$(mktemp)
trap 'rm -f "$stream"; e2e_stop' EXIT

E2E_TIMEOUT=30
e2e_start xterm-256color "$binary" --demo /R=N
e2e_wait_for_text "CONNECTED (YES)"
pid=$(pane_program_pid "$binary")
[[ -n $pid ]] || e2e_fail "no program process under the pane"

e2e_keys 1
e2e_wait_for_text " EDIT INPUT ALPHA LABELS "
sleep 1
e2e_tmux pipe-pane -t "$E2E_PANE" -o "cat >> '$stream'"
sleep 1
before=$(stat -c %s "$stream")
for ((n = 0; n < turns; n++)); do
  if ((n % 2 == 0)); then
    e2e_keys PageDown
    e2e_wait_until "page 2" eval 'e2e_capture && [[ $(e2e_row 5) == *" 33 "* ]]'
  else
    e2e_keys PageUp
    e2e_wait_until "page 1" eval 'e2e_capture && [[ $(e2e_row 5) == *" 01 "* ]]'
  fi
done
sleep 1
after=$(stat -c %s "$stream")
e2e_tmux pipe-pane -t "$E2E_PANE"
# The clock's second and polls go on meanwhile but the editor draws no clock.
awk -v b=$((after - before)) -v n="$turns" 'BEGIN { printf "terminal bytes per page turn: %.0f (%d bytes over %d turns)\n", b / n, b, n }'

c0=$(cpu_ns "$pid"); w0=$(wakeups "$pid")
sleep "$idle_seconds"
c1=$(cpu_ns "$pid"); w1=$(wakeups "$pid")
awk -v s="$idle_seconds" -v c=$((c1 - c0)) -v w=$((w1 - w0)) \
  'BEGIN { printf "editor idle, %d s: CPU %.4f%% of a core, %.2f wake-ups/s\n", s, 100 * c / 1e9 / s, w / s }'
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys X
e2e_wait_for_exit
