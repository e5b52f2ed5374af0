#!/usr/bin/env bash
# What the program costs idle headless (as the service runs it) beside the
# same program on the screens, over the same seconds of one run: wake-ups
# per second (voluntary context switches) and CPU. Each talks to a simulated
# controller of its own on a pseudo-terminal and serves the Videohub
# protocol without clients; the headless one has a notification socket and
# the watchdog the service asks for (WATCHDOG_USEC, 20 s by default), the
# terminal one its connected main menu in tmux.
# Usage: bench/measure_headless_idle.sh BUILD/src/app/tmrterm [IDLE_SECONDS] [WATCHDOG_USEC]
set -euo pipefail
binary=$(realpath "${1:?usage: measure_headless_idle.sh TMRTERM [IDLE_SECONDS] [WATCHDOG_USEC]}")
idle_seconds=${2:-20}
watchdog_usec=${3:-20000000}
mcusim=$(dirname "$binary")/../../sim/mcusim
# shellcheck source-path=SCRIPTDIR source=measure_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/measure_lib.sh"
command -v socat >/dev/null || { echo "socat is not installed (apt-get install socat)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-headless-idle.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  e2e_stop
  rm -rf -- "$work"
}
trap cleanup EXIT

# A frame for each, and the service manager's socket, taking every datagram.
"$mcusim" --pty --link="$work/frame-headless" --quiet >/dev/null & pids+=($!)
"$mcusim" --pty --link="$work/frame-terminal" --quiet >/dev/null & pids+=($!)
socat -u UNIX-RECV:"$work/notify" OPEN:"$work/notified",creat,append & pids+=($!)
for _ in $(seq 50); do [[ -e $work/frame-headless && -e $work/frame-terminal && -S $work/notify ]] && break; sleep 0.1; done

mkdir -p "$work/headless"
(cd "$work/headless" && exec env NOTIFY_SOCKET="$work/notify" WATCHDOG_USEC="$watchdog_usec" \
  "$binary" --headless --device="$work/frame-headless" /R=N --videohub=127.0.0.1:$((20000 + RANDOM % 20000)) 2>"$work/headless.log" \
  </dev/null >/dev/null) & headless=$!
pids+=("$headless")

E2E_TIMEOUT=30
e2e_start xterm-256color "$binary" --device="$work/frame-terminal" /R=N
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_wait_for_text "CONNECTED (YES)"
terminal=$(pane_program_pid "$binary")
[[ -n $terminal ]] || e2e_fail "no program process under the pane"
for _ in $(seq 100); do grep -q 'CONNECTED YES' "$work/headless.log" && break; sleep 0.1; done
grep -q 'CONNECTED YES' "$work/headless.log" || e2e_fail "the headless program did not connect: $(cat "$work/headless.log")"
sleep 2  # past the first map and the start's own work

echo "terminal pid $terminal, headless pid $headless" >&2
t0=$(cpu_ns "$terminal"); w0=$(wakeups "$terminal"); h0=$(cpu_ns "$headless"); hw0=$(wakeups "$headless")
n0=$(grep -c . "$work/notified" 2>/dev/null || true); d0=$(grep -o 'WATCHDOG=1' "$work/notified" | wc -l)
sleep "$idle_seconds"
t1=$(cpu_ns "$terminal"); w1=$(wakeups "$terminal"); h1=$(cpu_ns "$headless"); hw1=$(wakeups "$headless")
d1=$(grep -o 'WATCHDOG=1' "$work/notified" | wc -l)
awk -v s="$idle_seconds" -v t=$((t1 - t0)) -v w=$((w1 - w0)) -v h=$((h1 - h0)) -v hw=$((hw1 - hw0)) \
  -v d=$((d1 - d0)) -v usec="$watchdog_usec" 'BEGIN {
  printf "idle, connected, %d s: terminal (main menu) %.2f wake-ups/s, CPU %.4f%% of a core\n", s, w / s, 100 * t / 1e9 / s
  printf "idle, connected, %d s: headless %.2f wake-ups/s, CPU %.4f%% of a core; %d watchdog signs (WATCHDOG_USEC %d)\n",
    s, hw / s, 100 * h / 1e9 / s, d, usec }'
kill -TERM "$headless"
wait "$headless" || true
e2e_keys X
e2e_wait_for_exit
