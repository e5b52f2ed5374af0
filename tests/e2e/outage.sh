#!/usr/bin/env bash
# Through an outage as an operator meets it: a device server that comes up
# 5 s after the program (a facility powered up in the wrong order) is
# waited for, LINK DOWN and CONNECTED (NO) meanwhile, the hint said once on
# standard error; then, on the salvo list, the controller freezes and the
# list says LINK DOWN, refuses F7 and F8, and comes back with the frame.
set -euo pipefail
binary=${1:?usage: outage.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
simulator=$(e2e_built "$binary" sim/mcusim simulator) || exit $?

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-outage.XXXXXX")
simulator_pid=""
cleanup() {
  if [[ -n $simulator_pid ]]; then
    kill -CONT "$simulator_pid" 2>/dev/null || true
    kill "$simulator_pid" 2>/dev/null && wait "$simulator_pid" 2>/dev/null
  fi
  rm -rf -- "$scratch"
  e2e_stop
}
trap cleanup EXIT

marker() {
  e2e_capture
  local row
  row=$(e2e_row 1)
  printf '%s' "${row:67:11}"
}

# A free port: the simulator had it a moment ago, nobody listens there now.
"$simulator" --listen=0 --quiet >"$scratch/listen" &
simulator_pid=$!
e2e_wait_until "the simulator's port" test -s "$scratch/listen"
server=$(head -n 1 "$scratch/listen")
kill "$simulator_pid" && wait "$simulator_pid" 2>/dev/null || true
simulator_pid=""
port_number=${server##*:}

# ---- The device server comes up 5 s after the program ------------------------------
e2e_start xterm-256color sh -c 'exec "$0" "$@" 2>"'"$scratch/err"'"' "$binary" "--device=$server" /R=N --bell=off
e2e_wait_for_text "CONNECTED (NO )"
e2e_wait_until "LINK DOWN on the main menu" eval '[[ $(marker) == " LINK DOWN " ]]'
sleep 5
e2e_capture
e2e_screen_has "MAIN SYSTEM CONTROL MENU" || e2e_fail "the program did not stay up without its server"
[[ -z $E2E_STATUS && ! -e $E2E_STATEDIR/status ]] || e2e_fail "the program ended while the server was down"
hint="tmrterm: cannot reach the serial device server at host 127.0.0.1, port $port_number: Connection refused;"
[[ $(grep -c -F -- "$hint" "$scratch/err") == 1 ]] || e2e_fail "the hint on standard error: $(cat "$scratch/err")"
echo "server down at start: the program runs, LINK DOWN, and said once: $(cat "$scratch/err")"

"$simulator" "--listen=$port_number" --quiet >/dev/null &
simulator_pid=$!
E2E_TIMEOUT=15 e2e_wait_for_text "CONNECTED (YES)"
e2e_wait_until "LINK DOWN to go" eval '[[ $(marker) != " LINK DOWN " ]]'
echo "server up 5 s later: CONNECTED (YES)"

# ---- The controller freezes on the salvo list ---------------------------------------
e2e_keys 5
e2e_wait_for_text "EDIT SYSTEM SALVOS"
e2e_keys IC
e2e_wait_for_text "Save/Overwrite"
e2e_type "NEWS"
e2e_keys Tab Tab Tab Space Tab
e2e_type "6"
e2e_keys Tab
e2e_type "40"
e2e_keys F10
e2e_wait_for_text "Total Salvos[1]"
[[ $(marker) != " LINK DOWN " ]] || e2e_fail "LINK DOWN on the salvo list with the link up"
kill -STOP "$simulator_pid"
started=$SECONDS
E2E_TIMEOUT=5 e2e_wait_until "LINK DOWN on the salvo list" eval '[[ $(marker) == " LINK DOWN " ]]'
echo "frozen controller: LINK DOWN on the salvo list after $((SECONDS - started)) s"
e2e_wait_until "the title to say the link is down" eval '[[ $(e2e_pane_format "#{pane_title}") == "tmrterm - LINK DOWN" ]]'
e2e_keys F7
e2e_wait_for_text "Link Down - Not Sent"
e2e_capture
e2e_screen_has " NOT SENT " || e2e_fail "NOT SENT went with a refused send"
[[ ! -e $E2E_WORKDIR/SALVO.SNT ]] || e2e_fail "a refused send wrote SALVO.SNT"
e2e_keys F8
e2e_wait_for_text "Link Down - Not Fired"

kill -CONT "$simulator_pid"
E2E_TIMEOUT=15 e2e_wait_until "LINK DOWN to go from the salvo list" eval '[[ $(marker) != " LINK DOWN " ]]'
e2e_keys F7
E2E_TIMEOUT=15 e2e_wait_until "the send to record what it sent" test -f "$E2E_WORKDIR/SALVO.SNT"
e2e_wait_until "NOT SENT to go after the send" eval 'e2e_capture; ! e2e_screen_has "SENDING SALVOS" && ! e2e_screen_has " NOT SENT "'
echo "the frame back: LINK DOWN gone, F7 sends"

e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
echo "ok"
