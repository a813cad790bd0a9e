#!/usr/bin/env bash
# Builds what the benchmarks need and prints their table: Noctavel against a bare Qt dialog on
# a private Xvfb (start-up, memory, idle cost, drag, mode switches, saves). Needs the packages
# of `tools/dev.sh test`. An argument sets the idle period in seconds (default 10); --compositor
# runs everything under picom, as on a desktop that composites.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target bench_noctavel
"$root/build/bench/bench_noctavel" "$@"
