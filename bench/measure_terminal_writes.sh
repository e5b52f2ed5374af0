#!/usr/bin/env bash
# What an idle second costs the terminal: the writes the program makes to its
# terminal and their bytes, over a number of idle seconds on the main menu,
# connected to the demo controller (the clock changes one digit a second).
# Usage: bench/measure_terminal_writes.sh BUILD/src/app/tmrterm [IDLE_SECONDS]
set -euo pipefail
binary=$(realpath "${1:?usage: measure_terminal_writes.sh TMRTERM [IDLE_SECONDS]}")
idle_seconds=${2:-10}
command -v strace >/dev/null || { echo "strace is not installed (apt-get install strace)" >&2; exit 1; }
# shellcheck source-path=SCRIPTDIR source=measure_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/measure_lib.sh"

trace=$(mktemp "${TMPDIR:-/tmp}/tmrterm-writes.XXXXXX")
trap 'rm -f "$trace"; e2e_stop' EXIT

start_on_main_menu "$binary" --demo /R=N
pid=$MEASURED_PID
sleep 3  # past the second paint inside tmux

# Only the program's own writes to its terminal (descriptor 1), not the simulator's.
timeout -s INT "$idle_seconds" strace -qq -e trace=write -e write=1 -p "$pid" -o "$trace" || true
awk -v s="$idle_seconds" '
  /^write\(1,/ { n++; if (match($0, /= [0-9]+$/)) { b = substr($0, RSTART + 2) + 0; bytes += b; sizes = sizes " " b } }
  END { printf "%d s idle on the main menu: %d writes, %d bytes to the terminal (%.1f writes/s, %.1f bytes/s); sizes:%s\n",
        s, n, bytes, n / s, bytes / s, sizes }' "$trace"
grep -m 3 '^write(1,' "$trace" || true
e2e_keys X
e2e_wait_for_exit
