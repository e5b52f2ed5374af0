#!/usr/bin/env bash
# package_installed (scripts/lib.sh) must give the same answer every time, on
# any number of cores, for a package provided by another one. A fake
# dpkg-query lists a long status database with the provider first, so a
# search that stops at the first match leaves the writer mid-stream: under
# pipefail that used to turn "provided" into "missing" now and then.
# Usage: package_installed_test.sh SOURCE_DIR
set -euo pipefail
root=${1:?usage: package_installed_test.sh SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cat >"$scratch/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
# -W -f=FORMAT PACKAGE: only "nodejs" and "cmake" are installed themselves.
if (($# == 3)); then
  case $3 in
    nodejs | cmake) printf 'install ok installed' ;;
    *) exit 1 ;;
  esac
  exit 0
fi
# -W -f=FORMAT: the whole database, the provider first.
exec cat "${BASH_SOURCE[0]%/*}/status"
FAKE
{
  printf 'install ok installed|nodejs-dev, nodejs-doc, npm (= 10.9.2)\n'
  printf 'deinstall ok config-files|ghostpkg\n'
  for ((i = 0; i < 50000; i++)); do printf 'install ok installed|\n'; done
  printf 'install ok installed|libfoo-abi-2, mail-transport-agent\n'
} >"$scratch/status"
chmod +x "$scratch/dpkg-query"

# The narrowest CPU set this machine allows: one core.
narrow=()
command -v taskset >/dev/null && narrow=(taskset -c "$(cut -d, -f1 <<<"$(taskset -pc $$ | sed 's/.*: //; s/-.*//')")")

failures=0
check() {  # check PACKAGE EXPECTED: 40 answers in a row, all EXPECTED
  local package=$1 expected=$2 answer i
  for ((i = 0; i < 40; i++)); do
    answer=$(PATH="$scratch:$PATH" "${narrow[@]}" bash -c \
      'set -euo pipefail; source "$1/scripts/lib.sh"; if package_installed "$2"; then echo yes; else echo no; fi' \
      sh "$root" "$package")
    if [[ $answer != "$expected" ]]; then
      echo "package_installed $package answered $answer on try $((i + 1)), expected $expected" >&2
      failures=$((failures + 1))
      return
    fi
  done
}

check npm yes                   # provided, with a version
check mail-transport-agent yes  # provided, last in the list
check nodejs yes                # installed itself
check ghostpkg no               # only its configuration files are left
check nodejs-legacy no          # nobody provides it
check np no                     # a prefix of a provided name

((failures == 0)) || exit 1
echo "package_installed gave the same answer every time"
