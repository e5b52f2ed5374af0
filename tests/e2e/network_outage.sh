#!/usr/bin/env bash
# A Videohub client through an outage, as a control system meets it: the
# frame freezes (its process stopped, the line silent), the terminal says
# LINK DOWN and the client hears "Device present: false"; a routing request
# then is answered NAK at once, and when the frame answers again the client
# gets every block, with the output still on its old input: nothing ran late.
set -euo pipefail
binary=${1:?usage: network_outage.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-net-outage.XXXXXX")
reader=""
cleanup() {
  [[ -n $reader ]] && kill "$reader" 2>/dev/null
  [[ -n ${E2E_SIMULATOR_PID:-} ]] && kill -CONT "$E2E_SIMULATOR_PID" 2>/dev/null
  rm -rf -- "$scratch"
  e2e_stop
  e2e_stop_simulator
}
trap cleanup EXIT
log=$scratch/link.log
heard=$scratch/client.out

e2e_start_simulator "$binary" --quiet
e2e_start_serving "$binary" --videohub "$log"
port=$E2E_PORT
E2E_TIMEOUT=20
e2e_wait_for_text "CONNECTED (YES)"

# The client: what the server says goes to a file, as it comes.
exec 3<>"/dev/tcp/127.0.0.1/$port"
cat <&3 >"$heard" &
reader=$!
heard_times() { [[ $(grep -c -- "$1" "$heard" || true) -ge $2 ]]; }
e2e_wait_until "the client's dump" heard_times "END PRELUDE:" 1
# Output 8 (7 as the protocol counts) as the frame has it.
before=$(awk '/^VIDEO OUTPUT ROUTING:$/ { block = 1; next } block && /^7 / { print $2; exit }' "$heard")
[[ -n $before ]] || e2e_fail "no route of output 7 in the dump"
wanted=$((before == 2 ? 3 : 2))

kill -STOP "$E2E_SIMULATOR_PID"
e2e_wait_for_text "LINK DOWN"
e2e_wait_until "the client told the device is gone" heard_times "Device present: false" 1
printf 'VIDEO OUTPUT ROUTING:\n7 %d\n\nPING:\n\n' "$wanted" >&3
answered() { awk '/Device present: false/ { after = 1 } after' "$heard" | tr '\n' '|' | grep -q 'NAK||ACK||'; }
e2e_wait_until "NAK for the routing during the outage, then ACK for the PING" answered
echo "during the outage: $(awk '/Device present: false/ { after = 1 } after && /^(ACK|NAK)$/' "$heard" | tr '\n' ' ')"

kill -CONT "$E2E_SIMULATOR_PID"
e2e_wait_for_text "CONNECTED (YES)"
e2e_wait_until "every block again" heard_times "END PRELUDE:" 2
# The routing as the terminal holds it now, asked for again: the old input.
printf 'VIDEO OUTPUT ROUTING:\n\n' >&3
routed_again() { [[ $(grep -c "^VIDEO OUTPUT ROUTING:$" "$heard") -ge 3 ]]; }
e2e_wait_until "the routing asked for again" routed_again
after=$(awk '/^VIDEO OUTPUT ROUTING:$/ { n++; block = 1; next } /^$/ { block = 0 } block && n >= 3 && /^7 / { v = $2 } END { print v }' "$heard")
[[ $after == "$before" ]] || e2e_fail "output 7 went from $before to $after: the refused take ran late"
! grep -q "^7 $wanted$" "$heard" || e2e_fail "a routing of 7 to $wanted reached the client"
echo "output 7: $before before, $after after the outage"
grep -q "CONNECTED NO" "$log" || e2e_fail "the log has no CONNECTED NO: $(cat "$log")"

exec 3>&-
kill "$reader" 2>/dev/null || true
reader=""
e2e_wait_until "the client's leaving in the log" grep -q "VIDEOHUB CLIENT 127.0.0.1:[0-9]* LEFT" "$log"
e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
echo "ok"
