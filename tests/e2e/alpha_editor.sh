#!/usr/bin/env bash
# The label editor against the simulated controller, as an operator uses it:
# open item 1 from the menu, see the frame's stereo links, type a label and
# send it (the controller then holds it), link a pair with Ctrl+Space, save
# the side to a file and load it back, and return to the menu.
set -euo pipefail
binary=${1:?usage: alpha_editor.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
e2e_start_simulator "$binary" --quiet

# row_has ROW PATTERN: the row matches the glob PATTERN at a fresh capture.
row_has() { e2e_capture && [[ $(e2e_row "$1") == $2 ]]; }
wait_row() { e2e_wait_until "row $1 to match \"$2\"" row_has "$1" "$2"; }

e2e_start xterm-256color "$binary" "--device=$E2E_LINE"
e2e_wait_for_text "ERROR READING EXIT FILE"
e2e_keys Space
e2e_wait_for_text "CONNECTED (YES)"

e2e_keys 1
e2e_wait_for_text " EDIT INPUT ALPHA LABELS "
wait_row 5 "*01*INPUT  1*"

# The frame's own stereo pairs came with its map: inputs 49 to 64.
e2e_keys PageDown
wait_row 5 "*33*INPUT 33*"
wait_row 13 "*INPUT 49*<-->*INPUT 50*"
e2e_keys Home
wait_row 5 "*01*INPUT  1*"

# A label typed over input 1, then sent.
e2e_type "E2E CAM1"
wait_row 5 "*E2E CAM1*"
e2e_keys F7
e2e_wait_for_text "PLEASE WAIT"
E2E_TIMEOUT=10 e2e_wait_until "the send to end" eval '! e2e_text_on_screen "PLEASE WAIT"'

# Ctrl+Space links inputs 1 and 2.
e2e_keys C-Space
wait_row 5 "*E2E CAM1*<-->*"

e2e_keys F5
e2e_wait_for_text "SAVE ALPHA FILE"
e2e_type "E2E.ALF"
e2e_keys Enter
wait_row 13 "*FILENAME [E2E.ALF*"
size=$(stat -c %s "$E2E_WORKDIR/E2E.ALF")
((size == 35200)) || e2e_fail "the alpha file holds $size bytes, not 35200"

# Changed again, then the file brings the saved side back.
e2e_keys C-Space
e2e_type "X"
wait_row 5 "*X2E CAM1*"
e2e_keys F6
e2e_wait_for_text "LOAD ALPHA FILE"
e2e_type "e2e.alf"
e2e_keys Enter
wait_row 5 "*E2E CAM1*<-->*"

e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"

# The controller holds the label: its whole configuration, asked for on the
# line the program has left, carries it.
exec 3<>"$E2E_LINE"
stty -F "$E2E_LINE" raw -echo
printf '\xf2' >&3
timeout 3 cat <&3 >"$E2E_LINE_DIR/configuration" || true
exec 3>&-
grep -aq "E2E CAM1" "$E2E_LINE_DIR/configuration" || e2e_fail "the controller does not hold the label sent"
echo "ok"
