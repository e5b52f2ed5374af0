# Helpers shared by scripts/demo and scripts/test: Debian packages, configure, build.
# shellcheck shell=bash

TMR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building the program and its tests needs on Debian.
# shellcheck disable=SC2034  # used by the scripts that source this file
TMR_BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config libsystemd-dev
  libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev libmicrohttpd-dev nlohmann-json3-dev
)
# What scripts/package needs besides: the Debian package tools.
# shellcheck disable=SC2034
TMR_PACKAGE_PACKAGES=(dpkg-dev debhelper)
# What the test suite needs besides: tmux and pgrep for the end-to-end tests,
# groff and man for the manual pages' test, node and npm for the protocol
# clients the network services are tested against, ser2net and socat for the
# RFC 2217 tests, the package tools with lintian and systemd-analyze for the
# package's test, curl and Prometheus' promtool for the HTTP service's tests,
# and Chromium (with its driver) for the routing page's.
# shellcheck disable=SC2034
TMR_TEST_PACKAGES=(tmux procps groff-base man-db nodejs npm ser2net socat systemd "${TMR_PACKAGE_PACKAGES[@]}" lintian
  curl prometheus chromium chromium-driver)

say() { printf '\n==> %s\n' "$*"; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

cpu_count() { nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2; }

# Installed, or provided by an installed package (another build of nodejs
# brings its own npm, and Debian's would conflict with it). The list is read
# whole before it is searched: a reader that stops at the first match would
# leave dpkg-query to die of SIGPIPE, which pipefail reports as a failure.
package_installed() {
  local wanted=$1 listing provided
  [[ $(dpkg-query -W -f='${Status}' "$wanted" 2>/dev/null) == "install ok installed" ]] && return 0
  listing=$(dpkg-query -W -f='${Status}|${Provides}\n' 2>/dev/null) || return 1
  # "npm (= 10.9.2)" provides npm.
  provided=$(sed -n 's/^install ok installed|//p' <<<"$listing" | tr ',' '\n' | sed 's/^ *//; s/ .*//')
  grep -qxF -- "$wanted" <<<"$provided"
}

# ensure_packages PACKAGE...: installs the ones that are missing, and nothing
# else: the package lists are only updated when something has to be installed.
ensure_packages() {
  if ! command -v dpkg-query >/dev/null; then
    say "Not a Debian system: make sure these are installed: $*"
    return 0
  fi
  local missing=() package
  for package in "$@"; do
    package_installed "$package" || missing+=("$package")
  done
  ((${#missing[@]})) || return 0

  local as_root=()
  if ((EUID != 0)); then
    command -v sudo >/dev/null ||
      die "missing packages: ${missing[*]}; install them as root (there is no sudo here)"
    as_root=(sudo)
  fi
  say "Installing ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
}

# configure DIR [CMAKE-ARGUMENTS...]: Ninja when there is one; an existing
# build directory keeps the generator it was made with.
configure() {
  local dir=$1
  shift
  local generator=()
  if [[ ! -f $dir/CMakeCache.txt ]]; then
    if command -v ninja >/dev/null; then generator=(-G Ninja); else generator=(-G "Unix Makefiles"); fi
  fi
  cmake -S "$TMR_ROOT" -B "$dir" "${generator[@]}" "$@"
}

# build DIR [CMAKE-BUILD-ARGUMENTS...]
build() {
  local dir=$1
  shift
  cmake --build "$dir" --parallel "$(cpu_count)" "$@"
}

# install_net_clients DIR: the pinned protocol clients of tests/net/clients,
# exactly as locked, into DIR/node_modules, where the tests look for them.
install_net_clients() {
  local dir=$1
  mkdir -p "$dir"
  cp "$TMR_ROOT/tests/net/clients/package.json" "$TMR_ROOT/tests/net/clients/package-lock.json" "$dir/"
  say "Installing the protocol clients the tests run against: $dir"
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund)
}
