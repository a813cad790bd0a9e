#!/usr/bin/env bash
# Makes docs/screenshot.png: Noctavel in adjust mode over a busy window, on a private Xvfb with
# a compositor so the overlay's opacity is real. Needs the packages of `tools/dev.sh test`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$root/build" --target noctavel >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display_file="$work/display"
Xvfb -displayfd 3 -screen 0 1024x640x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
pids+=($!)
for _ in $(seq 200); do [ -s "$display_file" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$display_file")" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
mkdir -m 700 "$XDG_RUNTIME_DIR"

picom --config /dev/null --backend xrender &
pids+=($!)
convert logo: -resize 170% -gravity center -crop 1024x640+0+0 +repage "$work/background.png"
display -geometry +0+0 -borderwidth 0 "$work/background.png" &
pids+=($!)
sleep 1

cp "$root/build/noctavel" "$work/"
printf '[General]\nwdgtX=190\nwdgtY=110\nwdgtW=660\nwdgtH=420\nresizeImpossible=true\nopacity=0.65\n' \
  >"$work/noctavel.ini"
"$work/noctavel" &
pids+=($!)
sleep 2

mkdir -p "$root/docs"
import -window root -crop 780x500+130+70 +repage "$root/docs/screenshot.png"
echo "wrote docs/screenshot.png"
