#!/usr/bin/env bash
# Runs the extraction benchmark and, in the same run, times gzip -dc on the
# very same method-9 streams (wrapped as .Z files), and prints the sizes that
# every method and gzip -9 reach on the bench inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
bash scripts/build.sh >/dev/null
out=$(mktemp -d "${TMPDIR:-/tmp}/sfxbench.XXXXXX")
trap 'rm -rf "$out"' EXIT

SFX_BENCH_OUT=$out "$build/bench/decode_bench" --benchmark_min_time=0.5 "$@"

echo
echo "gzip -dc on the same method-9 streams (.Z):"
reps=5
for z in "$out"/*.Z; do
  name=$(basename "$z" .Z)
  raw=$(stat -c %s "$out/$name.raw")
  gzip -dc "$z" | cmp -s - "$out/$name.raw" || { echo "$name: gzip -dc output differs"; continue; }
  best=
  for _ in $(seq $reps); do
    t0=$(date +%s%N); gzip -dc "$z" >/dev/null; t1=$(date +%s%N)
    t=$((t1 - t0)); { [ -z "$best" ] || [ "$t" -lt "$best" ]; } && best=$t
  done
  awk -v n="$name" -v b="$raw" -v t="$best" 'BEGIN { printf "  %-11s %8.1f MB/s (best of 5)\n", n, b / (t / 1e9) / 1048576 }'
done

echo
echo "packed sizes (ratio = packed / original):"
while read -r name fields; do
  raw=${fields#raw=}; raw=${raw%% *}
  g=$(gzip -9 -c "$out/$name.raw" | wc -c)
  line="  $(printf '%-11s' "$name")"
  for f in $fields; do
    k=${f%%=*}; v=${f#*=}
    [ "$k" = raw ] && continue
    line+=$(awk -v k="$k" -v v="$v" -v r="$raw" 'BEGIN { printf " %s %.3f", k, v / r }')
  done
  line+=$(awk -v v="$g" -v r="$raw" 'BEGIN { printf " gzip-9 %.3f", v / r }')
  echo "$line"
done <"$out/sizes.txt"
