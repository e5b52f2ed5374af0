#!/usr/bin/env bash
# What hostile or unlucky input costs the program, measured on the real
# binary: the peak resident memory (VmHWM) while it refuses files that are
# far too big or not files at all (--import-csv=/dev/zero, a 300 MB CSV,
# SYSCLOSE.INF linked to /dev/zero, item 8 on a 3 GiB sparse file), and the
# CPU it spends with a one-byte request file that stays put while another
# workstation writes 700 times a second in the shared directory.
# Usage: bench/measure_hostile_input.sh BUILD/src/app/tmrterm [SECONDS]
set -euo pipefail
binary=$(realpath "${1:?usage: measure_hostile_input.sh TMRTERM [SECONDS]}")
seconds=${2:-10}
# shellcheck source-path=SCRIPTDIR source=measure_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/measure_lib.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-hostile-bench.XXXXXX")
writer=""
trap 'e2e_stop; e2e_stop_simulator; [[ -n $writer ]] && kill "$writer" 2>/dev/null; rm -rf -- "$scratch"' EXIT

program_pid() { pgrep -P "$(e2e_pane_format '#{pane_pid}')" | head -n 1; }
peak_kb() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }

# The CSV tool ends by itself: its peak from wait4's rusage, through time(1).
csv_peak() {
  local csv=$1 out
  if [[ -x /usr/bin/time ]]; then
    out=$({ (cd "$scratch" && /usr/bin/time -f 'peak %M kB' "$binary" "--import-csv=$csv" --into=OUT.ALF) 2>&1 || true; } | tail -n 1)
    echo "--import-csv=$csv: $out"
  else
    echo "--import-csv=$csv: /usr/bin/time is not installed (apt-get install time)"
  fi
}

truncate -s 300M "$scratch/labels.csv"
csv_peak /dev/zero
csv_peak "$scratch/labels.csv"

e2e_start_simulator "$binary" --quiet
work=$scratch/work
mkdir -p "$work"
truncate -s 3G "$work/HUGE"
ln -s /dev/zero "$work/SYSCLOSE.INF"
e2e_start xterm-256color sh -c 'cd "$0" && exec "$@"' "$work" "$binary" "--device=$E2E_LINE" /N=Y
e2e_wait_for_text "ERROR READING EXIT FILE"
pid=$(program_pid)
echo "SYSCLOSE.INF linked to /dev/zero, at the error box: peak $(peak_kb "$pid") kB"
e2e_keys Space
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys 8
e2e_wait_for_text "RESTORE SYSTEM"
e2e_type HUGE
e2e_keys Enter
e2e_wait_for_text "FILE ERROR"
echo "item 8 on a 3 GiB sparse file, at the error box: peak $(peak_kb "$pid") kB"
e2e_keys Escape
e2e_wait_until "the restore box to close" eval '! e2e_text_on_screen "RESTORE SYSTEM"'
e2e_wait_for_text "CONNECTED (YES)"

# A request that stays one byte long, and a workstation writing another
# file of the directory 700 times a second (kept to that rate by the clock).
printf '\003' >"$work/xpt00001.wcf"
(
  written=0
  trap 'echo "$written" >"$scratch/writes"; exit 0' TERM
  start=${EPOCHREALTIME/./}
  while :; do
    due=$(((${EPOCHREALTIME/./} - start) * 700 / 1000000))
    while ((written < due)); do
      printf x >"$work/other.tmp"
      written=$((written + 1))
    done
    sleep 0.01
  done
) &
writer=$!
sleep 1
events_before=$(awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
before=$(cpu_ns "$pid")
written_start=$(date +%s%N)
sleep "$seconds"
after=$(cpu_ns "$pid")
events_after=$(awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
kill "$writer" 2>/dev/null || true
wait "$writer" 2>/dev/null || true
writer=""
awk -v ns=$((after - before)) -v s="$seconds" -v w=$((events_after - events_before)) \
  -v writes="$(cat "$scratch/writes" 2>/dev/null || echo 0)" -v span=$(($(date +%s%N) - written_start + 1000000000)) 'BEGIN {
  printf "stuck one-byte request, directory written %.0f times/s, %d s: %.0f wake-ups/s, CPU %.2f%% of a core\n",
    writes / (span / 1e9), s, w / s, 100 * ns / 1e9 / s }'
[[ -f $work/xpt00001.wcf ]] || e2e_fail "the one-byte request was taken"
e2e_keys X
e2e_wait_for_exit
