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

# start_on_main_menu BINARY [ARGS...]: the program in tmux with ARGS, up on
# the main menu and connected; MEASURED_PID is its process.
start_on_main_menu() {
  local binary=$1
  shift
  E2E_TIMEOUT=30
  e2e_start xterm-256color "$binary" "$@"
  e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
  e2e_wait_for_text "CONNECTED (YES)"
  MEASURED_PID=$(pane_program_pid "$binary")
  [[ -n $MEASURED_PID ]] || e2e_fail "no program process under the pane"
}

# start_idle_peers PORT PERIOD EVERY-HEX [FIRST-HEX]: 32 clients of
# 127.0.0.1:PORT in the background (python3), each sending FIRST-HEX once
# when it connects, then only EVERY-HEX every PERIOD seconds, the 32 spread
# over the period, and reading whatever comes; it ends with status 1 when
# the program closes one. PEERS_PID is its process; stop_idle_peers ends it.
PEERS_PID=""
start_idle_peers() {
  python3 - "$@" <<'PY' &
import selectors, socket, sys, time
port, period, every = int(sys.argv[1]), float(sys.argv[2]), bytes.fromhex(sys.argv[3])
first = bytes.fromhex(sys.argv[4]) if len(sys.argv) > 4 else b""
clients = [socket.create_connection(("127.0.0.1", port)) for _ in range(32)]
sel = selectors.DefaultSelector()
for c in clients:
    if first:
        c.sendall(first)
    c.setblocking(False)
    sel.register(c, selectors.EVENT_READ)
start = time.monotonic()
due = [start + period * k / 32 for k in range(32)]
while True:
    now = time.monotonic()
    for k, c in enumerate(clients):
        if now >= due[k]:
            c.send(every)
            due[k] += period
    for key, _ in sel.select(timeout=max(0.0, min(due) - time.monotonic())):
        if not key.fileobj.recv(65536):
            sys.exit(1)
PY
  PEERS_PID=$!
}
stop_idle_peers() {
  if [[ -n $PEERS_PID ]]; then kill "$PEERS_PID" 2>/dev/null || true; fi
  PEERS_PID=""
}

# stop_measuring: the peers, htop and the program's tmux server ended (the
# measurements' EXIT trap).
stop_measuring() {
  stop_idle_peers
  stop_htop_peer
  e2e_stop
}
