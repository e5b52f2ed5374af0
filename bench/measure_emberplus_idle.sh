#!/usr/bin/env bash
# What 32 idle Ember+ consumers cost the program: wake-ups per second
# (voluntary context switches) and CPU with the main menu up, connected to
# the demo controller, first with the provider and no consumer, then with 32
# consumers that subscribed to the matrix and then only send a keep-alive
# request every KEEPALIVE_SECONDS each (and read its answer), beside htop
# (its usual 1 s refresh) over the same seconds. The keep-alives are the
# floor of wake-ups they can cause.
# Usage: bench/measure_emberplus_idle.sh BUILD/src/app/tmrterm [IDLE_SECONDS] [KEEPALIVE_SECONDS]
set -euo pipefail
binary=$(realpath "${1:?usage: measure_emberplus_idle.sh TMRTERM [IDLE_SECONDS] [KEEPALIVE_SECONDS]}")
idle_seconds=${2:-10}
keepalive_seconds=${3:-10}
command -v python3 >/dev/null || { echo "python3 is not installed" >&2; exit 1; }
# shellcheck source-path=SCRIPTDIR source=measure_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/measure_lib.sh"

start_htop_peer
trap stop_measuring EXIT

port=$((20000 + RANDOM % 20000))
# Every consumer comes from this host: the per-address share is raised to all 32.
start_on_main_menu "$binary" --demo --demo-takes=0 /R=N --emberplus=127.0.0.1:$port --max-per-address=32

measure() { measure_beside_htop "$1" "$MEASURED_PID" "$idle_seconds"; }

measure "main menu, Ember+ provider, no consumer"

# 32 consumers: each asks for the matrix (a getDirectory, which subscribes
# it), reads the answer, then only sends keep-alives, spread over the period.
# S101: a keep-alive request, and getDirectory on the qualified matrix 1.2.
keepalive=fe000e010194e4ff
get_directory=$(python3 - <<'PY'
def crc(data):
    c = 0xFFFF
    for b in data:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0x8408 if c & 1 else c >> 1
    return (~c) & 0xFFFF
def frame(content):
    c = crc(content)
    out = bytearray([0xFE])
    for b in content + bytes([c & 0xFF, c >> 8]):
        out += bytes([0xFD, b ^ 0x20]) if b >= 0xF8 else bytes([b])
    return bytes(out + b"\xff")
glow = bytes.fromhex("60196b17a015711 3a0040d020102a20b6409a0076205a003020120".replace(" ", ""))
print(frame(bytes([0, 0x0E, 0, 1, 0xC0, 1, 2, 0x1F, 2]) + glow).hex())
PY
)
start_idle_peers "$port" "$keepalive_seconds" "$keepalive" "$get_directory"
sleep 2
kill -0 "$PEERS_PID" || e2e_fail "the consumers did not stay connected"
measure "main menu, 32 consumers sending a keep-alive every ${keepalive_seconds} s ($(awk -v p="$keepalive_seconds" 'BEGIN { printf "%.1f", 32 / p }') keep-alives/s)"
stop_idle_peers
# The 32 consumers' leaving is served before the key that ends the program
# (an X sent in the same instant was sometimes not acted on).
sleep 1
e2e_keys X
e2e_wait_for_exit
