#!/usr/bin/env bash
# Monitoring over HTTP as a facility's Prometheus and health checks see it,
# with the program on its screens against the simulated controller: a
# scripted run of takes from the terminal's map, from a Videohub client and
# from an SW-P-08 client nobody here wrote (one refused on an inhibited
# crosspoint, one never confirmed while the frame is frozen), then /metrics
# read with curl, its counts checked exactly and the page checked by
# Prometheus' own promtool; /healthz and /readyz while the frame answers and
# while it is frozen.
# Skipped (77) without curl, promtool or the installed protocol clients.
set -euo pipefail
binary=${1:?usage: http_monitoring.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
for tool in curl promtool node; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done
clients=$(e2e_installed_net_clients "$binary" io-videohub probel-swp-08) || exit $?
take_with=$(dirname "${BASH_SOURCE[0]}")/../net/take_with_client.js

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-http.XXXXXX")
trap 'rm -rf -- "$scratch"; e2e_stop; e2e_stop_simulator' EXIT

# --mute: while frozen (SIGUSR1) the frame answers nothing, takes neither.
e2e_start_simulator "$binary" --quiet --mute
start_serving() {
  e2e_start xterm-256color "$binary" --device="$E2E_LINE" --videohub=127.0.0.1:"$1" \
    --swp08=127.0.0.1:$(($1 + 1)) --http=127.0.0.1:$(($1 + 2)) /R=N /Q=N
}
e2e_start_on_free_port start_serving
base=$E2E_PORT
videohub=$base swp08=$((base + 1)) http=http://127.0.0.1:$((base + 2))
E2E_TIMEOUT=20
e2e_wait_for_text "CONNECTED (YES)"

# ---- Health while the frame answers ------------------------------------------------
status_of() { curl -s -o "$scratch/body" -w '%{http_code}' "$http$1"; }
[[ $(status_of /healthz) == 200 ]] || e2e_fail "/healthz is not 200 with the frame answering"
[[ $(status_of /readyz) == 200 && $(cat "$scratch/body") == "link YES" ]] ||
  e2e_fail "/readyz with the link up: $(cat "$scratch/body")"
[[ $(status_of /nothing-here) == 404 ]] || e2e_fail "an unknown path is not 404"

# ---- The scripted takes ------------------------------------------------------------
take() {
  local answer
  answer=$(NODE_PATH=$clients node "$take_with" "$@") || e2e_fail "the $1 client: $answer"
  printf '%s' "$answer"
}
e2e_keys 4
e2e_wait_for_text "DYNAMIC CROSSPOINT DISPLAY SCREEN"
# The terminal: input 5 onto output 1, reported.
e2e_keys Right Right Right Right T
e2e_wait_until "the X of output 1 on input 5" eval '[[ $(e2e_map_cell 5 1) == X ]]'
# The terminal: input 6 inhibited, then its take refused.
e2e_keys Right I
e2e_wait_until "an I on input 6 of output 1" eval '[[ $(e2e_map_cell 6 1) == I ]]'
e2e_keys T
e2e_wait_for_text "Crosspoint Inhibited - Take Refused"
# A Videohub client: output 8 onto input 3 (numbered from 0: 7 and 2), reported;
# then the inhibited crosspoint, refused.
[[ $(take videohub "$videohub" 7 2) == reported ]] || e2e_fail "the Videohub take was not reported"
[[ $(take videohub "$videohub" 0 5) == refused ]] || e2e_fail "the inhibited Videohub take was not refused"
# An SW-P-08 client: output 6 onto input 10 (5 and 9 from 0), reported.
[[ $(take swp08 "$swp08" 5 9) == reported ]] || e2e_fail "the SW-P-08 take was not reported"

# ---- Frozen -------------------------------------------------------------------------
# The frame stops answering; a take made at once still goes out (the link
# is not judged down for two seconds) and is never confirmed. The program
# is held still meanwhile, so that on a loaded machine the take is read the
# moment it goes on, not after the link was judged down.
program_pid=$(pgrep -n -P "$(e2e_pane_format '#{pane_pid}')") || e2e_fail "no program under the pane"
kill -STOP "$program_pid"
e2e_keys Right T
kill -USR1 "$E2E_SIMULATOR_PID"
sleep 0.5  # the simulator takes its signal at once; it runs --quiet, so nothing says so
kill -CONT "$program_pid"
e2e_wait_for_text "NOT CONFIRMED Out 01"
e2e_wait_until "/readyz to say the link is down" eval '[[ $(status_of /readyz) == 503 ]]'
[[ $(cat "$scratch/body") == "link NO: the controller does not answer its polls" ]] ||
  e2e_fail "/readyz's reason: $(cat "$scratch/body")"
[[ $(status_of /healthz) == 200 ]] || e2e_fail "/healthz is not 200 while the frame is frozen"
kill -USR2 "$E2E_SIMULATOR_PID"
e2e_wait_until "/readyz to say the link is up again" eval '[[ $(status_of /readyz) == 200 ]]'

# ---- The figures ------------------------------------------------------------------------
curl -sf "$http/metrics" >"$scratch/metrics" || e2e_fail "no /metrics"
promtool check metrics <"$scratch/metrics" || e2e_fail "promtool finds problems in /metrics"
value() {
  local line
  line=$(grep -F -x -- "$1 $2" "$scratch/metrics") ||
    e2e_fail "/metrics has not \"$1 $2\"; it has: $(grep -F -- "${1%%\{*}" "$scratch/metrics" | tr '\n' ' ')"
  printf '%s\n' "$line"
}
expected=(
  'tmrterm_link_up 1'
  'tmrterm_link_changes_total{to="up"} 2'
  'tmrterm_link_changes_total{to="down"} 1'
  'tmrterm_takes_total{origin="terminal"} 3'
  'tmrterm_takes_total{origin="videohub"} 2'
  'tmrterm_takes_total{origin="swp08"} 1'
  'tmrterm_takes_total{origin="panel"} 0'
  'tmrterm_takes_total{origin="workstation_file"} 0'
  'tmrterm_take_outcomes_total{origin="terminal",outcome="confirmed"} 1'
  'tmrterm_take_outcomes_total{origin="terminal",outcome="refused"} 1'
  'tmrterm_take_outcomes_total{origin="terminal",outcome="never_confirmed"} 1'
  'tmrterm_take_outcomes_total{origin="videohub",outcome="confirmed"} 1'
  'tmrterm_take_outcomes_total{origin="videohub",outcome="refused"} 1'
  'tmrterm_take_outcomes_total{origin="videohub",outcome="never_confirmed"} 0'
  'tmrterm_take_outcomes_total{origin="swp08",outcome="confirmed"} 1'
  'tmrterm_take_outcomes_total{origin="swp08",outcome="refused"} 0'
  'tmrterm_take_report_seconds_count 3'
  'tmrterm_take_report_seconds_bucket{le="+Inf"} 3'
  'tmrterm_network_connections_total{protocol="videohub"} 2'
  'tmrterm_network_connections_total{protocol="swp08"} 1'
  'tmrterm_network_clients{protocol="videohub"} 0'
  'tmrterm_build_info{version="3.26"} 1'
)
for line in "${expected[@]}"; do value "${line% *}" "${line##* }" >/dev/null; done
# The takes went out as frames and the frame's answers came in.
frames_out=$(sed -n 's/^tmrterm_line_frames_total{direction="out",kind="frame"} //p' "$scratch/metrics")
((frames_out >= 4)) || e2e_fail "frames out: $frames_out"
started=$(sed -n 's/^process_start_time_seconds //p' "$scratch/metrics")
now=$(date +%s)
awk -v s="$started" -v n="$now" 'BEGIN { exit !(s > n - 120 && s <= n) }' || e2e_fail "process start time $started"
echo "metrics: $(grep -c '^tmrterm_' "$scratch/metrics") samples, $(wc -c <"$scratch/metrics") bytes"

e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
echo "ok"
