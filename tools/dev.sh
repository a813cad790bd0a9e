#!/usr/bin/env bash
# One entry point for building Noctavel on Debian 12:
#   tools/dev.sh run [target]   install what is missing, build, start Noctavel
#   tools/dev.sh test           install what the tests need, build, run every test: in the
#                               normal build, then in a clang build with AddressSanitizer,
#                               LeakSanitizer and UndefinedBehaviorSanitizer plus the fuzzers,
#                               and, given NOCTAVEL_QT_WINDOWS, the Windows build under Wine
#   tools/dev.sh windows        cross-build noctavel.exe with MinGW-w64 and pack the Windows
#                               ZIP and setup program; the ZIP's path is the last line of output,
#                               the setup program's the one before
# NOCTAVEL_QT_WINDOWS names a Qt 5 for 64-bit MinGW-w64: its folder, or a tarball of it, which is
# unpacked into build-windows/qt when it is newer than the copy there.
# Works as root or as a user with sudo; only missing packages are installed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
build_windows="$root/build-windows"

# The Wayland support module (native under compositors with layer-shell) needs the last line; the
# rest of the program builds without it.
build_packages=(cmake ninja-build g++ pkg-config qtbase5-dev qtbase5-dev-tools libxcb-xfixes0-dev
  libxcb-randr0-dev libxcb-xkb-dev fonts-ipafont-gothic
  liblayershellqtinterface-dev layer-shell-qt qtwayland5 qtbase5-private-dev libwayland-dev
  wayland-protocols)
windows_packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 icoutils
  xz-utils nsis)
test_packages=(xvfb xauth xdotool x11-utils picom imagemagick libx11-dev libxtst-dev
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  libsm-dev openbox xfwm4 mutter kwin-x11 dbus-daemon trayer xdg-desktop-portal
  sway grim kwin-wayland libkf5screen-bin dbus-bin weston xwayland
  cpp dpkg-dev file desktop-file-utils lintian appstream groff-base man-db clang libclang-rt-14-dev
  e2fsprogs "${windows_packages[@]}")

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

# The Qt for Windows of NOCTAVEL_QT_WINDOWS as a folder: given as one, or unpacked from the
# tarball into build-windows/qt unless that copy is of this tarball and newer than it.
windows_qt() {
  local given=$NOCTAVEL_QT_WINDOWS
  if [ -d "$given" ]; then
    (cd "$given" && pwd)
    return
  fi
  if [ ! -f "$given" ]; then
    echo "NOCTAVEL_QT_WINDOWS: no such folder or tarball: $given" >&2
    return 1
  fi
  given=$(cd "$(dirname "$given")" && pwd)/$(basename "$given")
  local qt="$build_windows/qt" stamp="$build_windows/qt/.unpacked-from"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$given" ] || [ "$given" -nt "$stamp" ]; then
    echo "Unpacking $given" >&2
    rm -rf "$qt" "$qt.new" && mkdir -p "$qt.new" &&
      tar -xf "$given" -C "$qt.new" --strip-components=1 &&
      mv "$qt.new" "$qt" && echo "$given" >"$stamp" || return 1
  fi
  echo "$qt"
}

# Cross-builds the Release program and the unit tests into build-windows/ and packs the ZIP and
# the setup program, whose paths it leaves in windows_zip and windows_setup. Returns non-zero at
# the first failure.
windows_zip=
windows_setup=
build_windows() {
  local qt output
  qt=$(windows_qt) || return 1
  configure "$build_windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_PREFIX_PATH="$qt" -DQt5_DIR="$qt/lib/cmake/Qt5" -DCMAKE_BUILD_TYPE=Release || return 1
  cmake --build "$build_windows" || return 1
  output=$(cd "$build_windows" && cpack -G "ZIP;NSIS") || {
    echo "$output"
    return 1
  }
  echo "$output"
  windows_zip=$(sed -n 's/^CPack: - package: \(.*\.zip\) generated\.$/\1/p' <<<"$output")
  windows_setup=$(sed -n 's/^CPack: - package: \(.*\.exe\) generated\.$/\1/p' <<<"$output")
  [ -f "$windows_zip" ] && [ -f "$windows_setup" ]
}

case "${1:-}" in
  run)
    shift
    install_missing "${build_packages[@]}"
    configure "$build"
    # With what `cmake --install build` installs beside it (the manual page, the metadata).
    cmake --build "$build" --target noctavel noctavel_linux_files
    exec "$build/noctavel" "$@"
    ;;
  windows)
    if [ -z "${NOCTAVEL_QT_WINDOWS:-}" ]; then
      echo "Set NOCTAVEL_QT_WINDOWS to a Qt 5 for MinGW-w64 (its folder or its tarball)" >&2
      exit 2
    fi
    install_missing "${build_packages[@]}" "${windows_packages[@]}"
    build_windows
    echo "$windows_setup"
    echo "$windows_zip"
    ;;
  test)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    status=0
    # The Windows build comes first: the Linux build's tst_wine_e2e runs its ZIP under Wine.
    if [ -n "${NOCTAVEL_QT_WINDOWS:-}" ]; then
      windows_leg=passed
      build_windows || {
        windows_leg="FAILED (cross build)"
        windows_zip=
        windows_setup=
        status=1
      }
    else
      windows_leg="skipped: NOCTAVEL_QT_WINDOWS is not set (a Qt 5 for MinGW-w64, folder or tarball)"
      echo "Windows leg $windows_leg"
    fi
    configure "$build" -DNOCTAVEL_REQUIRE_E2E=ON -DNOCTAVEL_WINDOWS_ZIP="$windows_zip" \
      -DNOCTAVEL_WINDOWS_SETUP="$windows_setup"
    cmake --build "$build"
    ctest --test-dir "$build" --output-on-failure --timeout 600 -LE wine || status=1
    # The Windows leg: the ZIP and the setup program under Wine on Xvfb (shown as skipped without
    # them), the unit tests cross-built and run under Wine, noctavel.exe's resources.
    ctest --test-dir "$build" --output-on-failure --timeout 900 -L wine ||
      { windows_leg="FAILED (end-to-end under Wine)"; status=1; }
    if [ -n "$windows_zip" ]; then
      ctest --test-dir "$build_windows" --output-on-failure --timeout 600 ||
        { windows_leg="FAILED (unit tests under Wine)"; status=1; }
    fi
    # The sanitizers watch the Linux programs: the Windows ZIP is not run again here, nor the
    # runs under each window manager, whose code paths the run without one takes too.
    configure "$root/build-sanitize" -DCMAKE_CXX_COMPILER=clang++ \
      -DNOCTAVEL_SANITIZE=ON -DNOCTAVEL_FUZZ=ON -DNOCTAVEL_REQUIRE_E2E=ON -DNOCTAVEL_WINDOWS_ZIP= \
      -DNOCTAVEL_WINDOWS_SETUP=
    cmake --build "$root/build-sanitize"
    ctest --test-dir "$root/build-sanitize" --output-on-failure --timeout 600 -LE 'wine|wm' ||
      status=1
    echo "Windows leg $windows_leg"
    exit $status
    ;;
  *)
    echo "usage: $0 run [target] | test | windows" >&2
    exit 2
    ;;
esac
