# End-to-end test helpers: the real program in a private tmux server, in an
# 80x25 pane, driven by keys as a person would drive it, its screen read back
# with its colours.
# shellcheck shell=bash
#
# A test sources this file and then uses:
#   e2e_start TERM PROGRAM [ARGS...]  runs PROGRAM under TERM in a fresh empty
#                                     directory, $E2E_WORKDIR
#   e2e_wait_for_text TEXT            waits until TEXT is on the screen
#   e2e_wait_until WHAT COMMAND...    waits until COMMAND succeeds
#   e2e_keys KEY...                   tmux key names: Down, Enter, F1, X ...
#   e2e_type TEXT                     literal text or raw bytes, e.g. a mouse
#                                     report $'\e[<0;10;5M'
#   e2e_capture                       reads the screen into E2E_SCREEN[1..25],
#                                     rows padded to 80 columns
#   e2e_capture_colours               the same, plus each cell's colours
#   e2e_row N                         row N of the last capture
#   e2e_background_of ROW TEXT        the background colours under TEXT
#   e2e_colours_of ROW TEXT           the colours of TEXT as tmux has them,
#                                     FOREGROUND/BACKGROUND, e.g. 231/248
#   e2e_wait_for_exit                 waits for the program to end; E2E_STATUS
#   e2e_pane_format FORMAT            a tmux format of the pane, e.g.
#                                     '#{alternate_on}'
#   e2e_fail MESSAGE                  reports, dumps the last screen, exits 1
#   e2e_stop                          ends the server (also done at exit)
#   e2e_start_simulator PROGRAM [ARGS...]
#                                     the simulated controller of PROGRAM's
#                                     build on a pseudo-terminal reached as
#                                     $E2E_LINE; its log in $E2E_SIMULATOR_LOG;
#                                     it ends with the test
#   e2e_simulator_logged TEXT         the simulator's log holds TEXT
#   e2e_map_cell INPUT OUTPUT         the crosspoint map's mark of input 1 to
#                                     60 on output 1 to 16 of the first pages
#   e2e_quick_take OUTPUT INPUT       the map's quick take (G) by the default
#                                     labels
#   e2e_start_serving PROGRAM OPTION LOG
#                                     PROGRAM on $E2E_LINE serving OPTION at a
#                                     free port, $E2E_PORT
#   e2e_built PROGRAM PATH WHAT       an executable of PROGRAM's build
#   e2e_npm_install DIR PINNED WHAT MODULE...
#                                     pinned npm packages installed into DIR
#   e2e_skip_without_npm              skips (77) without node and npm
#   e2e_installed_net_clients PROGRAM MODULE...
#                                     the clients scripts/test installed
# Waits give up after $E2E_TIMEOUT seconds (default 10). Rows and columns
# count from 1, as on the program's own screen.

# Our own text handling counts characters, not bytes, and tmux wants UTF-8.
export LC_ALL=C.UTF-8
unset TMUX

E2E_TIMEOUT=${E2E_TIMEOUT:-10}
E2E_COLUMNS=80
E2E_ROWS=25

E2E_SERVER=""
E2E_SOCKET=""
E2E_PANE=""
E2E_TERM=""
E2E_WORKDIR=""
E2E_STATEDIR=""
E2E_END_MARK=""
E2E_WATCHDOG=""
E2E_STATUS=""
E2E_SCREEN=()
declare -gA E2E_BACKGROUND=()  # "ROW,COLUMN" -> colour, from e2e_capture_colours
declare -gA E2E_FOREGROUND=()

e2e_tmux() { tmux -L "$E2E_SERVER" -f /dev/null "$@"; }

# Quotes one word for sh.
e2e_quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

e2e_quote_all() {
  local word quoted=()
  for word in "$@"; do quoted+=("$(e2e_quote "$word")"); done
  printf '%s' "${quoted[*]}"
}

e2e_start() {
  local term=$1
  shift
  e2e_stop
  E2E_TERM=$term
  E2E_STATUS=""
  E2E_SCREEN=()
  E2E_BACKGROUND=()
  E2E_FOREGROUND=()
  E2E_SERVER=tmrterm-e2e-$$-$RANDOM
  E2E_WORKDIR=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-e2e-work.XXXXXX")
  E2E_STATEDIR=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-e2e-state.XXXXXX")

  # The program's locale is the test's, whatever the caller's is. Once the
  # program has ended, the shell after it sets the pane's title to a mark,
  # which tmux takes only after the program's last output, then renames the
  # status file into place and stays: tmux hides a dead pane's cursor, so a
  # live pane is what shows the modes the program left behind.
  E2E_END_MARK=tmrterm-e2e-ended-$RANDOM
  local status=$E2E_STATEDIR/status
  local command
  command="cd $(e2e_quote "$E2E_WORKDIR") || exit 1"
  command+="; env -u LC_ALL -u LC_CTYPE TERM=$(e2e_quote "$term") LANG=C.UTF-8 $(e2e_quote_all "$@")"
  command+="; echo \$? > $(e2e_quote "$status.new")"
  command+="; printf '\\033]2;%s\\007' $E2E_END_MARK"
  command+="; mv $(e2e_quote "$status.new") $(e2e_quote "$status")"
  command+="; exec sleep 3600"

  # The first pane only holds the server while the options are set; the
  # program then replaces it, so every option is in force before it starts,
  # and the pane stays readable even should its shell be killed.
  E2E_PANE=$(e2e_tmux new-session -d -P -F '#{pane_id}' -x "$E2E_COLUMNS" -y "$E2E_ROWS" 'exec sleep 3600' \; \
    set-option -g remain-on-exit on \; \
    set-option -g status off \; \
    set-option -g default-shell /bin/sh) ||
    e2e_fail "could not start a tmux server"
  E2E_SOCKET=$(e2e_tmux display-message -p '#{socket_path}')
  e2e_tmux respawn-pane -k -t "$E2E_PANE" "$command" || e2e_fail "could not start the program in tmux"

  # Should this script be killed before its trap runs, the server still goes.
  if command -v setsid >/dev/null; then
    # shellcheck disable=SC2016  # $1 is the inner shell's
    setsid sh -c 'sleep 900; exec tmux -L "$1" -f /dev/null kill-server' sh "$E2E_SERVER" \
      </dev/null >/dev/null 2>&1 &
    E2E_WATCHDOG=$!
  fi

  local size
  size=$(e2e_pane_format '#{pane_width}x#{pane_height}')
  [[ $size == "${E2E_COLUMNS}x${E2E_ROWS}" ]] || e2e_fail "the pane is $size, not ${E2E_COLUMNS}x${E2E_ROWS}"
}

e2e_stop() {
  if [[ -n $E2E_SERVER ]]; then
    e2e_tmux kill-server 2>/dev/null || true
    [[ -S $E2E_SOCKET ]] && rm -f -- "$E2E_SOCKET"  # tmux leaves it behind
    E2E_SERVER=""
    E2E_SOCKET=""
  fi
  if [[ -n $E2E_WATCHDOG ]]; then
    kill -- "-$E2E_WATCHDOG" 2>/dev/null || true
    E2E_WATCHDOG=""
  fi
  local dir
  for dir in "$E2E_WORKDIR" "$E2E_STATEDIR"; do
    [[ -n $dir ]] && rm -rf -- "$dir"
  done
  E2E_WORKDIR=""
  E2E_STATEDIR=""
}

# ---- The simulated controller ----------------------------------------------

E2E_LINE_DIR=""
E2E_LINE=""
E2E_SIMULATOR_LOG=""
E2E_SIMULATOR_PID=""

e2e_start_simulator() {
  local program=$1 simulator
  shift
  simulator=$(e2e_built "$program" sim/mcusim simulator) || exit $?
  E2E_LINE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-e2e-line.XXXXXX")
  E2E_LINE=$E2E_LINE_DIR/line
  E2E_SIMULATOR_LOG=$E2E_LINE_DIR/log
  "$simulator" --pty --link="$E2E_LINE" "$@" >"$E2E_LINE_DIR/path" 2>"$E2E_SIMULATOR_LOG" &
  E2E_SIMULATOR_PID=$!
  E2E_TIMEOUT=5 e2e_wait_until "the simulator's line" test -e "$E2E_LINE"
}

e2e_simulator_logged() { grep -qF -- "$1" "$E2E_SIMULATOR_LOG"; }

e2e_map_cell() {
  local input=$1 output=$2 column row
  column=$((13 + input + (input >= 10 ? (input - 10) / 10 + 1 : 0)))
  e2e_capture
  row=$(e2e_row $((6 + output)))
  printf '%s' "${row:column-1:1}"
}

# e2e_quick_take OUTPUT INPUT: on the crosspoint map, the quick take (G) of
# INPUT onto OUTPUT by their default labels ("output 3", "INPUT 25"), each
# chosen once the prompt lists it.
e2e_quick_take() {
  e2e_keys G
  e2e_wait_for_text "TAKE OUT["
  e2e_type "output $1"
  e2e_wait_for_text "$1 OUTPUT $1"
  e2e_keys Enter
  e2e_type "INPUT $2"
  e2e_wait_for_text " $2 INPUT $2"
  e2e_keys Enter
}

e2e_stop_simulator() {
  [[ -n $E2E_SIMULATOR_PID ]] && kill "$E2E_SIMULATOR_PID" 2>/dev/null
  E2E_SIMULATOR_PID=""
  [[ -n $E2E_LINE_DIR ]] && rm -rf -- "$E2E_LINE_DIR"
  E2E_LINE_DIR=""
  return 0
}

trap 'e2e_stop; e2e_stop_simulator' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# e2e_built PROGRAM PATH WHAT: the executable PATH of the build PROGRAM
# belongs to (sim/mcusim, tests/flood_peer), as a full path; fails naming
# WHAT without it.
e2e_built() {
  local path
  path=$(realpath -m -- "$(dirname "$1")/../../$2")
  [[ -x $path ]] || e2e_fail "no $3 at $path"
  printf '%s' "$path"
}

# e2e_installed_net_clients PROGRAM MODULE...: the node_modules folder of
# the pinned protocol clients that scripts/test installs beside PROGRAM's
# build (BUILD/net-clients); the test skipped (status 77) without node or
# without a MODULE there.
e2e_installed_net_clients() {
  local build module
  build=$(realpath -m -- "$(dirname "$1")/../..")
  shift
  for module; do
    if ! command -v node >/dev/null || [[ ! -d $build/net-clients/node_modules/$module ]]; then
      echo "SKIP: the protocol clients are not installed in $build/net-clients (scripts/test installs them)" >&2
      exit 77
    fi
  done
  printf '%s' "$build/net-clients/node_modules"
}

# e2e_skip_without_npm: the test skipped (status 77) on a machine without
# node and npm.
e2e_skip_without_npm() {
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "SKIP: node and npm are not installed" >&2
    exit 77
  fi
}

# e2e_npm_install DIR PINNED WHAT MODULE...: the npm packages pinned in the
# folder PINNED (package.json, package-lock.json) installed exactly as locked
# into DIR, when its lock differs or a MODULE is missing there; fails naming
# WHAT when npm ci does.
e2e_npm_install() {
  local dir=$1 pinned=$2 what=$3 module stale="" lock installed=0
  shift 3
  mkdir -p "$dir"
  # Tests that run at once share DIR: one installs while the others wait,
  # then finds the packages in place.
  exec {lock}>"$dir/.npm-install.lock"
  flock "$lock"
  cmp -s "$pinned/package-lock.json" "$dir/package-lock.json" || stale=1
  for module; do [[ -d $dir/node_modules/$module ]] || stale=1; done
  if [[ -n $stale ]]; then
    cp "$pinned/package.json" "$pinned/package-lock.json" "$dir/"
    (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) || installed=1
  fi
  exec {lock}>&-
  ((installed == 0)) || e2e_fail "npm ci of $what failed"
}

# e2e_program PATH: the program under test as a full path; the test is
# skipped (status 77) on a machine without tmux and fails without the program.
e2e_program() {
  if ! command -v tmux >/dev/null; then
    echo "SKIP: tmux is not installed" >&2
    exit 77
  fi
  local path
  path=$(realpath -m -- "$1")
  [[ -x $path ]] || e2e_fail "no program at $path"
  printf '%s' "$path"
}

e2e_keys() { e2e_tmux send-keys -t "$E2E_PANE" "$@" || e2e_fail "could not send the keys $*"; }
e2e_type() { e2e_tmux send-keys -t "$E2E_PANE" -l -- "$1" || e2e_fail "could not type $(printf '%q' "$1")"; }

e2e_pane_format() { e2e_tmux display-message -p -t "$E2E_PANE" "$1"; }

# e2e_fit_row VARIABLE TEXT: sets VARIABLE to TEXT padded or cut to the
# width of the screen.
e2e_fit_row() {
  local text=$2
  if ((${#text} < E2E_COLUMNS)); then
    printf -v text '%s%*s' "$text" $((E2E_COLUMNS - ${#text})) ''
  fi
  printf -v "$1" '%s' "${text:0:E2E_COLUMNS}"
}

e2e_capture() {
  local lines=() row
  mapfile -t lines < <(e2e_tmux capture-pane -p -N -t "$E2E_PANE" 2>/dev/null)
  E2E_SCREEN=()
  E2E_BACKGROUND=()
  E2E_FOREGROUND=()
  for ((row = 1; row <= E2E_ROWS; row++)); do
    e2e_fit_row "E2E_SCREEN[row]" "${lines[row - 1]-}"
  done
}

e2e_row() { printf '%s' "${E2E_SCREEN[$1]-}"; }

# The screen holds TEXT (on one row) at the last capture.
e2e_screen_has() {
  local row
  for ((row = 1; row <= E2E_ROWS; row++)); do
    [[ ${E2E_SCREEN[row]-} == *"$1"* ]] && return 0
  done
  return 1
}

e2e_status_file_exists() { [[ -f $E2E_STATEDIR/status ]]; }

# e2e_wait_until WHAT COMMAND...: polls COMMAND until it succeeds.
e2e_wait_until() {
  local what=$1
  shift
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until "$@"; do
    ((SECONDS < deadline)) || e2e_fail "gave up after ${E2E_TIMEOUT}s waiting for $what"
    sleep 0.05
  done
}

e2e_text_on_screen() {
  e2e_capture
  e2e_screen_has "$1" && return 0
  if e2e_status_file_exists; then
    e2e_fail "the program ended (status $(<"$E2E_STATEDIR/status")) while \"$1\" was awaited"
  fi
  return 1
}

e2e_wait_for_text() { e2e_wait_until "\"$1\" on the screen" e2e_text_on_screen "$1"; }

e2e_menu_or_end() {
  e2e_capture
  e2e_screen_has "MAIN SYSTEM CONTROL MENU" || e2e_status_file_exists
}

# e2e_start_on_free_port START: runs "START PORT" (a function that calls
# e2e_start with its services at PORT, PORT+1, ...) until the program comes
# up rather than ending on a port somebody else holds; E2E_PORT is the port.
e2e_start_on_free_port() {
  local start=$1 candidate
  E2E_PORT=""
  for _ in 1 2 3 4 5; do
    candidate=$((20000 + RANDOM % 30000))
    "$start" "$candidate"
    E2E_TIMEOUT=20 e2e_wait_until "the program to start or end" e2e_menu_or_end
    if ! e2e_status_file_exists; then
      E2E_PORT=$candidate
      return 0
    fi
  done
  e2e_fail "no free port for the services"
}

# e2e_start_serving PROGRAM OPTION LOG: PROGRAM on the simulator's line
# ($E2E_LINE), serving OPTION (--videohub, --swp08, --emberplus) at
# 127.0.0.1 on a free port, its --log in LOG, with /R=N /Q=N; E2E_PORT is the
# port once it is up.
E2E_SERVING=()
e2e_start_serving() {
  E2E_SERVING=("$@")
  e2e_start_on_free_port e2e_serve_at
}
e2e_serve_at() {
  e2e_start xterm-256color "${E2E_SERVING[0]}" --device="$E2E_LINE" "${E2E_SERVING[1]}=127.0.0.1:$1" \
    --log="${E2E_SERVING[2]}" /R=N /Q=N
}

e2e_program_output_taken() { [[ $(e2e_pane_format '#{pane_title}') == "$E2E_END_MARK" ]]; }

# Waits for the program to end and tmux to take all it wrote; E2E_STATUS is
# its exit status.
e2e_wait_for_exit() {
  e2e_wait_until "the program to end" e2e_status_file_exists
  # shellcheck disable=SC2034  # for the test
  E2E_STATUS=$(<"$E2E_STATEDIR/status")
  e2e_wait_until "tmux to take the program's last output" e2e_program_output_taken
}

# ---- Colours ---------------------------------------------------------------

E2E_COLOUR_NAMES=(black red green yellow blue magenta cyan white
  bright-black bright-red bright-green bright-yellow bright-blue bright-magenta bright-cyan bright-white)

# The VGA colours in the terminal's order of its 16 (red at 1, blue at 4).
E2E_VGA_COLOURS=("0 0 0" "170 0 0" "0 170 0" "170 85 0" "0 0 170" "170 0 170" "0 170 170" "170 170 170"
  "85 85 85" "255 85 85" "85 255 85" "255 255 85" "85 85 255" "255 85 255" "85 255 255" "255 255 255")

# e2e_palette_rgb ENTRY: the red, green and blue of a 256-colour palette
# entry from 16 up (the 6x6x6 cube, then the grey ramp).
e2e_palette_rgb() {
  local entry=$1 levels=(0 95 135 175 215 255)
  if ((entry >= 232)); then
    local grey=$((8 + 10 * (entry - 232)))
    printf '%d %d %d' "$grey" "$grey" "$grey"
  else
    local cube=$((entry - 16))
    printf '%d %d %d' "${levels[cube / 36]}" "${levels[cube / 6 % 6]}" "${levels[cube % 6]}"
  fi
}

# A colour as tmux reports it (an index, "rgb:R,G,B" or "default") by name:
# one of the terminal's 16 by its own name, any other by the name of the
# nearest VGA colour, so PC blue is blue whether drawn as 4, 19 or 0/0/170.
e2e_colour_name() {
  local colour=$1 rgb=()
  if [[ $colour =~ ^[0-9]+$ ]] && ((colour < 16)); then
    printf '%s' "${E2E_COLOUR_NAMES[colour]}"
    return
  elif [[ $colour =~ ^[0-9]+$ ]] && ((colour < 256)); then
    read -ra rgb <<<"$(e2e_palette_rgb "$colour")"
  elif [[ $colour =~ ^rgb:([0-9]+),([0-9]+),([0-9]+)$ ]]; then
    rgb=("${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}")
  else
    printf '%s' "$colour"
    return
  fi
  local k best=0 best_distance=-1 vga distance
  for ((k = 0; k < 16; k++)); do
    read -ra vga <<<"${E2E_VGA_COLOURS[k]}"
    distance=$(((rgb[0] - vga[0]) ** 2 + (rgb[1] - vga[1]) ** 2 + (rgb[2] - vga[2]) ** 2))
    if ((best_distance < 0 || distance < best_distance)); then
      best=$k
      best_distance=$distance
    fi
  done
  printf '%s' "${E2E_COLOUR_NAMES[best]}"
}

# Applies one SGR parameter list to the caller's foreground, background and
# reverse (e2e_capture_colours's locals).
e2e_apply_sgr() {
  local parameters=()
  IFS=';:' read -ra parameters <<<"$1"
  ((${#parameters[@]})) || parameters=(0)
  local i n colour
  for ((i = 0; i < ${#parameters[@]}; i++)); do
    n=${parameters[i]}
    [[ $n =~ ^[0-9]+$ ]] || n=0
    n=$((10#$n))
    case $n in
      0) foreground=default background=default reverse=0 ;;
      7) reverse=1 ;;
      27) reverse=0 ;;
      3[0-7]) foreground=$((n - 30)) ;;
      39) foreground=default ;;
      4[0-7]) background=$((n - 40)) ;;
      49) background=default ;;
      9[0-7]) foreground=$((n - 90 + 8)) ;;
      10[0-7]) background=$((n - 100 + 8)) ;;
      38 | 48)
        colour=""
        if [[ ${parameters[i + 1]-} == 5 ]]; then
          colour=$((10#${parameters[i + 2]:-0}))
          ((i += 2))
        elif [[ ${parameters[i + 1]-} == 2 ]]; then
          colour="rgb:$((10#${parameters[i + 2]:-0})),$((10#${parameters[i + 3]:-0})),$((10#${parameters[i + 4]:-0}))"
          ((i += 4))
        fi
        if [[ -n $colour ]]; then
          if ((n == 38)); then foreground=$colour; else background=$colour; fi
        fi
        ;;
    esac
  done
}

# Reads the screen with its colours in one capture, so text and colours
# agree: E2E_SCREEN as e2e_capture, and E2E_BACKGROUND["ROW,COLUMN"] and
# E2E_FOREGROUND["ROW,COLUMN"] the colours each cell is shown in (reverse
# video taken into account), as tmux reports them: an index, "rgb:R,G,B" or
# "default".
e2e_capture_colours() {
  local lines=()
  mapfile -t lines < <(e2e_tmux capture-pane -p -e -N -t "$E2E_PANE" 2>/dev/null)
  E2E_SCREEN=()
  E2E_BACKGROUND=()
  E2E_FOREGROUND=()
  local sgr='^\[([0-9:;]*)m(.*)$' other_csi='^\[[0-?]*[ -/]*[@-~](.*)$'
  # tmux carries attributes over from one row to the next.
  local foreground=default background=default reverse=0
  local row column pieces piece run text shown shown_on k
  for ((row = 1; row <= E2E_ROWS; row++)); do
    # Each piece but the first follows an escape: a sequence, then text.
    IFS=$'\e' read -ra pieces <<<"${lines[row - 1]-}"
    text=""
    column=1
    for ((piece = 0; piece < ${#pieces[@]}; piece++)); do
      run=${pieces[piece]}
      if ((piece > 0)); then
        if [[ $run =~ $sgr ]]; then
          run=${BASH_REMATCH[2]}
          e2e_apply_sgr "${BASH_REMATCH[1]}"
        elif [[ $run =~ $other_csi ]]; then
          run=${BASH_REMATCH[1]}
        fi
      fi
      if ((reverse)); then
        shown=$background shown_on=$foreground
      else
        shown=$foreground shown_on=$background
      fi
      for ((k = 0; k < ${#run}; k++)); do
        E2E_BACKGROUND["$row,$((column + k))"]=$shown_on
        E2E_FOREGROUND["$row,$((column + k))"]=$shown
      done
      ((column += ${#run}))
      text+=$run
    done
    e2e_fit_row "E2E_SCREEN[row]" "$text"
  done
}

# e2e_background_of ROW TEXT: prints the distinct background colours of the
# cells under the first TEXT on ROW at the last e2e_capture_colours, e.g.
# "blue" or "white blue"; fails when ROW does not hold TEXT.
e2e_background_of() {
  local row=$1 text=$2 line
  line=$(e2e_row "$row")
  [[ $line == *"$text"* ]] || return 1
  local before=${line%%"$text"*}
  local first=$((${#before} + 1)) column colour seen=" " names=()
  for ((column = first; column < first + ${#text}; column++)); do
    colour=$(e2e_colour_name "${E2E_BACKGROUND["$row,$column"]-default}")
    if [[ $seen != *" $colour "* ]]; then
      seen+="$colour "
      names+=("$colour")
    fi
  done
  printf '%s' "${names[*]}"
}

# e2e_colours_of ROW TEXT: prints the distinct colours of the cells under the
# first TEXT on ROW at the last e2e_capture_colours as tmux has them,
# FOREGROUND/BACKGROUND, e.g. "231/248" or "15/7 15/4"; fails when ROW does
# not hold TEXT.
e2e_colours_of() {
  local row=$1 text=$2 line
  line=$(e2e_row "$row")
  [[ $line == *"$text"* ]] || return 1
  local before=${line%%"$text"*}
  local first=$((${#before} + 1)) column colours seen=" " found=()
  for ((column = first; column < first + ${#text}; column++)); do
    colours="${E2E_FOREGROUND["$row,$column"]-default}/${E2E_BACKGROUND["$row,$column"]-default}"
    if [[ $seen != *" $colours "* ]]; then
      seen+="$colours "
      found+=("$colours")
    fi
  done
  printf '%s' "${found[*]}"
}

# ---- Failing ---------------------------------------------------------------

e2e_colour_letter() {
  case $1 in
    black) printf k ;;
    bright-black) printf K ;;
    default) printf . ;;
    bright-*) local name=${1#bright-} && name=${name:0:1} && printf '%s' "${name^}" ;;
    red | green | yellow | blue | magenta | cyan | white) printf '%s' "${1:0:1}" ;;
    *) printf '?' ;;
  esac
}

e2e_dump_screen() {
  ((${#E2E_SCREEN[@]})) || return 0
  local row
  printf -- '--- last screen captured ---\n'
  for ((row = 1; row <= E2E_ROWS; row++)); do
    printf '%2d|%s|\n' "$row" "${E2E_SCREEN[row]-}"
  done
  if ((${#E2E_BACKGROUND[@]})); then
    printf -- '--- backgrounds: k r g y b m c w, upper case bright, . default, ? other ---\n'
    local column line colour
    local -A letters=()
    for ((row = 1; row <= E2E_ROWS; row++)); do
      line=""
      for ((column = 1; column <= E2E_COLUMNS; column++)); do
        colour=${E2E_BACKGROUND["$row,$column"]-default}
        [[ -v letters[$colour] ]] || letters[$colour]=$(e2e_colour_letter "$(e2e_colour_name "$colour")")
        line+=${letters[$colour]}
      done
      printf '%2d|%s|\n' "$row" "$line"
    done
  fi
  if [[ -n $E2E_WORKDIR && -d $E2E_WORKDIR ]]; then
    printf -- '--- files in the working directory ---\n'
    ls -la "$E2E_WORKDIR"
  fi
}

e2e_fail() {
  {
    if [[ -n $E2E_TERM ]]; then printf 'FAIL (TERM=%s): %s\n' "$E2E_TERM" "$1"; else printf 'FAIL: %s\n' "$1"; fi
    e2e_dump_screen
  } >&2
  exit 1
}
