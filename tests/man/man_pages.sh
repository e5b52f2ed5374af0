#!/usr/bin/env bash
# The manual pages: they render without a single warning, each has an entry
# for every option its program's --help lists (tmrterm's classic options
# too), and cmake --install puts them where man finds them.
#
# usage: man_pages.sh MAN-DIR BUILD-DIR TMRTERM MCUSIM
set -euo pipefail
man_dir=${1:?usage: man_pages.sh MAN-DIR BUILD-DIR TMRTERM MCUSIM}
build_dir=${2:?} tmrterm=${3:?} mcusim=${4:?}

if ! command -v groff >/dev/null; then
  echo "SKIP: groff is not installed" >&2
  exit 77
fi
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-man.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT

for page in tmrterm mcusim; do
  warnings=$(groff -man -ww -z "$man_dir/$page.1" 2>&1)
  [[ -z $warnings ]] || fail "$page.1 renders with warnings: $warnings"
done

# documents PAGE OPTION: the page has an entry for OPTION, a tagged
# paragraph whose tag names it ("\-\-demo" is --demo).
documents() {
  awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' "$man_dir/$1.1" | sed 's/\\-/-/g; s/\\&//g' | grep -qF -- "$2"
}
# check_options PAGE PROGRAM PATTERN: every option PROGRAM's --help lists
# (each match of PATTERN) has its entry in PAGE.
check_options() {
  local page=$1 program=$2 pattern=$3 option
  while read -r option; do
    documents "$page" "$option" || fail "$page.1 does not document $option"
  done < <("$program" --help | grep -oE -- "$pattern" | sed -E 's#^[^-/]##' | sort -u)
}
check_options tmrterm "$tmrterm" '--[a-z][a-z-]*'
# A classic option stands alone: the /H of rfc2217://HOST is none.
check_options tmrterm "$tmrterm" '(^|[^/[:alnum:]])/[A-Z?]=?'
check_options mcusim "$mcusim" '--[a-z][a-z-]*'

cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
for page in tmrterm mcusim; do
  installed=$(find "$scratch/prefix" -path "*/man1/$page.1" -print -quit)
  [[ -n $installed ]] || fail "cmake --install did not install $page.1 into a man1 directory"
  cmp -s "$installed" "$man_dir/$page.1" || fail "the installed $page.1 differs from the tree's"
  if command -v man >/dev/null; then
    found=$(MANPATH="${installed%/man1/*}" man -w "$page" 2>/dev/null) || true
    [[ $found == "$installed" ]] || fail "man does not find the installed $page.1 (found \"$found\")"
  fi
done
echo "ok"
