#!/usr/bin/env bash
# A broadcast control system's client that nobody here wrote (probel-swp-08,
# pinned in tests/net/clients) drives the frame through the terminal's
# router control protocol server, while the terminal runs on its screens
# against the simulated controller: names, interrogate, a route reported by
# the frame, the tally dump. --log shows the client coming and going, and
# the link status window (F3) the server and a client connected.
# Skipped (77) when the test script has not installed the client.
set -euo pipefail
binary=${1:?usage: swp08_client.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
clients=$(e2e_installed_net_clients "$binary" probel-swp-08) || exit $?
check=$(dirname "${BASH_SOURCE[0]}")/../net/swp08_client_check.js
labels=$(dirname "$binary")/data/dfltalph.inf

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-swp08.XXXXXX")
trap 'rm -rf -- "$scratch"; e2e_stop; e2e_stop_simulator' EXIT
log=$scratch/link.log

e2e_start_simulator "$binary" --quiet
e2e_start_serving "$binary" --swp08 "$log"
port=$E2E_PORT
E2E_TIMEOUT=20
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_wait_for_text "CONNECTED (YES)"

NODE_PATH=$clients node "$check" 127.0.0.1 "$port" "$labels" || e2e_fail "the client's checks failed"

# The client's visit, as the log tells it.
client_logged() { grep -q "SW-P-08 CLIENT 127.0.0.1:[0-9]* $1" "$log"; }
e2e_wait_until "the client's arrival in the log" client_logged CONNECTED
e2e_wait_until "the client's leaving in the log" client_logged LEFT
echo "log: $(grep 'SW-P-08 CLIENT' "$log" | head -n 2 | tr '\n' ' ')"

# The link status window shows the server and a client that stays.
exec 3<>"/dev/tcp/127.0.0.1/$port"
e2e_keys F3
e2e_wait_for_text "Link Status"
e2e_wait_for_text "SW-P-08  127.0.0.1:$port"
e2e_wait_for_text "SW-P-08 127.0.0.1:"
e2e_capture
echo "window: $(e2e_row "$(for ((r = 1; r <= E2E_ROWS; r++)); do [[ ${E2E_SCREEN[r]} == *SW-P-08* ]] && echo "$r" && break; done)" | tr -s ' ')"
exec 3>&-
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
