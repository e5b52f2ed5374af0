#!/usr/bin/env bash
# A newcomer's first run: a fresh clone of this checkout, the README's demo
# command exactly as written, run in a terminal. It builds what it needs and
# opens on the main menu, connected to the simulated controller.
set -euo pipefail
binary=${1:?usage: newcomer_demo.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"
e2e_program "$binary" >/dev/null || exit $?

checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if ! command -v git >/dev/null || ! git -C "$checkout" rev-parse --git-dir >/dev/null 2>&1; then
  echo "SKIP: the checkout under test is not a git repository" >&2
  exit 77
fi
demo_command=$(grep -oE '^scripts/demo\b' "$checkout/README.md" | head -n 1)
[[ -n $demo_command ]] || e2e_fail "the README names no scripts/demo command"

clone=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-newcomer.XXXXXX")
trap 'rm -rf -- "$clone"; e2e_stop' EXIT
git clone --quiet --no-hardlinks "$checkout" "$clone/tmrterm" || e2e_fail "could not clone $checkout"

# Building from nothing takes a while; the menu must come up once it is done.
e2e_start xterm-256color /bin/sh -c "cd $(e2e_quote "$clone/tmrterm") && exec $demo_command"
E2E_TIMEOUT=600
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
E2E_TIMEOUT=10
e2e_wait_for_text "CONNECTED (YES)"
e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the demo ended with status $E2E_STATUS"
[[ -f $clone/tmrterm/demo-work/SYSCLOSE.INF ]] || e2e_fail "the demo saved no exit state in demo-work/"
echo "fresh clone to connected menu: ok"
