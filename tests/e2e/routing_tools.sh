#!/usr/bin/env bash
# The operator's routing tools against the simulated controller: a quick
# take by label lands on the map, the routing list (F4) follows a take made
# on the map, and a salvo captured from the routing, sent (F7) and fired (F8)
# puts the captured routes back after they were changed.
set -euo pipefail
binary=${1:?usage: routing_tools.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
e2e_start_simulator "$binary"

# The input number the routing list shows on the row of output O (1 to 16 of its first page).
listed_input() {
  e2e_capture
  local row
  row=$(e2e_row $((5 + $1)))
  printf '%s' "${row:19:4}" | tr -d ' '
}

e2e_start xterm-256color "$binary" "--device=$E2E_LINE"
e2e_wait_for_text "ERROR READING EXIT FILE"
e2e_keys Space
e2e_wait_for_text "CONNECTED (YES)"

# ---- A quick take by label on the map.
e2e_keys 4
e2e_wait_for_text "DYNAMIC CROSSPOINT DISPLAY SCREEN"
e2e_quick_take 3 25
e2e_wait_until "the X of output 3 on input 25" eval '[[ $(e2e_map_cell 25 3) == X ]]'
e2e_wait_until "the prompt to go" eval '! e2e_text_on_screen "TAKE OUT["'
e2e_wait_until "the simulator to make the take" e2e_simulator_logged "take: output 3 <- input 25"

# ---- The routing list follows a take made on the map: input 7 onto output 2
# (the selection stands on output 3 after the quick take).
e2e_keys Home Up Right Right Right Right Right Right T
e2e_wait_until "the X of output 2 on input 7" eval '[[ $(e2e_map_cell 7 2) == X ]]'
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys F4
e2e_wait_for_text " ROUTING LIST "
[[ $(listed_input 2) == 7 ]] || e2e_fail "the routing list does not show input 7 on output 2"
[[ $(listed_input 3) == 25 ]] || e2e_fail "the routing list does not show input 25 on output 3"
e2e_screen_has "INPUT  7" || e2e_fail "the routing list does not name input 7"

# A take from the list itself, on output 4 by its number.
e2e_keys Down Down Down Enter
e2e_wait_for_text "TAKE OUT[4"
e2e_type "9"
e2e_keys Enter
e2e_wait_until "the list to show input 9 on output 4" eval '[[ $(listed_input 4) == 9 ]]'

# ---- Capture outputs 1 to 4 into salvo 3.
routes_before="$(listed_input 1) $(listed_input 2) $(listed_input 3) $(listed_input 4)"
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys 5
e2e_wait_for_text " EDIT SYSTEM SALVOS "
e2e_keys c
e2e_wait_for_text "[ CAPTURE ROUTES ]"
e2e_type "3"
e2e_keys Tab
e2e_type "CAPTURED"
e2e_keys Tab
e2e_type "1"
e2e_keys Tab
e2e_type "4"
e2e_keys Enter
e2e_wait_for_text "Total Salvos[4]"
[[ $(stat -c %s "$E2E_WORKDIR/SALVO.DAT") == 56 ]] || e2e_fail "SALVO.DAT does not hold four records"
e2e_screen_has "CAPTURED" || e2e_fail "the list does not show the captured records"

e2e_keys F7
e2e_wait_for_text "SENDING SALVOS"
e2e_wait_until "the sending box to close" eval '! e2e_text_on_screen "SENDING SALVOS"'
e2e_wait_until "the simulator to store the records" e2e_simulator_logged "salvo data: 4 records held"

# ---- Change two of the routes on the map, then fire the salvo.
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys 4
e2e_wait_for_text "DYNAMIC CROSSPOINT DISPLAY SCREEN"
e2e_keys G
e2e_type "1"
e2e_keys Enter
e2e_type "40"
e2e_keys Enter
e2e_wait_until "the X of output 1 on input 40" eval '[[ $(e2e_map_cell 40 1) == X ]]'
e2e_keys G
e2e_type "3"
e2e_keys Enter
e2e_type "41"
e2e_keys Enter
e2e_wait_until "the X of output 3 on input 41" eval '[[ $(e2e_map_cell 41 3) == X ]]'
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"

e2e_keys 5
e2e_wait_for_text " EDIT SYSTEM SALVOS "
e2e_keys F8
e2e_wait_for_text "OK To Execute the events for"
# The preview names what firing changes now: outputs 1 and 3 come back.
e2e_wait_for_text "[ FIRING WOULD TAKE ]"
e2e_wait_for_text "4 takes, 2 to change"
e2e_type "y"
e2e_wait_until "the simulator to fire salvo 3" e2e_simulator_logged "salvo 3 fired: 4 takes"
e2e_wait_until "the prompt to close" eval '! e2e_text_on_screen "OK To Execute"'

e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys F4
e2e_wait_for_text " ROUTING LIST "
e2e_wait_until "the captured routes back on outputs 1 to 4" \
  eval '[[ "$(listed_input 1) $(listed_input 2) $(listed_input 3) $(listed_input 4)" == "$routes_before" ]]'

# ---- Undo on the list: output 1 had input 40 before the salvo put it back.
e2e_keys Home U
e2e_wait_for_text "UNDO OUT 1:"
e2e_keys n
e2e_wait_until "the question to go" eval '! e2e_text_on_screen "UNDO OUT 1:"'
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"

e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
echo "ok"
