#!/usr/bin/env bash
# tmrterm --demo /C=NUMBER: the demo's controller answers behind a Hayes
# modem. The link stays down until F2 dials the number; once the modem
# reports CONNECT the polls are answered over the call.
set -euo pipefail
binary=${1:?usage: modem_dial.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?

e2e_start xterm-256color "$binary" --demo /C=9,18185551212
e2e_wait_for_text "ERROR READING EXIT FILE"
e2e_keys Space
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_wait_for_text "CONNECTED (NO )"

e2e_keys F2
e2e_wait_for_text "Dialing Remote Switcher At"
e2e_wait_for_text "Phone Number: 9,18185551212"
e2e_wait_for_text "CONNECTED (DLG)"
# The modem connects within the dial command's wait, so the waiting box shows only for a moment.
e2e_wait_for_text "Successful dialup connection!"
e2e_keys Space
e2e_wait_until "the box to close" eval '! e2e_text_on_screen "CONNECTION!"'
E2E_TIMEOUT=10 e2e_wait_for_text "CONNECTED (YES)"

# Dialing again with the link up only says so.
e2e_keys F2
e2e_wait_for_text "System connection already"
e2e_keys Escape
e2e_wait_until "the box to close" eval '! e2e_text_on_screen "DIAL ERROR"'

e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
echo "ok"
