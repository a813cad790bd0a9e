#!/usr/bin/env bash
# Runs one fuzzer for a bounded time from the committed seeds. New inputs and any crash go to
# the build folder, never into the seed corpus.
set -uo pipefail
fuzzer=$1
seeds=$2
work=$3
seconds=$4
mkdir -p "$work/corpus" "$work/artifacts"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" >"$work/log" 2>&1
status=$?
grep -E '^#[0-9]+ +(INITED|DONE)|^stat::' "$work/log"
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/log"
  echo "the fuzzer failed ($status); its input is in $work/artifacts"
fi
exit "$status"
