#!/usr/bin/env bash
# The Ember+ provider as two consumers nobody here wrote see it:
# emberplus-connection and node-emberplus (pinned in clients/package-lock.json,
# installed here with npm ci into the build directory), at once, against the
# real program in tmux with the simulated controller. Each browses the tree,
# reads the labels and connects target 5 to source 10, which the simulator
# must see on its line; then the operator takes input 25 to output 3 at the
# terminal and both must see it. Meanwhile F3 shows both consumers, and
# --log records them.
#
# usage: emberplus_clients.sh TMRTERM NODE-DIR
set -euo pipefail
binary=${1:?usage: emberplus_clients.sh TMRTERM NODE-DIR}
node_dir=${2:?}
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=../e2e/tmux_lib.sh
source "$here/../e2e/tmux_lib.sh"

e2e_skip_without_npm
binary=$(e2e_program "$binary") || exit $?
labels=$(dirname "$binary")/data/dfltalph.inf

# The pinned clients, installed once per build directory and again when the lock changes.
e2e_npm_install "$node_dir" "$here/clients" "the pinned clients" emberplus-connection node-emberplus

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-emberplus.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  rm -rf -- "$scratch"
  e2e_stop
  e2e_stop_simulator
}
trap cleanup EXIT

e2e_start_simulator "$binary"
log=$scratch/link.log
e2e_start_serving "$binary" --emberplus "$log"
port=$E2E_PORT
E2E_TIMEOUT=20
e2e_wait_for_text "CONNECTED (YES)"

for client in emberplus_connection node_emberplus; do
  NODE_PATH=$node_dir/node_modules node "$here/${client}_check.js" "$port" "$labels" "$scratch/$client.ready" \
    >"$scratch/$client.out" 2>&1 &
  pids+=($!)
done
both_ready() { [[ -e $scratch/emberplus_connection.ready && -e $scratch/node_emberplus.ready ]]; }
one_ended() {
  local pid
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null || return 0; done
  return 1
}
ready_or_ended() { both_ready || one_ended; }
E2E_TIMEOUT=90 e2e_wait_until "both consumers' checks" ready_or_ended
both_ready || { cat "$scratch"/*.out; e2e_fail "a consumer's checks did not pass"; }

# Both connections reached the frame: the simulator carried them out.
takes=$(grep -c "take: output 6 <- input 11" "$E2E_SIMULATOR_LOG" || true)
((takes == 2)) || e2e_fail "the simulator saw $takes takes of output 6 from input 11, not 2"

# F3 shows the provider and its two consumers.
e2e_keys F3
e2e_wait_for_text "Network 2/32"
e2e_wait_for_text "Ember+   127.0.0.1:$port"
# The provider's counts: two takes queued and sent, nothing refused or closed.
e2e_capture
row=""
for ((y = 1; y <= 25; y++)); do
  [[ $(e2e_row $y) == *"Ember+   127.0.0.1:$port "* ]] && row=$(e2e_row $y)
done
[[ $row =~ 127\.0\.0\.1:$port\ +([0-9]+)\ +0\ +2\ +2\ +0\ +0\  ]] || e2e_fail "F3's network counts: $row"
e2e_wait_for_text "Ember+ 127.0.0.1:"
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"

# The operator's take: input 25 to output 3 by label on the crosspoint map.
e2e_keys 4
e2e_wait_for_text "DYNAMIC CROSSPOINT DISPLAY SCREEN"
e2e_quick_take 3 25
e2e_wait_until "the simulator to make the operator's take" e2e_simulator_logged "take: output 3 <- input 25"

for k in 0 1; do
  if ! wait "${pids[k]}"; then
    cat "$scratch"/*.out
    e2e_fail "a consumer ended with an error"
  fi
done
pids=()
cat "$scratch"/*.out
e2e_keys Escape
consumers_left() { (($(grep -c "EMBER+ CLIENT 127.0.0.1:[0-9]* LEFT" "$log") == 2)); }
e2e_wait_until "both consumers' leaving in the log" consumers_left
(($(grep -c "EMBER+ CLIENT 127.0.0.1:[0-9]* CONNECTED" "$log") == 2)) || e2e_fail "the log lacks the CONNECTED lines: $(cat "$log")"
echo "ok"
