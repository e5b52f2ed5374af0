# What the routing page's tests share: the browser and its driver, and the
# program started with its HTTP service on a free port.
# shellcheck shell=bash

WEB_CHROMIUM=""

# web_browser_ready NODE-DIR: Chromium found (TMR_CHROMIUM, or chromium on
# PATH) and the pinned driver installed in NODE-DIR; status 77 (skip) when
# the machine has no browser or no node.
web_browser_ready() {
  local node_dir=$1 here
  here=$(dirname "${BASH_SOURCE[0]}")
  WEB_CHROMIUM=${TMR_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
  if [[ -z $WEB_CHROMIUM ]] || ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "SKIP: chromium, node or npm is not installed" >&2
    return 77
  fi
  e2e_npm_install "$node_dir" "$here/browser" "the pinned browser driver" playwright-core
}

# web_start_program TMRTERM [--port=PORT] [ARGS...]: the program in tmux on
# the simulator's line, its HTTP service on 127.0.0.1 at PORT, or at a port
# nobody holds; WEB_PORT is the port once the program is up. An ARG holding
# @OTHER_PORT@ has it replaced by a second port, tried afresh with the first;
# WEB_OTHER_PORT is the one it got.
WEB_PORT=
WEB_OTHER_PORT=
web_start_program() {
  local binary=$1 port="" candidate other arg
  shift
  if [[ ${1-} == --port=* ]]; then
    port=${1#--port=}
    shift
  fi
  local tries=5
  [[ -n $port ]] && tries=1
  for ((k = 0; k < tries; k++)); do
    candidate=${port:-$((20000 + RANDOM % 30000))}
    other=$((20000 + RANDOM % 30000))
    local args=()
    for arg; do args+=("${arg//@OTHER_PORT@/$other}"); done
    e2e_start xterm-256color "$binary" --device="$E2E_LINE" --http=127.0.0.1:$candidate /R=N /Q=N "${args[@]}"
    E2E_TIMEOUT=30 e2e_wait_until "the program to start or end" web_menu_or_end
    if [[ ! -f $E2E_STATEDIR/status ]]; then
      WEB_PORT=$candidate
      WEB_OTHER_PORT=$other
      return 0
    fi
  done
  e2e_fail "the program would not serve HTTP at 127.0.0.1:${port:-a free port}"
}

# The main menu, or the end; the retrieval of /F=Y keeps the salvo file as it is.
web_menu_or_end() {
  e2e_capture
  if e2e_screen_has "Do you wish to overwrite the Salvo"; then
    e2e_keys n
    return 1
  fi
  if e2e_screen_has "Press Any Key To Continue"; then
    e2e_keys Space
    return 1
  fi
  e2e_screen_has "MAIN SYSTEM CONTROL MENU" || e2e_status_file_exists
}
