#!/usr/bin/env bash
# The crosspoint map against the simulated controller, as an operator uses
# it: open the map from the main menu, move to a cell and take it (the X
# moves once the controller reports the take), set an inhibit, watch a take
# made on another panel appear, and go back to the menu.
set -euo pipefail
binary=${1:?usage: crosspoint_takes.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
# Takes from other panels every 700 ms, from a known seed.
e2e_start_simulator "$binary" --random-takes=700 --seed=7 --quiet

grid() {
  e2e_capture
  local row
  for ((row = 7; row <= 22; row++)); do e2e_row "$row"; echo; done
}

e2e_start xterm-256color "$binary" "--device=$E2E_LINE"
e2e_wait_for_text "ERROR READING EXIT FILE"
e2e_keys Space
e2e_wait_for_text "CONNECTED (YES)"

e2e_keys 4
e2e_wait_for_text "DYNAMIC CROSSPOINT DISPLAY SCREEN"

# The selection starts on input 1 of output 1; take input 5 onto it.
e2e_keys Right Right Right Right T
e2e_wait_until "the X of output 1 on input 5" eval '[[ $(e2e_map_cell 5 1) == X ]]'

# An inhibit next to it shows at once: it is the terminal's own table.
e2e_keys Right I
e2e_wait_until "an I on input 6 of output 1" eval '[[ $(e2e_map_cell 6 1) == I ]]'

# Takes on other panels arrive by themselves.
before=$(grid)
E2E_TIMEOUT=20 e2e_wait_until "a take from another panel to show on the grid" eval '[[ $(grid) != "$before" ]]'

e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_capture_colours
[[ $(e2e_background_of 9 "Edit Input Alpha Labels & Links") == blue ]] ||
  e2e_fail "back in the menu, item 1 is not highlighted"

e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
echo "ok"
