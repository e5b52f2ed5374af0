#!/usr/bin/env bash
# The button editor and the equipment window against the simulated
# controller, as an operator uses them: assign an input to a pushbutton
# through the picker and send the tables (the simulator stores them), then
# switch a module off and watch its marker follow the controller's answer,
# and go back to the menu.
set -euo pipefail
binary=${1:?usage: buttons_equipment.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
# The simulator's log says what it received and stored.
e2e_start_simulator "$binary" --seed=7

# The character at a column of a row of the screen just captured.
cell() {
  local column=$1 row=$2 text
  text=$(e2e_row "$row")
  printf '%s' "${text:column-1:1}"
}
module_1_is() {
  e2e_capture
  local active inactive
  active=$(cell 17 10)
  inactive=$(cell 27 10)
  case $1 in
    on) [[ $active == "♦" && $inactive == " " ]] ;;
    off) [[ $active == " " && $inactive == "♦" ]] ;;
  esac
}

e2e_start xterm-256color "$binary" "--device=$E2E_LINE"
e2e_wait_for_text "ERROR READING EXIT FILE"
e2e_keys Space
e2e_wait_for_text "CONNECTED (YES)"

# Pushbutton 2 of template 1 selects input 2 as the terminal starts; pick input 5 from the list.
e2e_keys 3
e2e_wait_for_text "EDIT PUSHBUTTON TABLES"
e2e_keys Right Space
e2e_wait_for_text "to Select Input"
e2e_keys Down Down Left Enter
e2e_wait_until "input 5 on pushbutton 2" eval '[[ $(e2e_capture; e2e_row 4) == *"PB02 005"* ]]'

# F7 sends both tables; the simulator stores them.
e2e_keys F7
E2E_TIMEOUT=20 e2e_wait_until "the simulator to store the tables" \
  e2e_simulator_logged "button tables stored"
e2e_simulator_logged "template 1 pushbutton 2 -> input 5;" ||
  e2e_fail "the simulator did not get input 5 on pushbutton 2: $(grep 'button tables' "$E2E_SIMULATOR_LOG")"

e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"

# The simulator reported its masks when the terminal came on the line: modules 1 to 4 on.
e2e_keys 6
e2e_wait_for_text "Use Arrow Keys To Select And Spacebar To Toggle On/Off"
e2e_wait_until "module 1 shown on" module_1_is on

# Space on module 1's Inactive field: the marker moves once the simulator answers.
e2e_keys Right Space
e2e_wait_until "module 1 shown off" module_1_is off
e2e_simulator_logged "active masks 0E 00 03 applied" || e2e_fail "the simulator did not apply the masks"

e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_capture
[[ $(e2e_row 14) == *"6)  Configure Installed Equipment"* ]] || e2e_fail "the menu under the window was not put back"

e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
echo "ok"
