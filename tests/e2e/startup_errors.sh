#!/usr/bin/env bash
# Start-up as a new user meets it when something is wrong: a line that does
# not exist, one the user may not open, a typo in an option, and a line
# another program already holds. The classic line stays and the status is
# 1; a hint on standard error names the device, the reason and the way out,
# readable in the shell once the program has gone.
set -euo pipefail
binary=${1:?usage: startup_errors.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
simulator=""
for candidate in "$(dirname "$binary")/mcusim" "$(dirname "$binary")/../../sim/mcusim"; do
  [[ -x $candidate ]] && simulator=$(realpath "$candidate") && break
done
[[ -n $simulator ]] || e2e_fail "no mcusim beside $binary"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-startup.XXXXXX")
chmod 755 "$scratch"
simulator_pid=""
cleanup() {
  [[ -n $simulator_pid ]] && kill "$simulator_pid" 2>/dev/null && wait "$simulator_pid" 2>/dev/null
  rm -rf -- "$scratch"
  e2e_stop
}
trap cleanup EXIT

classic="Error on intializing the interrupt handlers"

# run_apart [RUNNER...] -- ARGS...: runs the program without a terminal (it
# never takes one over on these paths) in the scratch directory; sets
# status, out and err.
run_apart() {
  local runner=()
  while [[ $1 != -- ]]; do runner+=("$1"); shift; done
  shift
  status=0
  (cd "$scratch" && "${runner[@]}" "$binary" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null) || status=$?
  out=$(<"$scratch/out")
  err=$(<"$scratch/err")
}

# expect_refusal WHAT HINT-PATTERN: the classic line, status 1, and one hint line matching.
expect_refusal() {
  [[ $status == 1 ]] || e2e_fail "$1: status $status, not 1"
  [[ $out == "$classic" ]] || e2e_fail "$1: standard output was \"$out\""
  [[ $err != *$'\n'* && $err == $2 ]] || e2e_fail "$1: the hint was \"$err\""
  echo "$1: $err"
}

# ---- In a terminal: the hint comes after the screen is given back ------------
e2e_start xterm-256color "$binary" --device=/nonexistent/ttyUSB0
e2e_wait_for_exit
[[ $E2E_STATUS == 1 ]] || e2e_fail "a missing line ended with status $E2E_STATUS, not 1"
[[ $(e2e_pane_format '#{alternate_on}') == 0 ]] || e2e_fail "the terminal was left on the alternate screen"
shell_text=$(e2e_tmux capture-pane -p -J -t "$E2E_PANE")
expected="$classic"$'\n'"tmrterm: cannot open the serial line /nonexistent/ttyUSB0: No such file or directory; "
expected+="choose the line with --device=PATH (e.g. /dev/ttyUSB0, /dev/serial/by-id/...) or try tmrterm --demo"
[[ $shell_text == *"$expected"* ]] || e2e_fail "the shell shows: $shell_text"
echo "missing line, in a terminal: the classic line, then the hint"
e2e_stop

# ---- Permission denied -----------------------------------------------------------
touch "$scratch/line"
if ((EUID == 0)); then
  # Root opens anything: the user is played by nobody, not in the line's group.
  chgrp dialout "$scratch/line" 2>/dev/null || chgrp "$(id -gn)" "$scratch/line"
  chmod 660 "$scratch/line"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  # The default labels are found in the current directory first, whoever may read the build tree.
  for labels in "$(dirname "$binary")/data/dfltalph.inf" "$(dirname "$binary")/../share/tmrterm/dfltalph.inf"; do
    [[ -r $labels ]] && install -m 644 "$labels" "$scratch/dfltalph.inf" && break
  done
  if ! command -v setpriv >/dev/null || ! "${as_user[@]}" test -x "$binary"; then
    echo "SKIP permission case: cannot run the program as another user" >&2
    as_user=()
  fi
else
  chmod 000 "$scratch/line"
  as_user=(env)
fi
if ((${#as_user[@]})); then
  run_apart "${as_user[@]}" -- --device="$scratch/line"
  expect_refusal "permission denied" "tmrterm: cannot open the serial line $scratch/line: Permission denied; *"
fi

# A device server nobody runs is no refusal: the program waits for it
# (tests/e2e/outage.sh).

# ---- A typo in an option: refused at once, nothing drawn ------------------------------
run_apart -- --devcie=/dev/ttyUSB0 /P=1
[[ $status == 2 ]] || e2e_fail "a typo ended with status $status, not 2"
[[ -z $out ]] || e2e_fail "a typo wrote to standard output: $out"
[[ $err == "tmrterm: unknown option --devcie=/dev/ttyUSB0; see tmrterm --help" ]] || e2e_fail "a typo said: $err"
echo "typo: $err (status 2, nothing drawn)"

# ---- Two programs on one line ------------------------------------------------------------
"$simulator" --pty --link="$scratch/frame" --quiet >/dev/null &
simulator_pid=$!
e2e_wait_until "the simulator's line" test -L "$scratch/frame"
e2e_start xterm-256color "$binary" --device="$scratch/frame" /R=N
e2e_wait_for_text "CONNECTED (YES)"
run_apart -- --device="$scratch/frame" /R=N
expect_refusal "second program" "tmrterm: the serial line $scratch/frame is in use by another program; *"
# The first keeps its line: two unanswered polls would show NO.
sleep 3
e2e_capture
e2e_screen_has "CONNECTED (YES)" || e2e_fail "the first program lost its line"
e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the first program ended with status $E2E_STATUS"
echo "ok"
