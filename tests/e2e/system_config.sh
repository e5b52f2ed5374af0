#!/usr/bin/env bash
# The whole system against the simulated controller, as an operator works
# with it: save the system as SYS1 (item 7), fetch the frame's configuration
# (item 9) with its names flowing and the salvo-file prompt answered Yes,
# see the frame's salvos in the salvo list and what else it sent (labels,
# inhibits) on the crosspoint map, then
# restore SYS1 (item 8) and see the saved state again.
set -euo pipefail
binary=${1:?usage: system_config.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
# Paced at the line rate, so the stream takes seconds and its names can be seen.
e2e_start_simulator "$binary" --pace --baud=38400 --quiet

# Output 3 of the demo frame inhibits inputs 45 to 47: "III" on its map row.
inhibits_on_output_3() {
  e2e_capture
  [[ $(e2e_row 9) == *III* ]]
}
# The labels of the cell under the cursor, top left of the map: input 1 and output 1.
cell_labels_are() {
  e2e_capture
  [[ $(e2e_row 4) == *"$1"* && $(e2e_row 5) == *"$2"* ]]
}

e2e_start xterm-256color "$binary" "--device=$E2E_LINE"
e2e_wait_for_text "ERROR READING EXIT FILE"
e2e_keys Space
e2e_wait_for_text "CONNECTED (YES)"

e2e_keys 7
e2e_wait_for_text "SAVE SYSTEM"
e2e_type SYS1
e2e_keys Enter
e2e_wait_until "the save box to close" eval '! e2e_text_on_screen "SAVE SYSTEM"'
[[ $(stat -c %s "$E2E_WORKDIR/SYS1") == 140288 ]] || e2e_fail "SYS1 is not the whole system"

e2e_keys 9
e2e_wait_for_text "Retrieving Current Information"
# Each name stays until the next table is in: these two while the long
# button tables and the inhibit rows are on the line.
e2e_wait_for_text "From System: Port Info"
E2E_TIMEOUT=20 e2e_wait_for_text "From System: Salvo Data"
E2E_TIMEOUT=30 e2e_wait_for_text "Do you wish to overwrite the Salvo"
e2e_keys y
e2e_wait_for_text "Salvo.dat  file  overwritten  with"
e2e_keys Space
e2e_wait_until "the prompt to close" eval '! e2e_text_on_screen "Press Any Key To Continue"'
[[ -f $E2E_WORKDIR/SALVO.DAT && ! -e $E2E_WORKDIR/SALVO.001 ]] || e2e_fail "SALVO.001 did not become SALVO.DAT"

# The salvo list shows the frame's salvos.
e2e_keys 5
e2e_wait_for_text "EDIT SYSTEM SALVOS"
e2e_wait_for_text "Total Salvos[18]"
e2e_wait_for_text "WEATHER"
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"

e2e_keys 4
e2e_wait_for_text "DYNAMIC CROSSPOINT DISPLAY SCREEN"
e2e_wait_until "the frame's inhibits on output 3" inhibits_on_output_3
e2e_wait_until "the frame's labels" cell_labels_are "CAM 1" "PGM"
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"

e2e_keys 8
e2e_wait_for_text "RESTORE SYSTEM"
e2e_type sys1
e2e_keys Enter
e2e_wait_until "the restore box to close" eval '! e2e_text_on_screen "RESTORE SYSTEM"'
e2e_keys 4
e2e_wait_for_text "DYNAMIC CROSSPOINT DISPLAY SCREEN"
e2e_wait_until "the saved labels" cell_labels_are "INPUT  1" "OUTPUT 1"
inhibits_on_output_3 && e2e_fail "the restored system still has the frame's inhibits"
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"

e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
echo "ok"
