#!/usr/bin/env bash
# The CSV tools as an engineer runs them from a shell, with no terminal and
# no serial line: an alpha file saved by the program goes out as CSV, comes
# back from a spreadsheet's edit, and a bad row stops the import.
set -euo pipefail
binary=$(realpath -m -- "${1:?usage: alpha_csv.sh TMRTERM}")
[[ -x $binary ]] || { echo "FAIL: no program at $binary" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-csv.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $1" >&2; exit 1; }

# No terminal at all, and a serial device that does not exist: the tools
# must need neither.
run() { env -u TERM "$binary" --device=/nonexistent/tty "$@" </dev/null; }

# A new file from the default labels, then its CSV.
printf 'channel,label,linked,note\n1,PGM,1,"Main ""A"", wide"\n2,PGM R,1,\n' >first.csv
out=$(run --import-csv=first.csv --into=STUDIO.ALF) || fail "the import ended with status $?"
[[ $out == "2 channels written to STUDIO.ALF, 254 kept as the default labels" ]] || fail "import said: $out"
[[ $(stat -c %s STUDIO.ALF) == 35200 ]] || fail "STUDIO.ALF is not 35200 bytes"

run --export-csv=studio.alf >studio.csv 2>summary || fail "the export ended with status $?"
[[ $(<summary) == "256 channels of studio.alf written as CSV" ]] || fail "export said: $(<summary)"
[[ $(head -n 3 studio.csv) == $'channel,label,linked,note\r\n1,PGM,1,"Main ""A"", wide"\r\n2,PGM R,1,\r' ]] ||
  fail "the CSV starts: $(head -n 3 studio.csv | od -c | head)"
(($(wc -l <studio.csv) == 257)) || fail "the CSV has $(wc -l <studio.csv) lines, not 257"

# Exported and imported again, the file is the same to the byte.
cp STUDIO.ALF before.alf
run --import-csv=studio.csv --into=STUDIO.ALF >/dev/null || fail "the second import failed"
cmp -s STUDIO.ALF before.alf || fail "the file changed in a round trip"

# A bad row: its line on standard error, status 1, the file untouched.
printf 'channel,label\n3,OK\n300,BAD\n' >bad.csv
set +e
run --import-csv=bad.csv --into=STUDIO.ALF >/dev/null 2>errors
status=$?
set -e
((status == 1)) || fail "a bad CSV gave status $status, not 1"
grep -qx "bad.csv:3: channel 300 is not between 1 and 256" errors || fail "the error was: $(<errors)"
cmp -s STUDIO.ALF before.alf || fail "a bad CSV changed the file"

# A file that cannot be read: status 2.
set +e
run --export-csv=missing.alf >/dev/null 2>&1
status=$?
set -e
((status == 2)) || fail "a missing alpha file gave status $status, not 2"
[[ ! -e SYSCLOSE.INF ]] || fail "the tools must not run the terminal"
echo "ok"
