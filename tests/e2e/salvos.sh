#!/usr/bin/env bash
# The salvos against the simulated controller, as an operator uses them:
# open the salvo list from the main menu, make a new record, save it, send
# the salvos to the frame, fire the salvo, and see its take on the map.
set -euo pipefail
binary=${1:?usage: salvos.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
# The simulator logs every message it receives on stderr.
e2e_start_simulator "$binary"


e2e_start xterm-256color "$binary" "--device=$E2E_LINE"
e2e_wait_for_text "ERROR READING EXIT FILE"
e2e_keys Space
e2e_wait_for_text "CONNECTED (YES)"

e2e_keys 5
e2e_wait_for_text " EDIT SYSTEM SALVOS "
e2e_wait_for_text "Total Salvos[0]"

# A new record: salvo 2, pass key 7, labelled EVENING, routing input 40 to output 6.
e2e_keys IC
e2e_wait_for_text "Save/Overwrite"
e2e_type "EVENING"
e2e_keys Tab
e2e_type "7"
e2e_keys Tab
e2e_type "2"
e2e_keys Tab Space Tab
e2e_type "6"
e2e_keys Tab
e2e_type "40"
e2e_keys F10
e2e_wait_for_text "Total Salvos[1]"
e2e_wait_for_text "New Salvo"
row=$(e2e_row 6)
[[ $row == *" 2   "*" EVENING  "*" 7   "*"Out[6  ] In[40 ] Rel[---]"* ]] || e2e_fail "the list does not show the new record: $row"
[[ $(stat -c %s "$E2E_WORKDIR/SALVO.DAT") == 14 ]] || e2e_fail "SALVO.DAT does not hold one record"

# F7 sends the list: the box stays up through the pauses between the frames.
e2e_keys F7
e2e_wait_for_text "SENDING SALVOS"
e2e_wait_until "the sending box to close" eval '! e2e_text_on_screen "SENDING SALVOS"'
e2e_wait_until "the simulator to store the record" e2e_simulator_logged "salvo data: 1 records held"
e2e_simulator_logged "salvo labels: 1 stored" || e2e_fail "the simulator got no label"

# F8 asks first; Y fires, and the controller reports the take.
e2e_keys F8
e2e_wait_for_text "OK To Execute the events for"
e2e_type "y"
e2e_wait_until "the simulator to fire salvo 2" e2e_simulator_logged "salvo 2 fired: 1 takes"
e2e_simulator_logged "salvo take: output 6 <- input 40" || e2e_fail "the simulator made another take"
e2e_wait_until "the prompt to close" eval '! e2e_text_on_screen "OK To Execute"'

e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys 4
e2e_wait_for_text "DYNAMIC CROSSPOINT DISPLAY SCREEN"
e2e_wait_until "the X of output 6 on input 40" eval '[[ $(e2e_map_cell 40 6) == X ]]'
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"

e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
echo "ok"
