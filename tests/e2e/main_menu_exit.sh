#!/usr/bin/env bash
# The first run of a newcomer, in an empty directory, under each terminal
# type: the missing exit file is reported, the main menu comes up, Down moves
# the highlight, X ends the program with status 0, the exit state is written
# and the terminal is given back as it was.
#
# usage: main_menu_exit.sh TMRTERM-BINARY
# E2E_TERMS overrides the terminal types tried.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=tmux_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh"

binary=${1:?usage: main_menu_exit.sh TMRTERM-BINARY}
binary=$(e2e_program "$binary") || exit $?
read -ra terms <<<"${E2E_TERMS:-xterm-256color screen}"

exit_state_size=140288
first_item="Edit Input Alpha Labels & Links"
second_item="Edit Output Alpha Labels & Links"

# highlighted ROW TEXT: ROW holds TEXT, drawn on blue as the highlight is.
highlighted() {
  [[ $(e2e_background_of "$1" "$2") == blue ]]
}

first_item_highlighted() {
  e2e_capture_colours
  highlighted 9 "$first_item"
}

# Down takes the highlight off the first item and puts it on the second.
highlight_moved_down() {
  e2e_capture_colours
  highlighted 10 "$second_item" && [[ $(e2e_background_of 9 "$first_item") != *blue* ]]
}

for term in "${terms[@]}"; do
  infocmp "$term" >/dev/null 2>&1 || e2e_fail "no terminfo entry for $term"
  e2e_start "$term" "$binary" --demo

  # An empty directory has no exit state from a last run.
  e2e_wait_for_text "ERROR READING EXIT FILE"
  e2e_keys Space

  e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
  e2e_wait_until "row 9 to show \"$first_item\" highlighted" first_item_highlighted

  e2e_keys Down
  e2e_wait_until "Down to move the highlight to \"$second_item\" on row 10" highlight_moved_down

  e2e_keys X
  e2e_wait_for_exit
  [[ $E2E_STATUS == 0 ]] || e2e_fail "the program ended with status $E2E_STATUS"

  exit_state=$E2E_WORKDIR/SYSCLOSE.INF
  [[ -f $exit_state ]] || e2e_fail "no SYSCLOSE.INF was written"
  size=$(stat -c %s "$exit_state")
  ((size == exit_state_size)) || e2e_fail "SYSCLOSE.INF holds $size bytes, not $exit_state_size"

  modes=$(e2e_pane_format '#{alternate_on} #{mouse_any_flag}')
  [[ $modes == "0 0" ]] ||
    e2e_fail "the terminal was not restored: alternate screen and mouse reporting are \"$modes\", not \"0 0\""
  cursor=$(e2e_pane_format '#{cursor_flag}')
  [[ -z $cursor || $cursor == 1 ]] || e2e_fail "the cursor was left hidden"

  e2e_stop
  echo "ok: TERM=$term"
done
