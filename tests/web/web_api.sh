#!/usr/bin/env bash
# The routing page's JSON API and event stream with curl, against the real
# program in tmux and the simulated controller: every answer of a take
# (queued, malformed, too large, not JSON, another site's, inhibited,
# locked by another client, link down), the headers every response
# carries, and one event on the stream for each change the frame confirms.
#
# usage: web_api.sh TMRTERM
set -euo pipefail
binary=${1:?usage: web_api.sh TMRTERM}
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=../e2e/tmux_lib.sh
source "$here/../e2e/tmux_lib.sh"
# shellcheck source=web_lib.sh
source "$here/web_lib.sh"

binary=$(e2e_program "$binary") || exit $?
for tool in curl node; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-web-api.XXXXXX")
stream_pid=""
cleanup() {
  [[ -n $stream_pid ]] && kill "$stream_pid" 2>/dev/null
  exec 3>&- 2>/dev/null || true
  rm -rf -- "$scratch"
  e2e_stop
  e2e_stop_simulator
}
trap cleanup EXIT

e2e_start_simulator "$binary" --quiet
E2E_TIMEOUT=30
web_start_program "$binary" --web-takes --videohub=127.0.0.1:@OTHER_PORT@ --http-name=gw.example /F=Y
videohub=$WEB_OTHER_PORT
base=http://127.0.0.1:$WEB_PORT
e2e_wait_for_text "CONNECTED (YES)"

# ask [CURL-ARGS...]: the status in $code, the body in $scratch/body, the headers in $scratch/headers.
ask() {
  code=$(curl -s -o "$scratch/body" -D "$scratch/headers" -w '%{http_code}' --max-time 5 "$@") || code=000
}
# take BODY [CURL-ARGS...]: a POST of BODY as JSON to /api/take.
take() {
  local body=$1
  shift
  ask -X POST -H 'Content-Type: application/json' --data-binary "$body" "$@" "$base/api/take"
}
expect() {
  local want=$1 what=$2
  [[ $code == "$want" ]] || e2e_fail "$what: $code, not $want: $(head -c 300 "$scratch/body")"
}
# json EXPRESSION: the value of EXPRESSION over the last body (as d), as JSON.
json() { node -e 'const d = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); console.log(JSON.stringify(eval(process.argv[2])))' "$scratch/body" "$1"; }
body_has() { grep -qF -- "$1" "$scratch/body"; }
header_has() { grep -qi -- "^$1" "$scratch/headers"; }

# Every response: the page's resources only from here, no sniffing, no cross-origin access.
for path in / /panel.js /panel.css /api/routes /api/status /api/inputs "/api/inhibits?output=3" /nothing; do
  ask "$base$path"
  header_has "Content-Security-Policy: default-src 'self'" || e2e_fail "$path: no Content-Security-Policy"
  header_has "X-Content-Type-Options: nosniff" || e2e_fail "$path: no X-Content-Type-Options"
  ! header_has "Access-Control-" || e2e_fail "$path: a cross-origin header"
done
expect 404 "an unknown path"

# A name pointed here by another site (DNS rebinding) is not this server's:
# its page would be same-origin to the browser, so the name alone tells.
for path in / /api/routes /events; do
  ask -H "Host: evil.example:$WEB_PORT" "$base$path"
  expect 421 "$path under a name this server does not go by"
done
take '{"output": 1, "input": 2}' -H "Host: evil.example:$WEB_PORT" -H "Origin: http://evil.example:$WEB_PORT"
expect 421 "a take from a rebound name"
ask -H "Host: GW.example:$WEB_PORT" "$base/api/status"
expect 200 "the status under a name given with --http-name"
ask -H "Host: evil.example:$WEB_PORT" "$base/metrics"
expect 200 "monitoring, which makes no takes and is scraped by any name"
ask "$base/"
expect 200 "the page"
header_has "Content-Type: text/html" || e2e_fail "the page is not HTML"
body_has '<script src="/panel.js"' || e2e_fail "the page has no script"
ask "$base/panel.js"
header_has "Content-Type: text/javascript" || e2e_fail "the script's type"

ask "$base/api/routes"
expect 200 "the routes"
[[ $(json 'd.outputs.length') == 256 ]] || e2e_fail "the routes hold $(json 'd.outputs.length') outputs"
[[ $(json 'd.outputs[3]') == '{"output":4,"label":"TX 2","input":25,"input_label":"SRV 1","state":"confirmed","lock":null}' ]] ||
  e2e_fail "output 4 is $(json 'd.outputs[3]')"
ask "$base/api/status"
[[ $(json 'd.link') == true && $(json 'd.takes') == true ]] || e2e_fail "the status: $(cat "$scratch/body")"
ask "$base/api/inhibits?output=3"
[[ $(json 'd.inhibited') == '[45,46,47]' ]] || e2e_fail "the inhibits of TX 1: $(cat "$scratch/body")"
ask "$base/api/inhibits?output=x"
expect 400 "inhibits of no output"

# The event stream from here on.
: >"$scratch/events"
curl -sN --max-time 120 "$base/events" >>"$scratch/events" &
stream_pid=$!
e2e_wait_until "the stream's snapshot" grep -q '^event: snapshot' "$scratch/events"
# The page that follows the stream is the web service's client.
ask "$base/api/status"
[[ $(json 'd.services.find((s) => s.name === "web").clients') == '["127.0.0.1"]' ]] ||
  e2e_fail "the web service's clients: $(cat "$scratch/body")"

# ---- Takes ----
take '{"output": 5, "input": 10}'
expect 202 "a good take"
[[ $(json 'd') == '{"output":5,"input":10,"state":"pending"}' ]] || e2e_fail "the take's answer: $(cat "$scratch/body")"
e2e_wait_until "output 5 on CAM 10" eval 'ask "$base/api/routes" && [[ $(json "d.outputs[4].input_label") == "\"CAM 10\"" ]]'
[[ $(json 'd.outputs[4].state') == '"confirmed"' ]] || e2e_fail "output 5 is $(json 'd.outputs[4].state') once reported"

take '{"output": 5, "input": '
expect 400 "a cut-off body"
take '{"output": 5, "input": 10, "level": 2}'
expect 400 "an unknown member"
take '{"output": 5.5, "input": 10}'
expect 400 "a fraction"
take '{"output": 300, "input": 10}'
expect 400 "an output out of range"
body_has "1 to 256" || e2e_fail "the range refusal: $(cat "$scratch/body")"
printf '{"output": 5, "input": 10, "pad": "%05000d"}' 0 >"$scratch/large"
take "@$scratch/large"
expect 413 "a body over 4 KB"
ask -X POST -H 'Content-Type: text/plain' --data-binary '{"output": 5, "input": 10}' "$base/api/take"
expect 415 "a body that is not JSON by its type"
take '{"output": 5, "input": 10}' -H 'Origin: http://evil.example' -H 'Sec-Fetch-Site: cross-site'
expect 403 "another site's script"
# The form a page of another site can post without asking first.
ask -X POST -H 'Content-Type: text/plain' -H 'Origin: http://evil.example' --data-binary '{"output":5,"input":10}' "$base/api/take"
expect 403 "another site's form"
ask -X OPTIONS -H 'Origin: http://evil.example' -H 'Access-Control-Request-Method: POST' "$base/api/take"
! header_has "Access-Control-Allow" || e2e_fail "a preflight was granted"
ask "$base/api/take"
expect 405 "a GET of the take"
take '{"output": 4, "input": 47}'
expect 409 "a take on an inhibited crosspoint"
body_has "inhibited" || e2e_fail "the inhibit refusal: $(cat "$scratch/body")"

# A Videohub client locks output 7 from 127.0.0.1: another address is refused, the holder's own is not.
exec 3<>"/dev/tcp/127.0.0.1/$videohub"
printf 'VIDEO OUTPUT LOCKS:\n6 O\n\n' >&3
e2e_wait_until "the lock in the routes" eval 'ask "$base/api/routes" && [[ $(json "d.outputs[6].lock") == "{\"address\":\"127.0.0.1\",\"protocol\":\"Videohub\"}" ]]'
take '{"output": 7, "input": 2}' --interface 127.0.0.2
expect 409 "a take on another address's lock"
body_has "locked by 127.0.0.1 (Videohub)" || e2e_fail "the lock refusal: $(cat "$scratch/body")"
take '{"output": 7, "input": 2}'
expect 202 "a take from the lock holder's address"

# One route event for each change the frame confirms: the web's take, a Videohub client's take.
printf 'VIDEO OUTPUT ROUTING:\n19 29\n\n' >&3
e2e_wait_until "output 20 on the stream" eval 'grep "^event: route" -A1 "$scratch/events" | grep -q "\"output\":20,"'
e2e_wait_until "output 7 on the stream" eval 'grep "^event: route" -A1 "$scratch/events" | grep -q "\"output\":7,.*\"input\":2,"'
sleep 0.5  # nothing more may follow
routes_of() { grep -A1 '^event: route' "$scratch/events" | grep -c "\"output\":$1,"; }
[[ $(routes_of 20) == 1 && $(routes_of 5) == 1 && $(routes_of 7) == 1 ]] ||
  e2e_fail "route events of outputs 20, 5, 7: $(routes_of 20) $(routes_of 5) $(routes_of 7), not one each"
grep -A1 '^event: lock' "$scratch/events" | grep -q '"output":7,.*"protocol":"Videohub"' || e2e_fail "no lock event for output 7"
grep -A1 '^event: take' "$scratch/events" | grep -q '"output":5,.*"state":"pending"' || e2e_fail "no PENDING event for output 5"
exec 3>&-

# ---- The link down ----
kill -USR1 "$E2E_SIMULATOR_PID"
e2e_wait_until "the link down in the status" eval 'ask "$base/api/status" && [[ $(json d.link) == false ]]'
grep -A1 '^event: link' "$scratch/events" | grep -q '{"link":false}' || e2e_fail "no link event"
take '{"output": 8, "input": 3}'
expect 503 "a take while the link is down"
kill -USR2 "$E2E_SIMULATOR_PID"
e2e_wait_until "the link up again" eval 'ask "$base/api/status" && [[ $(json d.link) == true ]]'
echo "ok"
