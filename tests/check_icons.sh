#!/usr/bin/env bash
# The icons under resources/ are what tools/icongen draws: nobody edited one by hand and forgot
# the generator, or the other way round. Qt's raster engine picks its blending code by the CPU's
# instruction set, so an antialiased edge may differ by a shade from one machine to another: a
# PNG that is not byte for byte the same must still match every pixel within 1 %.
set -euo pipefail
icongen=$1
resources=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
QT_QPA_PLATFORM=offscreen "$icongen" "$out"
status=0
for drawn in "$out"/icons/*.png "$out"/hicolor/*.png "$out"/noctavel.ico; do
  committed="$resources/${drawn#"$out"/}"
  if ! cmp -s "$drawn" "$committed" &&
    ! { [[ $drawn == *.png ]] &&
      [ "$(compare -metric AE -fuzz 1% "$drawn" "$committed" null: 2>&1)" = 0 ]; }; then
    echo "differs from the generator: $committed"
    status=1
  fi
done
[ "$(ls "$out"/icons | wc -l)" -eq 5 ] || { echo "expected five icons"; status=1; }
exit $status
