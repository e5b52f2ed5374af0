#!/usr/bin/env bash
# A hostile or unlucky line and terminal: a device server that streams
# without pause must not freeze the screen, the polls, the keys or SIGTERM;
# a terminal that cannot address the cursor is refused; the demo's
# temporary directory goes however the program ends.
set -euo pipefail
binary=${1:?usage: hostile_line.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
flood_peer=$(e2e_built "$binary" tests/flood_peer "flood peer") || exit $?
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-e2e-hostile.XXXXXX")
flood_pid=""
trap 'e2e_stop; [[ -n $flood_pid ]] && kill "$flood_pid" 2>/dev/null; rm -rf -- "$scratch"' EXIT

program_pid() { pgrep -P "$(e2e_pane_format '#{pane_pid}')" | head -n 1; }
ms_now() { echo $(($(date +%s%N) / 1000000)); }

# Sends SIGTERM and fails unless the program has ended within a second.
terminate_within_a_second() {
  local pid=$1 what=$2 start
  start=$(ms_now)
  kill -TERM "$pid"
  until e2e_status_file_exists; do
    (($(ms_now) - start <= 1000)) || e2e_fail "SIGTERM did not end the program within a second ($what)"
    sleep 0.02
  done
  echo "SIGTERM ended the program after $(($(ms_now) - start)) ms ($what)"
}

clock_text() { e2e_capture && e2e_row 25 | cut -c 3-26; }

# ---- A device server streaming as fast as it is read --------------------------------------
"$flood_peer" "$scratch/port" "$scratch/flood.log" &
flood_pid=$!
e2e_wait_until "the flood peer to listen" test -s "$scratch/port"
e2e_start xterm-256color "$binary" "--device=tcp:127.0.0.1:$(<"$scratch/port")" /R=N /N=Y
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_wait_until "the flood to start" grep -q ' sent [1-9]' "$scratch/flood.log"

# The clock goes on.
first=$(clock_text)
e2e_wait_until "the clock to tick under the flood" eval '[[ $(clock_text) != "$first" ]]'

# A key is acted on: F3 opens the link status window, Esc closes it.
start=$(ms_now)
e2e_keys F3
e2e_wait_for_text "Link Status"
echo "F3 was acted on within $(($(ms_now) - start)) ms under the flood (polled through tmux)"
e2e_keys Escape
e2e_wait_until "Esc to close the link status window" eval '! e2e_text_on_screen "Link Status"'

# The map requests keep their schedule: no map ever comes, so one a second.
sleep 3
awk '$2 == "received" && $3 == "f1" { t[n++] = $1 }
     $2 == "sent" { total += $3; seconds++ }
     END {
       late = 0
       for (k = 1; k < n; k++) if (t[k] - t[k - 1] > 1500) late++
       printf "%d map requests, %d gaps over 1.5 s, flood %.1f MB/s taken\n", n, late, total / seconds / 1e6
       exit !(n >= 4 && late == 0)
     }' "$scratch/flood.log" || e2e_fail "the map requests lost their schedule under the flood"

terminate_within_a_second "$(program_pid)" "under a flood"
kill "$flood_pid" 2>/dev/null || true
flood_pid=""

# ---- A terminal without cursor addressing -------------------------------------
e2e_start dumb "$binary" --device=/dev/null /R=N
e2e_wait_for_exit
[[ $E2E_STATUS == 1 ]] || e2e_fail "TERM=dumb ended with status $E2E_STATUS, not 1"
e2e_capture
e2e_screen_has 'cannot use the terminal type "dumb"' || e2e_fail "TERM=dumb was not refused with a message"

# ---- The demo's temporary directory, whatever ends the program ------------------
for signal in TERM KILL; do
  mkdir -p "$scratch/tmp-$signal"
  e2e_start xterm-256color env "TMPDIR=$scratch/tmp-$signal" "$binary" --demo /R=N /Q=N
  e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
  [[ -n $(ls -A "$scratch/tmp-$signal") ]] || e2e_fail "the demo made no temporary directory"
  kill "-$signal" "$(program_pid)"
  e2e_wait_until "the demo's temporary directory to go after SIG$signal" \
    eval '[[ -z $(ls -A "$scratch/tmp-$signal") ]]'
  pgrep -f "$scratch/tmp-$signal" >/dev/null && e2e_fail "the demo's simulator outlived SIG$signal"
done

e2e_stop
echo "ok"
