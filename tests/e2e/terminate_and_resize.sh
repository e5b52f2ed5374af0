#!/usr/bin/env bash
# A terminal made too small shows a notice until it is big enough again, and
# SIGTERM (a shutdown, a closed session) ends the program through its normal
# exit path: status 0 and the exit state saved.
set -euo pipefail
binary=${1:?usage: terminate_and_resize.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?

program_pid() {
  local shell_pid
  shell_pid=$(e2e_pane_format '#{pane_pid}')
  pgrep -P "$shell_pid" -f tmrterm | head -n 1
}

e2e_start xterm-256color "$binary" --demo
e2e_wait_for_text "ERROR READING EXIT FILE"
e2e_keys Space
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"

e2e_tmux resize-window -t "$E2E_PANE" -x 60 -y 20
e2e_wait_for_text "needs a terminal of at least 80 x 25"
e2e_tmux resize-window -t "$E2E_PANE" -x 80 -y 25
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"

pid=$(program_pid)
[[ -n $pid ]] || e2e_fail "the program's process was not found"
kill -TERM "$pid"
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "SIGTERM ended the program with status $E2E_STATUS"
size=$(stat -c %s "$E2E_WORKDIR/SYSCLOSE.INF" 2>/dev/null || echo none)
[[ $size == 140288 ]] || e2e_fail "after SIGTERM SYSCLOSE.INF is $size bytes, not 140288"
modes=$(e2e_pane_format '#{alternate_on} #{mouse_any_flag}')
[[ $modes == "0 0" ]] || e2e_fail "the terminal was not restored after SIGTERM: \"$modes\""
e2e_stop
echo "ok"
