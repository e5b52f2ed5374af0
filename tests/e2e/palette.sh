#!/usr/bin/env bash
# The main menu's colours as the terminal receives them: white item text on
# light grey, and the highlight on blue, drawn as the 256-colour palette's
# entries nearest the VGA colours (231 on 248, 231 on 19), or with
# --palette=terminal as the terminal's own (15 on 7, 15 on 4). --palette=vga
# draws the VGA entries even where TERM announces 8 colours, and a
# direct-colour description gets the VGA colours themselves.
#
# usage: palette.sh TMRTERM-BINARY
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=${1:?usage: palette.sh TMRTERM-BINARY}
binary=$(e2e_program "$binary") || exit $?

item="Edit Output Alpha Labels & Links"
highlighted_item="Edit Input Alpha Labels & Links"

# A direct-colour description, as xterm-direct is, compiled for this test.
terminfo=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-e2e-terminfo.XXXXXX")
trap 'e2e_stop; rm -rf -- "$terminfo"' EXIT
direct_term=""
if command -v tic >/dev/null; then
  cat >"$terminfo/direct.src" <<'EOF'
tmrterm-direct|xterm-256color taking colours as RGB,
	colors#0x1000000, pairs#0x10000, RGB,
	setab=\E[%?%p1%{8}%<%t4%p1%d%e48\:2\:\:%p1%{65536}%/%d\:%p1%{256}%/%{255}%&%d\:%p1%{255}%&%d%;m,
	setaf=\E[%?%p1%{8}%<%t3%p1%d%e38\:2\:\:%p1%{65536}%/%d\:%p1%{256}%/%{255}%&%d\:%p1%{255}%&%d%;m,
	use=xterm-256color,
EOF
  tic -x -o "$terminfo" "$terminfo/direct.src" && direct_term=tmrterm-direct
fi

expected_item="" expected_highlight=""
menu_in_expected_colours() {
  e2e_capture_colours
  [[ $(e2e_colours_of 10 "$item") == "$expected_item" &&
    $(e2e_colours_of 9 "$highlighted_item") == "$expected_highlight" ]]
}

# TERM, option (or -), item text's colours, highlighted item's colours.
cases=(
  "xterm-256color - 231/248 231/19"
  "xterm-256color --palette=terminal 15/7 15/4"
  "screen --palette=vga 231/248 231/19"
  "tmux-256color --palette=vga 231/248 231/19"
)
[[ -n $direct_term ]] &&
  cases+=("$direct_term - rgb:255,255,255/rgb:170,170,170 rgb:255,255,255/rgb:1,0,170")

for case in "${cases[@]}"; do
  read -r term option expected_item expected_highlight <<<"$case"
  arguments=(--demo /R=N)
  [[ $option != - ]] && arguments+=("$option")
  e2e_start "$term" env TERMINFO="$terminfo" "$binary" "${arguments[@]}"
  e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
  e2e_wait_until "the menu in $expected_item and $expected_highlight (TERM=$term $option)" menu_in_expected_colours
  e2e_keys X
  e2e_wait_for_exit
  [[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
  e2e_stop
  echo "ok: TERM=$term $option"
done
