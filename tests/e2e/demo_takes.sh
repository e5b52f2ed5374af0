#!/usr/bin/env bash
# The demo's frame makes takes from another panel by itself, as a frame in
# use does; --demo-takes=0 runs it without them. The tally (/T=Y) shows
# every take the frame reports, so it tells the two apart.
set -euo pipefail
binary=${1:?usage: demo_takes.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
tally_lines() { [[ -f $E2E_WORKDIR/tally.dat ]] && wc -l <"$E2E_WORKDIR/tally.dat" || echo 0; }

# With a take every second, the tally grows within a few.
e2e_start xterm-256color "$binary" --demo --demo-takes=1 /R=N /T=Y
e2e_wait_for_text "CONNECTED (YES)"
e2e_wait_until "a take from the other panel" eval '(( $(tally_lines) > 0 ))'
echo "--demo-takes=1: $(tally_lines) take(s) in the tally"
e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"

# Without them, nothing moves: ten connected seconds, more than two of the
# default's four-second takes.
e2e_start xterm-256color "$binary" --demo --demo-takes=0 /R=N /T=Y
e2e_wait_for_text "CONNECTED (YES)"
sleep 10
e2e_capture
e2e_screen_has "CONNECTED (YES)" || e2e_fail "the link went down"
(( $(tally_lines) == 0 )) || e2e_fail "takes were made: $(cat "$E2E_WORKDIR/tally.dat")"
echo "--demo-takes=0: no take in 10 s"
e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
e2e_stop
echo "ok"
