#!/usr/bin/env bash
# A noisy line that goes quiet for a while, as an engineer would watch it:
# the simulated controller adds noise before its answers and leaves polls
# unanswered for four seconds. The link status window (F3) counts the
# dropped frames, and --log=FILE tells the story: started, CONNECTED YES,
# NO and YES again, the drops summarised at most once a second, stopped.
set -euo pipefail
binary=${1:?usage: link_log.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
simulator=""
for candidate in "$(dirname "$binary")/mcusim" "$(dirname "$binary")/../../sim/mcusim"; do
  [[ -x $candidate ]] && simulator=$(realpath "$candidate") && break
done
[[ -n $simulator ]] || e2e_fail "no mcusim beside $binary"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-link-log.XXXXXX")
simulator_pid=""
cleanup() {
  [[ -n $simulator_pid ]] && kill "$simulator_pid" 2>/dev/null && wait "$simulator_pid" 2>/dev/null
  rm -rf -- "$scratch"
  e2e_stop
}
trap cleanup EXIT

log=$scratch/link.log
"$simulator" --pty --link="$scratch/frame" --noise=40 --silence=8:4 --seed=11 --quiet >/dev/null &
simulator_pid=$!
e2e_wait_until "the simulator's line" test -L "$scratch/frame"
e2e_start xterm-256color "$binary" --device="$scratch/frame" --log="$log" /R=N

E2E_TIMEOUT=20
e2e_wait_for_text "CONNECTED (YES)"
e2e_keys F3
e2e_wait_for_text "Link Status"
# dropped_count NAME: the count after NAME in the window's "Frames dropped" rows.
dropped_count() {
  local row
  for ((row = 1; row <= E2E_ROWS; row++)); do
    if [[ ${E2E_SCREEN[row]} =~ $1\ +([0-9]+[kMG]?) ]]; then
      printf '%s' "${BASH_REMATCH[1]}"
      return 0
    fi
  done
  return 1
}
some_frames_dropped() {
  e2e_capture
  local all
  all=$(e2e_row 18)
  [[ $all =~ all\ +([0-9]+) ]] && ((BASH_REMATCH[1] > 0))
}
e2e_wait_until "dropped frames in the window" some_frames_dropped
echo "window: $(e2e_row 17 | tr -s ' ')"
echo "window: $(e2e_row 18 | tr -s ' ')"
dropped_count "stray bytes" >/dev/null || e2e_fail "no stray bytes count in the window"
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"

e2e_wait_for_text "CONNECTED (NO )"
e2e_wait_for_text "CONNECTED (YES)"
e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"

mapfile -t lines <"$log"
printf 'log: %s\n' "${lines[@]}"
stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} '
story=""
summaries=0
declare -A summary_seconds=()
for line in "${lines[@]}"; do
  [[ $line =~ $stamp ]] || e2e_fail "a line without its time: $line"
  text=${line:20}
  case $text in
    "started on $scratch/frame (19200 8N1)") story+="started " ;;
    "CONNECTED YES") story+="YES " ;;
    "CONNECTED NO") story+="NO " ;;
    stopped) story+="stopped" ;;
    *" dropped: "*)
      second=${line:0:19}
      [[ -z ${summary_seconds[$second]-} ]] || e2e_fail "two summaries in the second $second"
      summary_seconds[$second]=1
      summaries=$((summaries + 1))
      [[ $text =~ ^[0-9]+\ frames?\ dropped:\ [0-9]+\ [a-z] ]] || e2e_fail "a summary reads: $text"
      ;;
  esac
done
[[ $story == "started YES NO YES stopped" ]] || e2e_fail "the log tells: $story"
((summaries > 0)) || e2e_fail "no dropped-frames summary in the log"
echo "ok: $summaries summaries, the link went YES, NO and YES again"
