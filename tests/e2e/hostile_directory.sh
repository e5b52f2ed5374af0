#!/usr/bin/env bash
# A hostile shared directory, as another workstation with write access to
# it could make it: links planted where the program writes (the server
# files, the exit state, an operator's save) leave their targets
# untouched; FIFOs where it reads never hang it, and SIGTERM still ends it
# within a second; files of any size are read only as far as they can be
# valid, under a small address-space limit; and a file-size limit is an
# ordinary write error.
set -euo pipefail
binary=${1:?usage: hostile_directory.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-e2e-hostile.XXXXXX")
flipper=""
trap 'e2e_stop; e2e_stop_simulator; [[ -n $flipper ]] && kill "$flipper" 2>/dev/null; rm -rf -- "$scratch"' EXIT

program_pid() { pgrep -P "$(e2e_pane_format '#{pane_pid}')" | head -n 1; }
ms_now() { echo $(($(date +%s%N) / 1000000)); }

# run_in DIR COMMAND...: the program in DIR (not the test's fresh one), so
# the directory can be prepared first; the shell's limits go with it.
run_in() {
  local dir=$1 limits=$2
  shift 2
  e2e_start xterm-256color sh -c "$limits cd \"\$0\" && exec \"\$@\"" "$dir" "$@"
}

terminate_within_a_second() {
  local what=$1 pid start
  pid=$(program_pid)
  [[ -n $pid ]] || e2e_fail "no program process ($what)"
  start=$(ms_now)
  kill -TERM "$pid"
  until e2e_status_file_exists; do
    (($(ms_now) - start <= 1000)) || e2e_fail "SIGTERM did not end the program within a second ($what)"
    sleep 0.02
  done
  echo "SIGTERM ended the program after $(($(ms_now) - start)) ms ($what)"
}

e2e_start_simulator "$binary" --random-takes=300 --quiet

# ---- Links where the program writes --------------------------------------------
work=$scratch/links
outside=$scratch/outside
mkdir -p "$work" "$outside"
for name in xptmap.ndf inhbt.ndf alpha.ndf butns.ndf status.ndf SYSCLOSE.INF SAVED late-map late-status; do
  head -c 135091 /dev/urandom >"$outside/$name"
done
for name in xptmap.ndf inhbt.ndf alpha.ndf butns.ndf status.ndf SYSCLOSE.INF SAVED; do
  ln -s "$outside/$name" "$work/$name"
done
cp -a "$outside" "$scratch/outside.before"

run_in "$work" "" "$binary" "--device=$E2E_LINE" /R=N /N=Y
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
for name in xptmap.ndf inhbt.ndf alpha.ndf butns.ndf status.ndf; do
  e2e_wait_until "$name to be a file of its own" eval "[[ -f $work/$name && ! -L $work/$name ]]"
done
[[ $(stat -c %s "$work/xptmap.ndf") == 257 ]] || e2e_fail "xptmap.ndf is not the map"

# Links swapped in while the program runs: the next take (one byte of the
# map) and the next change of the link (the status byte) replace them.
ln -sf "$outside/late-map" "$work/xptmap.ndf"
e2e_wait_until "a take to replace the link of xptmap.ndf" eval "[[ ! -L $work/xptmap.ndf ]]"
[[ $(stat -c %s "$work/xptmap.ndf") == 257 ]] || e2e_fail "xptmap.ndf is not the map after a take"
e2e_wait_for_text "CONNECTED (YES)"
ln -sf "$outside/late-status" "$work/status.ndf"
kill -USR1 "$E2E_SIMULATOR_PID"  # the controller stops answering: the link goes NO
e2e_wait_for_text "CONNECTED (NO )"
e2e_wait_until "the link change to replace the link of status.ndf" eval "[[ ! -L $work/status.ndf ]]"
[[ $(od -An -tu1 "$work/status.ndf" | tr -d ' ') == 0 ]] || e2e_fail "status.ndf does not say 0"
kill -USR2 "$E2E_SIMULATOR_PID"
e2e_wait_for_text "CONNECTED (YES)"

# Item 7 to a name that is a link: refused, the file it names kept.
e2e_keys 7
e2e_wait_for_text "SAVE SYSTEM"
e2e_type saved
e2e_keys Enter
e2e_wait_for_text "FILE ERROR"
e2e_keys Escape
e2e_wait_until "the error box to close" eval '! e2e_text_on_screen "FILE ERROR"'
e2e_wait_until "the save box to close" eval '! e2e_text_on_screen "SAVE SYSTEM"'

e2e_keys X
e2e_wait_for_exit
[[ -f $work/SYSCLOSE.INF && ! -L $work/SYSCLOSE.INF ]] || e2e_fail "the exit state was not saved in a file of its own"
[[ $(stat -c %s "$work/SYSCLOSE.INF") == 140288 ]] || e2e_fail "the exit state is not whole"
diff -r "$scratch/outside.before" "$outside" >/dev/null || e2e_fail "a file outside the directory was written: $(diff -rq "$scratch/outside.before" "$outside")"
[[ -L $work/SAVED ]] || e2e_fail "the operator's link was replaced"
e2e_stop_simulator

# ---- FIFOs where the program reads ---------------------------------------------
e2e_start_simulator "$binary" --quiet
fifos=$scratch/fifos
mkdir -p "$fifos"
mkfifo "$fifos/SYSCLOSE.INF"
run_in "$fifos" "" "$binary" "--device=$E2E_LINE"
e2e_wait_for_text "ERROR READING EXIT FILE"
terminate_within_a_second "the exit state a FIFO, at start"

rm -f "$fifos/SYSCLOSE.INF"
mkfifo "$fifos/log" "$fifos/printer"
if timeout 5 "$binary" "--device=$E2E_LINE" "--log=$fifos/log" >"$scratch/out" 2>&1; then
  e2e_fail "a FIFO as the log was taken"
else
  status=$?
fi
((status == 2)) || e2e_fail "a FIFO as the log ended with status $status, not 2 (5 s: it hung)"
grep -q "cannot append to the log $fifos/log: it is not a regular file" "$scratch/out" ||
  e2e_fail "no start-up message named the log: $(<"$scratch/out")"

# A request file flipped between a link to a whole request and a FIFO, and
# the printer a FIFO: the screen goes on, F4 reports the failed print.
printf '\003\007' >"$scratch/request"
(
  while :; do
    ln -sf "$scratch/request" "$fifos/xpt00001.wcf.new" && mv -f "$fifos/xpt00001.wcf.new" "$fifos/xpt00001.wcf"
    rm -f "$fifos/xpt00001.wcf" && mkfifo "$fifos/xpt00001.wcf"
    sleep 0.001
  done
) &
flipper=$!
run_in "$fifos" "" "$binary" "--device=$E2E_LINE" "--printer=file:$fifos/printer" /R=N /N=Y
e2e_wait_for_text "CONNECTED (YES)"
e2e_keys 1
e2e_wait_for_text " EDIT INPUT ALPHA LABELS "
e2e_keys F4
e2e_wait_for_text "PRINTER ERROR"
e2e_keys Escape
e2e_wait_until "the printer error to close" eval '! e2e_text_on_screen "PRINTER ERROR"'
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
clock=$(e2e_row 25 | cut -c 3-26)
e2e_wait_until "the clock to go on" eval 'e2e_capture; [[ $(e2e_row 25 | cut -c 3-26) != "$clock" ]]'
terminate_within_a_second "request file flipping between a link and a FIFO, printer a FIFO"
kill "$flipper" 2>/dev/null || true
wait "$flipper" 2>/dev/null || true
flipper=""
[[ $(stat -c %s "$fifos/SYSCLOSE.INF" 2>/dev/null) == 140288 ]] || e2e_fail "SIGTERM did not save the exit state"

# ---- Files of any size, under an address-space limit -------------------------------
limit="ulimit -v 300000;"  # 300 MB: the program needs far less, a big file whole far more
# AddressSanitizer reserves terabytes of address space for its shadow, so
# under it the limit cannot be set: the same reads are checked without it.
if ldd "$binary" 2>/dev/null | grep -q libasan; then
  limit=""
  echo "an AddressSanitizer build: the large files are read without the address-space limit"
fi
big=$scratch/big
mkdir -p "$big"
truncate -s 3G "$big/HUGE"
truncate -s 300M "$big/labels.csv"
ln -s /dev/zero "$big/SYSCLOSE.INF"
run_in "$big" "$limit" "$binary" "--device=$E2E_LINE"
e2e_wait_for_text "ERROR READING EXIT FILE"
e2e_keys Space
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys 8
e2e_wait_for_text "RESTORE SYSTEM"
e2e_type HUGE
e2e_keys Enter
e2e_wait_for_text "FILE ERROR"
e2e_keys Escape
e2e_wait_until "the error box to close" eval '! e2e_text_on_screen "FILE ERROR"'
e2e_wait_until "the restore box to close" eval '! e2e_text_on_screen "RESTORE SYSTEM"'
rm -f "$big/SYSCLOSE.INF"
e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS under the address-space limit"

for csv in /dev/zero "$big/labels.csv"; do
  status=0
  (cd "$big" && eval "$limit" && exec "$binary" "--import-csv=$csv" --into=OUT.ALF) >"$scratch/out" 2>&1 || status=$?
  ((status == 2)) || e2e_fail "--import-csv=$csv ended with status $status, not 2: $(<"$scratch/out")"
  grep -q "not a regular file\|larger than" "$scratch/out" || e2e_fail "--import-csv=$csv gave no reason: $(<"$scratch/out")"
done
[[ ! -e $big/OUT.ALF ]] || e2e_fail "a refused CSV wrote the alpha file"

# ---- A file-size limit below the exit state ------------------------------------------
sized=$scratch/sized
mkdir -p "$sized"
head -c 140288 /dev/urandom >"$sized/SYSCLOSE.INF"
cp "$sized/SYSCLOSE.INF" "$scratch/SYSCLOSE.before"
run_in "$sized" "ulimit -f 100;" "$binary" "--device=$E2E_LINE"
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys X
e2e_wait_for_text "ERROR WRITING EXIT FILE"
e2e_keys Space
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the file-size limit ended the program with status $E2E_STATUS"
cmp -s "$sized/SYSCLOSE.INF" "$scratch/SYSCLOSE.before" || e2e_fail "the old exit state was not kept"
[[ -z $(find "$sized" -name '.tmrterm-save-*') ]] || e2e_fail "a temporary file was left behind"
modes=$(e2e_pane_format '#{alternate_on} #{mouse_any_flag}')
[[ $modes == "0 0" ]] || e2e_fail "the terminal was not restored: \"$modes\""

e2e_stop
echo "ok"
