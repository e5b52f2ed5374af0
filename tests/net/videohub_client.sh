#!/usr/bin/env bash
# The Videohub server as a client nobody here wrote sees it: io-videohub
# (pinned in clients/package-lock.json, installed here with npm ci into the
# build directory) against the real program in tmux with the simulated
# controller. Meanwhile F3 shows the client, and --log records it.
#
# usage: videohub_client.sh TMRTERM NODE-DIR
set -euo pipefail
binary=${1:?usage: videohub_client.sh TMRTERM NODE-DIR}
node_dir=${2:?}
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=../e2e/tmux_lib.sh
source "$here/../e2e/tmux_lib.sh"

e2e_skip_without_npm
binary=$(e2e_program "$binary") || exit $?

# The pinned client, installed once per build directory and again when the lock changes.
e2e_npm_install "$node_dir" "$here/clients" "the pinned clients" io-videohub
cp "$here/clients/videohub_client.js" "$node_dir/"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-videohub.XXXXXX")
node_pid=""
cleanup() {
  [[ -n $node_pid ]] && kill "$node_pid" 2>/dev/null
  rm -rf -- "$scratch"
  e2e_stop
  e2e_stop_simulator
}
trap cleanup EXIT

e2e_start_simulator "$binary"
log=$scratch/link.log
serve_videohub() { e2e_start xterm-256color "$binary" --device="$E2E_LINE" --videohub=127.0.0.1:$1 --log="$log" /R=N; }
e2e_start_on_free_port serve_videohub
port=$E2E_PORT
E2E_TIMEOUT=20
e2e_wait_for_text "CONNECTED (YES)"

node "$node_dir/videohub_client.js" "$port" "$scratch/ready" "$scratch/done" >"$scratch/client.out" 2>&1 &
node_pid=$!
# Until its checks are through, or it has ended over one.
for ((waited = 0; waited < 300; waited++)); do
  [[ -e $scratch/ready ]] && break
  kill -0 "$node_pid" 2>/dev/null || break
  sleep 0.1
done
cat "$scratch/client.out"
[[ -e $scratch/ready ]] || e2e_fail "io-videohub's checks did not pass"

e2e_keys F3
e2e_wait_for_text "Network 1/32"
# The client by its address and port, under its protocol's name.
e2e_wait_for_text "Videohub 127.0.0.1:"
e2e_capture
row=""
for ((y = 1; y <= 25; y++)); do
  [[ $(e2e_row $y) == *"Videohub 127.0.0.1:$port "* ]] && row=$(e2e_row $y)
done
# requests, NAKs, queued, sent, refused, closed
[[ $row =~ 127\.0\.0\.1:$port\ +([0-9]+)\ +2\ +1\ +1\ +0\ +0\  ]] || e2e_fail "F3's network counts: $row"
e2e_keys Escape

touch "$scratch/done"
wait "$node_pid" || { cat "$scratch/client.out" >&2; e2e_fail "the client ended with an error"; }
node_pid=""
e2e_wait_until "the client's leaving in the log" grep -q "VIDEOHUB CLIENT 127.0.0.1:[0-9]* LEFT" "$log"
grep -q "VIDEOHUB CLIENT 127.0.0.1:[0-9]* CONNECTED" "$log" || e2e_fail "the log has no CONNECTED line: $(cat "$log")"
echo "ok"
