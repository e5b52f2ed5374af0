#!/usr/bin/env bash
# The frame behind a serial device server, as a site would have it: ser2net
# serves one end of a pseudo-terminal pair in RFC 2217 mode on 127.0.0.1,
# and the simulated controller sits at the other end. With
# --device=rfc2217:// the server's end takes the speed and stop bits of
# /B= and /S= (stty -F), the link comes up, the frames the controller sends
# arrive whole (the link status window counts them), and after ser2net is
# restarted the link comes back, the line set again. A ser2net port
# without RFC 2217 refuses the option: the user is told at start, and the
# line still runs, as the server has it set.
set -euo pipefail
binary=${1:?usage: rfc2217_ser2net.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
for tool in ser2net socat stty; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed" >&2
    exit 77
  fi
done
simulator=$(e2e_built "$binary" sim/mcusim mcusim) || exit $?

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-rfc2217.XXXXXX")
socat_pid="" ser2net_pid="" simulator_pid=""
# stop PID...: ends each, and for good if it takes more than two seconds.
stop() {
  local pid tries
  for pid in "$@"; do
    [[ -n $pid ]] || continue
    kill "$pid" 2>/dev/null || true
    for ((tries = 0; tries < 40; tries++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
cleanup() {
  e2e_stop
  stop "$simulator_pid" "$ser2net_pid" "$socat_pid"
  rm -rf -- "$scratch"
}
trap cleanup EXIT

near=$scratch/near far=$scratch/far
socat "pty,raw,echo=0,link=$near" "pty,raw,echo=0,link=$far" 2>"$scratch/socat.log" &
socat_pid=$!
e2e_wait_until "the pseudo-terminal pair" test -e "$near" -a -e "$far"

# Someone accepts connections on 127.0.0.1:PORT (a probe never waits long).
listening() { timeout 2 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1"' bash "$1" 2>/dev/null; }

# start_ser2net ACCEPTER: ser2net in the foreground with a configuration of
# its own, on a port of 127.0.0.1 found free ($port, kept across restarts).
port=""
start_ser2net() {
  local accepter=$1 tries
  for ((tries = 0; tries < 20; tries++)); do
    [[ -n $port ]] || port=$((20000 + RANDOM % 40000))
    listening "$port" && { port=""; continue; }
    cat >"$scratch/ser2net.yaml" <<EOF
connection: &line
  accepter: $accepter,tcp,127.0.0.1,$port
  connector: serialdev,$near,9600n81,local
  options:
    kickolduser: true
EOF
    ser2net -n -u -c "$scratch/ser2net.yaml" -P "$scratch/ser2net.pid" >>"$scratch/ser2net.log" 2>&1 &
    ser2net_pid=$!
    local deadline=$((SECONDS + 5))
    while ((SECONDS < deadline)) && kill -0 "$ser2net_pid" 2>/dev/null; do
      listening "$port" && return 0
      sleep 0.05
    done
    stop "$ser2net_pid"
    ser2net_pid="" port=""
  done
  e2e_fail "ser2net did not start: $(cat "$scratch/ser2net.log")"
}

"$simulator" --device="$far" --baud=9600 >/dev/null 2>"$scratch/simulator.log" &
simulator_pid=$!

# near_has SETTING...: stty -F shows each of them on the end ser2net drives.
near_has() {
  local settings setting
  settings=" $(timeout 2 stty -F "$near" -a 2>/dev/null | tr ';\n' '  ') "
  for setting in "$@"; do
    [[ $settings == *" $setting "* ]] || return 1
  done
}

# accepted NAME: the count after NAME in the link status window's rows of accepted frames.
accepted() {
  local row line
  for row in $(seq 12 15); do
    line=$(e2e_row "$row")
    if [[ $line =~ \ $1\ +([0-9]+) ]]; then
      printf '%s' "${BASH_REMATCH[1]}"
      return
    fi
  done
  printf '0'
}

# ---- RFC 2217: the server sets the line --------------------------------------------

echo "ser2net in RFC 2217 mode"
start_ser2net "telnet(rfc2217)"
e2e_start xterm-256color sh -c 'exec "$@" 2>"$0"' "$scratch/stderr" \
  "$binary" /R=N /B=9600 /S=2 --device="rfc2217://127.0.0.1:$port"
E2E_TIMEOUT=10
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_wait_for_text "CONNECTED (YES)"
e2e_wait_until "ser2net's end of the line at 9600 with 2 stop bits" near_has "speed 9600 baud" cstopb
[[ ! -s $scratch/stderr ]] || e2e_fail "a hint for a server that set the line: $(cat "$scratch/stderr")"

# The controller's map and its equipment reports, 0xFF terminators and all, came through whole.
e2e_keys F3
e2e_wait_for_text "Link Status"
e2e_wait_for_text "open "
e2e_capture
(($(accepted map) >= 1)) || e2e_fail "no crosspoint map accepted through ser2net"
(($(accepted masks) >= 1)) || e2e_fail "no active masks accepted through ser2net"
(($(accepted system) >= 1)) || e2e_fail "no system description accepted through ser2net"
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"

# ser2net goes away and comes back on the same port, its line at its own 9600n81 again.
echo "ser2net restarted"
stop "$ser2net_pid"
ser2net_pid=""
E2E_TIMEOUT=8
e2e_wait_for_text "CONNECTED (NO )"
start_ser2net "telnet(rfc2217)"
e2e_wait_for_text "CONNECTED (YES)"
e2e_wait_until "the line set again after the restart" near_has "speed 9600 baud" cstopb

e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
stop "$ser2net_pid"
ser2net_pid=""

# ---- Plain Telnet: the server refuses ------------------------------------------------

echo "ser2net in plain Telnet mode"
start_ser2net "telnet"
e2e_start xterm-256color sh -c 'exec "$@" 2>"$0"' "$scratch/stderr" \
  "$binary" /R=N --device="rfc2217://127.0.0.1:$port"
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_wait_for_text "CONNECTED (YES)"
hint=$(cat "$scratch/stderr")
expected="tmrterm: the serial device server at host 127.0.0.1, port $port refused to set the line's speed and format"
[[ $hint == "$expected"*"set its port to 19200 8N1"* ]] || e2e_fail "no start hint for the refusal; standard error: $hint"
e2e_keys F3
e2e_wait_for_text "open; line format not set"
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
e2e_stop
echo "ok"
