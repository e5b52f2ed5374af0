#!/usr/bin/env bash
# The demo as a newcomer first sees it: tmrterm --demo connects to the
# built-in simulated controller, the clock ticks and CONNECTED reads YES;
# when the controller stops answering the flag turns NO, and the simulator
# goes away with the program.
set -euo pipefail
binary=${1:?usage: demo_connected.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?

program_pid() { pgrep -P "$(e2e_pane_format '#{pane_pid}')" -f tmrterm | head -n 1; }
clock_on_row_25() {
  e2e_capture
  [[ $(e2e_row 25) =~ ^\ \ [A-Z][a-z]{2}\ [A-Z][a-z]{2}\ [0-9]{2}\ [0-9]{2}:[0-9]{2}:([0-9]{2})\ [0-9]{4} ]]
}

e2e_start xterm-256color "$binary" --demo
e2e_wait_for_text "ERROR READING EXIT FILE"
e2e_keys Space
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"

# Polls are answered from the first second, so the link is up within about
# three; the limits leave room for a loaded machine.
E2E_TIMEOUT=5
started=$(date +%s%3N)
e2e_wait_for_text "CONNECTED (YES)"
echo "CONNECTED (YES) $(($(date +%s%3N) - started)) ms after the menu"
e2e_wait_until "the clock on row 25" clock_on_row_25
first_second=${BASH_REMATCH[1]}
e2e_wait_until "the clock to tick" eval 'clock_on_row_25 && [[ ${BASH_REMATCH[1]} != "$first_second" ]]'

pid=$(program_pid)
[[ -n $pid ]] || e2e_fail "the program's process was not found"
# The simulator runs under a keeper process of the program's.
simulator=""
for child in $(pgrep -P "$pid"); do
  simulator=$(pgrep -P "$child" -f mcusim | head -n 1) && break
done
[[ -n $simulator ]] || e2e_fail "no simulated controller under the program"
kill -USR1 "$simulator"  # the controller stops answering polls
# Two seconds in a row without an answer mark the link down; when the last
# answer came just before a map-request second it takes up to four.
E2E_TIMEOUT=6
started=$(date +%s%3N)
e2e_wait_for_text "CONNECTED (NO )"
echo "CONNECTED (NO) $(($(date +%s%3N) - started)) ms after the controller went quiet"
kill -USR2 "$simulator"
e2e_wait_for_text "CONNECTED (YES)"

e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
if kill -0 "$simulator" 2>/dev/null; then e2e_fail "the simulator outlived the program"; fi
e2e_stop
echo "ok"
