#!/usr/bin/env bash
# The Debian package as a site engineer meets it: scripts/package builds
# tmrterm_VERSION_ARCH.deb; it holds exactly the program, the simulator,
# their compressed manual pages, the data files, the copyright and the
# changelog; its dependencies were computed from the binaries; lintian finds
# no error. Installed with dpkg into a scratch root (whose package database
# holds this machine's packages, so the dependencies are checked for real),
# `tmrterm --demo` run from an empty directory reaches the connected main
# menu with the shipped help at hand, `man tmrterm` shows the page, and
# purging the package leaves nothing behind, nor does the demo.
# The service: tmrterm.service passes `systemd-analyze verify` and rates an
# exposure of 2.0 or lower (`security --offline=yes`), it is installed but
# not enabled, its configuration file is a conffile with every option
# commented out, and its system user (in group dialout) is made on install
# and removed on purge; the maintainer scripts run outside the scratch root
# (dpkg's chrootless mode), on its files only. Installing needs root: without
# it the test stops, skipped, once the package is built and checked.
#
# usage: package_test.sh SOURCE-DIR
set -euo pipefail
source_dir=$(realpath -- "${1:?usage: package_test.sh SOURCE-DIR}")
# shellcheck source-path=SCRIPTDIR source=../e2e/tmux_lib.sh
source "$source_dir/tests/e2e/tmux_lib.sh"

for tool in dpkg-buildpackage dh lintian dpkg-deb tmux man; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed" >&2
    exit 77
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tmrterm-package-test.XXXXXX")
trap 'e2e_stop; rm -rf -- "$scratch"' EXIT

# ---- Building ------------------------------------------------------------------

"$source_dir/scripts/package" "$scratch/out" >"$scratch/package.log" 2>&1 || {
  cat "$scratch/package.log" >&2
  e2e_fail "scripts/package failed"
}
debs=("$scratch"/out/tmrterm_*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || e2e_fail "scripts/package made no single tmrterm_*.deb: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[[ $(basename "$deb") == "tmrterm_${version}_${arch}.deb" ]] || e2e_fail "$(basename "$deb") is not named tmrterm_${version}_${arch}.deb"
[[ $arch == "$(dpkg --print-architecture)" ]] || e2e_fail "built for $arch on a $(dpkg --print-architecture) machine"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's#^\./#/#' | sort)
# debhelper puts units in /lib or /usr/lib, as the release has it.
unit=$(grep -E '^(/usr)?/lib/systemd/system/tmrterm\.service$' <<<"$files") || e2e_fail "the package holds no tmrterm.service: $files"
expected=$(sort <<EOF
$unit
/etc/tmrterm/tmrterm.conf
/usr/lib/sysusers.d/tmrterm.conf
/usr/bin/mcusim
/usr/bin/tmrterm
/usr/share/doc/tmrterm/README.md.gz
/usr/share/doc/tmrterm/changelog.Debian.gz
/usr/share/doc/tmrterm/copyright
/usr/share/lintian/overrides/tmrterm
/usr/share/man/man1/mcusim.1.gz
/usr/share/man/man1/tmrterm.1.gz
/usr/share/tmrterm/dfltalph.inf
/usr/share/tmrterm/edalph.hlp
/usr/share/tmrterm/edbut.hlp
/usr/share/tmrterm/edsalvo.hlp
/usr/share/tmrterm/xpoint.hlp
EOF
)
[[ $files == "$expected" ]] || e2e_fail "the package's files differ from the expected list: $(diff <(echo "$expected") <(echo "$files"))"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1 } END { exit bad }' || e2e_fail "files not owned by root"

# Computed from the binaries: every library they link names its package,
# with a version, and nothing was written by hand.
depends=$(dpkg-deb -f "$deb" Depends)
unpacked=$scratch/unpacked
dpkg-deb -x "$deb" "$unpacked"
checked=0
for binary in "$unpacked/usr/bin/tmrterm" "$unpacked/usr/bin/mcusim"; do
  for library in $(objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }'); do
    # The file the loader takes for it, and the package that holds that file.
    path=$(ldd "$binary" | awk -v lib="$library" '$1 == lib && $2 == "=>" { print $3 }')
    [[ -n $path ]] || e2e_fail "$library of $binary is not found on this machine"
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null || true)
    owner=${owner%%:*}
    [[ -n $owner ]] || e2e_fail "no package of this machine holds $path"
    [[ ", $depends" == *", $owner (>= "[0-9]* ]] || e2e_fail "Depends lacks a versioned $owner (for $library): $depends"
    checked=$((checked + 1))
  done
done
((checked > 0)) || e2e_fail "the binaries link no library at all"
[[ $(sed -n '/^Package: tmrterm/,$p' "$source_dir/debian/control" | grep '^Depends:') == 'Depends: ${shlibs:Depends}, ${misc:Depends}' ]] ||
  e2e_fail "debian/control writes dependencies by hand"

lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || {
  cat "$scratch/lintian.log" >&2
  e2e_fail "lintian reports errors"
}
! grep -E '^[EW]: ' "$scratch/lintian.log" >&2 || e2e_fail "lintian warns"

# ---- The service ---------------------------------------------------------------------

[[ $(dpkg-deb -f "$deb" Depends) == *"libsystemd0 (>= "* ]] || e2e_fail "Depends lacks libsystemd0"
dpkg-deb -e "$deb" "$scratch/control"
[[ $(cat "$scratch/control/conffiles") == /etc/tmrterm/tmrterm.conf ]] ||
  e2e_fail "the conffiles are not just /etc/tmrterm/tmrterm.conf: $(cat "$scratch/control/conffiles")"
conf=$unpacked/etc/tmrterm/tmrterm.conf
! grep -vE '^[[:space:]]*(#|$)' "$conf" || e2e_fail "tmrterm.conf sets options: all of them are to be commented out"
for option in --device= /P= /B= /D= /S= /R= /Q= /F= /N= /T= --log= --videohub= --swp08= --allow= --http=; do
  grep -qE "^#${option//\//\\/}" "$conf" || e2e_fail "tmrterm.conf has no commented $option"
done
grep -q 'not enabled' "$conf" || e2e_fail "tmrterm.conf does not say that the service is not enabled"
service=$unpacked$unit
grep -qx 'Type=notify' "$service" && grep -qx 'ExecStart=/usr/bin/tmrterm --headless --config=/etc/tmrterm/tmrterm.conf' "$service" &&
  grep -qx 'User=tmrterm' "$service" && grep -qx 'StateDirectory=tmrterm' "$service" &&
  grep -qE '^WatchdogSec=[1-9]' "$service" && grep -qx 'Restart=on-failure' "$service" ||
  e2e_fail "tmrterm.service is not the notifying, watched, restarted service of its own user"
if command -v systemd-analyze >/dev/null; then
  # Verified in a root that holds the package's files and what every system
  # has: the system's units (the targets it names) and kill (its reload).
  check_root=$scratch/check-root
  mkdir -p "$check_root/lib/systemd/system" "$check_root/bin"
  cp -a "$unpacked/." "$check_root/"
  cp -a /lib/systemd/system/. "$check_root/lib/systemd/system/"
  cp "$unpacked$unit" "$check_root/lib/systemd/system/tmrterm.service"
  cp "$(type -P kill)" "$check_root/bin/kill"
  verify=$(MANPATH=$check_root/usr/share/man systemd-analyze verify --root="$check_root" tmrterm.service 2>&1) ||
    e2e_fail "systemd-analyze verify fails: $verify"
  [[ -z $verify ]] || e2e_fail "systemd-analyze verify reports: $verify"
  rating=$(systemd-analyze security --offline=yes "$unpacked$unit" 2>&1 | grep 'Overall exposure level') ||
    e2e_fail "systemd-analyze security gives no rating"
  exposure=$(sed -E 's/.*: ([0-9.]+) .*/\1/' <<<"$rating")
  awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || e2e_fail "the unit's exposure is above 2.0: $rating"
  echo "tmrterm.service: $rating"
else
  echo "SKIP (part): systemd-analyze is not installed; the unit is not verified" >&2
fi

# ---- Installing --------------------------------------------------------------------

# The maintainer scripts make the system user, which only root may do (even
# in a scratch root: the user database keeps its owner).
if (($(id -u) != 0)); then
  echo "SKIP: installing needs root (the maintainer scripts make the system user); the package was built and checked, not installed" >&2
  exit 77
fi

root=$scratch/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/available"
cp /var/lib/dpkg/status "$admin/status"
# The root's own user database, this machine's to start with.
mkdir -p "$root/etc"
seeded=(passwd group shadow gshadow)
for file in "${seeded[@]}"; do
  if [[ -r /etc/$file ]]; then cp -p "/etc/$file" "$root/etc/$file"; else : >"$root/etc/$file"; fi
done
grep -q '^dialout:' "$root/etc/group" || echo 'dialout:x:20:' >>"$root/etc/group"
dpkg --root="$root" --force-not-root --force-script-chrootless -i "$deb" >"$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log" >&2
  e2e_fail "dpkg could not install the package (are its dependencies those of this machine?)"
}
installed=$(dpkg --root="$root" -L tmrterm)
[[ -x $root/usr/bin/tmrterm && -x $root/usr/bin/mcusim ]] || e2e_fail "the programs are not installed"
grep -qE '^tmrterm:[^:]*:[0-9]+:[0-9]+:[^:]*:/var/lib/tmrterm:' "$root/etc/passwd" ||
  e2e_fail "no system user tmrterm after the install: $(grep tmrterm "$root/etc/passwd" || true)"
uid=$(awk -F: '$1 == "tmrterm" { print $3 }' "$root/etc/passwd")
((uid < 1000)) || e2e_fail "tmrterm is no system user (uid $uid)"
grep -qE '^dialout:[^:]*:[0-9]+:(.*,)?tmrterm(,|$)' "$root/etc/group" || e2e_fail "tmrterm is not in the group dialout"
[[ -z $(find "$root/etc/systemd" -name 'tmrterm.service' 2>/dev/null) ]] || e2e_fail "the service was enabled on install"

# The program finds its data and the simulator beside itself, not in the
# tree that built it; its temporary files go to a directory of the test's.
program_tmp=$scratch/tmp
mkdir -p "$program_tmp"
e2e_start xterm-256color env TMPDIR="$program_tmp" "$root/usr/bin/tmrterm" --demo
workdir=$E2E_WORKDIR
E2E_TIMEOUT=10
e2e_wait_for_text "ERROR READING EXIT FILE"
e2e_keys Space
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_wait_for_text "CONNECTED (YES)"
e2e_keys 4
e2e_wait_for_text "DYNAMIC CROSSPOINT DISPLAY SCREEN"
e2e_keys F1
e2e_wait_for_text "X routed input   I inhibited"
e2e_keys Escape
e2e_wait_until "the help to close" eval '! e2e_text_on_screen "X routed input   I inhibited"'
e2e_keys Escape
e2e_wait_for_text "MAIN SYSTEM CONTROL MENU"
e2e_keys X
e2e_wait_for_exit
[[ $E2E_STATUS == 0 ]] || e2e_fail "the installed demo ended with status $E2E_STATUS"
left=$(ls -A "$workdir")
[[ $left == SYSCLOSE.INF ]] || e2e_fail "the demo left \"$left\" in its directory, not just its exit state"
[[ -z $(ls -A "$program_tmp") ]] || e2e_fail "the demo left $(ls -A "$program_tmp") in its temporary directory"
e2e_stop

page=$(MANPATH=$root/usr/share/man man -w tmrterm 2>/dev/null) || true
[[ $page == "$root/usr/share/man/man1/tmrterm.1.gz" ]] || e2e_fail "man finds \"$page\", not the installed page"
text=$(MANPATH=$root/usr/share/man MANWIDTH=80 man -P cat tmrterm 2>"$scratch/man.log")
[[ $text == *"tmrterm - "* && $text == *"--device=rfc2217://HOST:PORT"* ]] || e2e_fail "man tmrterm does not show the page"
[[ ! -s $scratch/man.log ]] || e2e_fail "man tmrterm warns: $(cat "$scratch/man.log")"
MANPATH=$root/usr/share/man man -P cat mcusim >/dev/null 2>&1 || e2e_fail "man mcusim does not show the page"

# ---- Removing ----------------------------------------------------------------------

dpkg --root="$root" --force-not-root --force-script-chrootless --purge tmrterm >"$scratch/remove.log" 2>&1 || {
  cat "$scratch/remove.log" >&2
  e2e_fail "dpkg could not purge the package"
}
while read -r path; do
  [[ $path == /. || $path == /etc || $path == /usr || $path == /usr/bin || $path == /usr/share || $path == /usr/share/doc ||
    $path == /usr/share/man || $path == /usr/share/man/man1 || $path == /usr/share/lintian ||
    $path == /usr/share/lintian/overrides ]] && continue
  [[ ! -e $root$path ]] || e2e_fail "$path is still there after the purge"
done <<<"$installed"
! grep -q '^tmrterm:' "$root/etc/passwd" "$root/etc/group" "$root/etc/shadow" "$root/etc/gshadow" ||
  e2e_fail "the user or group tmrterm is still there after the purge"
! grep -qE '^dialout:.*tmrterm' "$root/etc/group" || e2e_fail "tmrterm is still in dialout after the purge"
# The user database is the test's own, with the backups and lock its tools keep.
leftover=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -type f -print |
  grep -vxE '\./etc/(passwd|group|shadow|gshadow)-?|\./etc/\.pwd\.lock' || true)
[[ -z $leftover ]] || e2e_fail "the purge left files behind: $leftover"
echo "ok: $(basename "$deb"), $(wc -l <<<"$files") files"
