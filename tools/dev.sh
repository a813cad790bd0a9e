#!/usr/bin/env bash
# One entry point for building Noctavel on Debian 12:
#   tools/dev.sh run [target]   install what is missing, build, start Noctavel
#   tools/dev.sh test           install what the tests need, build, run every test
# Works as root or as a user with sudo; only missing packages are installed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

build_packages=(cmake ninja-build g++ qtbase5-dev qtbase5-dev-tools fonts-ipafont-gothic)
test_packages=(xvfb xauth xdotool x11-utils xcompmgr imagemagick libx11-dev libxtst-dev
  binutils-mingw-w64-x86-64 cpp dpkg-dev desktop-file-utils)

install_missing() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

configure_and_build() {
  cmake -S "$root" -B "$build" -G Ninja "$@"
  cmake --build "$build"
}

case "${1:-}" in
  run)
    shift
    install_missing "${build_packages[@]}"
    configure_and_build
    if [ ! -x "$build/noctavel" ]; then
      echo "Built the settings library and its tests; the program itself is not there yet."
      exit 0
    fi
    exec "$build/noctavel" "$@"
    ;;
  test)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    configure_and_build
    ctest --test-dir "$build" --output-on-failure --timeout 600
    ;;
  *)
    echo "usage: $0 run [target] | test" >&2
    exit 2
    ;;
esac
