#!/usr/bin/env bash
# The icons under resources/ are exactly what tools/icongen draws: nobody edited one by hand
# and forgot the generator, or the other way round.
set -euo pipefail
icongen=$1
resources=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
QT_QPA_PLATFORM=offscreen "$icongen" "$out"
status=0
for drawn in "$out"/icons/*.png "$out"/hicolor/*.png "$out"/noctavel.ico; do
  committed="$resources/${drawn#"$out"/}"
  if ! cmp -s "$drawn" "$committed"; then
    echo "differs from the generator: $committed"
    status=1
  fi
done
[ "$(ls "$out"/icons | wc -l)" -eq 5 ] || { echo "expected five icons"; status=1; }
exit $status
