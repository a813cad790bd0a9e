#!/usr/bin/env bash
# One entry point for building Noctavel on Debian 12:
#   tools/dev.sh run [target]   install what is missing, build, start Noctavel
#   tools/dev.sh test           install what the tests need, build, run every test: in the
#                               normal build, then in a clang build with AddressSanitizer,
#                               LeakSanitizer and UndefinedBehaviorSanitizer plus the fuzzers
# Works as root or as a user with sudo; only missing packages are installed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

build_packages=(cmake ninja-build g++ qtbase5-dev qtbase5-dev-tools fonts-ipafont-gothic)
test_packages=(xvfb xauth xdotool x11-utils xcompmgr imagemagick libx11-dev libxtst-dev
  binutils-mingw-w64-x86-64 cpp dpkg-dev file desktop-file-utils clang libclang-rt-14-dev)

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

configure() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@"
}

case "${1:-}" in
  run)
    shift
    install_missing "${build_packages[@]}"
    configure "$build"
    cmake --build "$build" --target noctavel
    exec "$build/noctavel" "$@"
    ;;
  test)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    status=0
    configure "$build" -DNOCTAVEL_REQUIRE_E2E=ON
    cmake --build "$build"
    ctest --test-dir "$build" --output-on-failure --timeout 600 || status=1
    configure "$root/build-sanitize" -DCMAKE_CXX_COMPILER=clang++ \
      -DNOCTAVEL_SANITIZE=ON -DNOCTAVEL_FUZZ=ON -DNOCTAVEL_REQUIRE_E2E=ON
    cmake --build "$root/build-sanitize"
    ctest --test-dir "$root/build-sanitize" --output-on-failure --timeout 600 || status=1
    exit $status
    ;;
  *)
    echo "usage: $0 run [target] | test" >&2
    exit 2
    ;;
esac
