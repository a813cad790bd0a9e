#!/usr/bin/env bash
# Redraws every icon under resources/ from tools/icongen. Run after changing the drawings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target icongen
QT_QPA_PLATFORM=offscreen "$root/build/tools/icongen" "$root/resources"
