#!/usr/bin/env bash
# On air with a frozen controller: the map says LINK DOWN, a take asked
# for meanwhile is refused and says why, the window title tells the link;
# once the controller runs again the marker goes.
set -euo pipefail
binary=${1:?usage: link_down.sh TMRTERM}
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=$(e2e_program "$binary") || exit $?
e2e_start_simulator "$binary" --quiet
# A stopped simulator takes no SIGTERM: it runs again before it is ended.
trap 'kill -CONT "$E2E_SIMULATOR_PID" 2>/dev/null; e2e_stop; e2e_stop_simulator' EXIT

marker() {
  e2e_capture
  local row
  row=$(e2e_row 1)
  printf '%s' "${row:67:11}"
}

e2e_start xterm-256color "$binary" "--device=$E2E_LINE" /R=N --bell=off
e2e_wait_for_text "CONNECTED (YES)"
e2e_wait_until "the title to say the link is up" eval '[[ $(e2e_pane_format "#{pane_title}") == "tmrterm - CONNECTED" ]]'
e2e_keys 4
e2e_wait_for_text "DYNAMIC CROSSPOINT DISPLAY SCREEN"
[[ $(marker) != " LINK DOWN " ]] || e2e_fail "LINK DOWN with the link up"
e2e_wait_until "the map's first routes" eval '[[ $(e2e_map_cell 1 1) == X ]]'

# The controller freezes: within the heartbeat's two seconds the map says so.
kill -STOP "$E2E_SIMULATOR_PID"
e2e_wait_until "LINK DOWN on the map" eval '[[ $(marker) == " LINK DOWN " ]]'
e2e_capture_colours
[[ $(e2e_background_of 1 "LINK DOWN") == red ]] || e2e_fail "LINK DOWN is not on red: $(e2e_background_of 1 "LINK DOWN")"
e2e_wait_until "the title to say the link is down" eval '[[ $(e2e_pane_format "#{pane_title}") == "tmrterm - LINK DOWN" ]]'

# A take now is refused: nothing goes into a dead link, and the map says why.
e2e_keys Right Right Right T
E2E_TIMEOUT=5 e2e_wait_for_text "Link Down - Take Not Sent"
[[ $(e2e_map_cell 4 1) == - ]] || e2e_fail "a refused take is marked pending"
[[ $(e2e_map_cell 1 1) == X ]] || e2e_fail "the map's own route went"

# The controller runs again: the marker goes, the map stays the frame's truth.
kill -CONT "$E2E_SIMULATOR_PID"
E2E_TIMEOUT=15 e2e_wait_until "LINK DOWN to go" eval '[[ $(marker) != " LINK DOWN " ]]'
e2e_wait_until "the title to say the link is up again" eval '[[ $(e2e_pane_format "#{pane_title}") == "tmrterm - CONNECTED" ]]'
e2e_keys Down
refusal_gone() {
  e2e_capture
  ! e2e_screen_has "Link Down - Take Not Sent"
}
e2e_wait_until "the refusal to go" refusal_gone
[[ $(e2e_map_cell 4 1) == - ]] || e2e_fail "the refused take went out when the frame came back"

e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"
echo "ok"
