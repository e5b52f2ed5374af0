#!/usr/bin/env bash
# The routing page in a real browser: Debian's Chromium, headless, driven by
# routing_page.js with playwright-core (pinned in browser/package-lock.json,
# installed here with npm ci into the build directory), against the real
# program in tmux and the simulated controller. The screenshots stay in
# BUILD/web-shots for a person to look at.
#
# usage: routing_page.sh TMRTERM NODE-DIR SHOTS-DIR
set -euo pipefail
binary=${1:?usage: routing_page.sh TMRTERM NODE-DIR SHOTS-DIR}
node_dir=${2:?}
shots=${3:?}
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=../e2e/tmux_lib.sh
source "$here/../e2e/tmux_lib.sh"
# shellcheck source=web_lib.sh
source "$here/web_lib.sh"

binary=$(e2e_program "$binary") || exit $?
web_browser_ready "$node_dir" || exit $?

steps=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-web.XXXXXX")
node_pid=""
cleanup() {
  [[ -n $node_pid ]] && kill "$node_pid" 2>/dev/null
  rm -rf -- "$steps"
  e2e_stop
  e2e_stop_simulator
}
trap cleanup EXIT
mkdir -p "$shots"

e2e_start_simulator "$binary"
E2E_TIMEOUT=30
web_start_program "$binary" --web-takes --videohub=127.0.0.1:@OTHER_PORT@ /F=Y
port=$WEB_PORT
videohub=$WEB_OTHER_PORT
e2e_wait_for_text "CONNECTED (YES)"

PAGE_URL=http://127.0.0.1:$port/ TMUX_SERVER=$E2E_SERVER TMUX_PANE=$E2E_PANE SIM_PID=$E2E_SIMULATOR_PID \
  SIM_LOG=$E2E_SIMULATOR_LOG VIDEOHUB_PORT=$videohub SHOTS=$shots STEPS=$steps CHROMIUM=$WEB_CHROMIUM NODE_PATH=$node_dir/node_modules \
  node "$here/routing_page.js" &
node_pid=$!

# The script quits the program with takes on; it comes back read-only on the same port.
for ((waited = 0; waited < 1800; waited++)); do
  [[ -e $steps/phase-a.done ]] && break
  kill -0 "$node_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -e $steps/phase-a.done ]]; then
  wait "$node_pid" || true
  node_pid=""
  e2e_fail "the page's checks with takes on failed"
fi
e2e_wait_for_exit
web_start_program "$binary" --port="$port"
e2e_wait_for_text "CONNECTED (YES)"
touch "$steps/phase-b.go"

status=0
wait "$node_pid" || status=$?
node_pid=""
((status == 0)) || e2e_fail "the page's checks failed"
echo "screenshots: $shots"
e2e_keys X
e2e_wait_for_exit
