# What the whole-program measurements share: a process's CPU and wake-ups
# from /proc, the program found under its tmux pane, and htop beside it.
# shellcheck shell=bash
# shellcheck source-path=SCRIPTDIR source=../tests/e2e/tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/tmux_lib.sh"

# Nanoseconds the process has run on a CPU, and its voluntary context switches.
cpu_ns() { awk '{print $1}' "/proc/$1/schedstat"; }
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }

# pane_program_pid BINARY: the pane's own child running BINARY (by its
# executable), not another copy on the machine; empty when there is none.
pane_program_pid() {
  local binary=$1 child pane_pid
  pane_pid=$(e2e_pane_format '#{pane_pid}')
  for child in $(pgrep -P "$pane_pid" || true); do
    [[ $(readlink -f "/proc/$child/exe") == "$binary" ]] && { echo "$child"; return 0; }
  done
  return 0
}

# start_htop_peer: htop (its usual 1 s refresh) in a tmux server of its own,
# the same size; sets HTOP_SERVER and HTOP_PID. stop_htop_peer ends it.
start_htop_peer() {
  command -v htop >/dev/null || { echo "htop is not installed (apt-get install htop)" >&2; exit 1; }
  HTOP_SERVER=tmrterm-htop-peer-$$
  tmux -L "$HTOP_SERVER" -f /dev/null new-session -d -x 80 -y 25 "env TERM=xterm-256color htop -d 10"
  sleep 1
  HTOP_PID=$(pgrep -n -x htop)
}
stop_htop_peer() { if [[ -n ${HTOP_SERVER:-} ]]; then tmux -L "$HTOP_SERVER" kill-server 2>/dev/null || true; fi; }

# measure_beside_htop WHAT PID SECONDS: PID and htop over the same idle seconds.
measure_beside_htop() {
  local what=$1 pid=$2 s=$3 t0 t1 w0 w1 h0 h1 hw0 hw1
  t0=$(cpu_ns "$pid"); w0=$(wakeups "$pid"); h0=$(cpu_ns "$HTOP_PID"); hw0=$(wakeups "$HTOP_PID")
  sleep "$s"
  t1=$(cpu_ns "$pid"); w1=$(wakeups "$pid"); h1=$(cpu_ns "$HTOP_PID"); hw1=$(wakeups "$HTOP_PID")
  awk -v what="$what" -v s="$s" -v t=$((t1 - t0)) -v w=$((w1 - w0)) -v h=$((h1 - h0)) -v hw=$((hw1 - hw0)) 'BEGIN {
    printf "%s, %d s: tmrterm %.2f wake-ups/s, CPU %.4f%% of a core; htop %.2f wake-ups/s, CPU %.4f%%; htop/tmrterm CPU %.0fx\n",
      what, s, w / s, 100 * t / 1e9 / s, hw / s, 100 * h / 1e9 / s, (t > 0 ? h / t : 0) }'
}
