#!/usr/bin/env bash
# Whole-process extraction speed of the stub against its peers, side by side
# in one run: a self-extracting file of each method is run in a scratch
# directory and writes its member there, and in turn with it
#  - `compress -dc` (Debian's ncompress) decodes the very method-9 stream of
#    the same data into a file (methods 8, 9 and 10 are all set against it);
#  - `cp` copies the raw data (set against the stored method).
# Each pair runs ROUNDS times, the order of the two swapped every round, and
# every output file is removed before the run that writes it, so that both
# sides create a new file. The figure is the median over the rounds of
# peer time / stub time: above 1 the stub is the faster.
#
# Usage: bench/run.sh [ROUNDS]        (11 by default)
#   SFX_BENCH_STUB=PATH  time another stub than $BUILD_DIR/sfxstub
#   SFX_BENCH_SIZE=N     input size in bytes (16 MiB by default)
#   SFX_BENCH_DIR=DIR    scratch directory parent (default $TMPDIR or /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
rounds=${1:-11}
bash scripts/build.sh >/dev/null
stub=$(realpath "${SFX_BENCH_STUB:-$build/sfxstub}")
size=${SFX_BENCH_SIZE:-16777216}
work=$(mktemp -d "${SFX_BENCH_DIR:-${TMPDIR:-/tmp}}/sfxbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/bench/make_inputs" "$work" "$size"
names=(text binary repetitive)
methods=(2 8 9 10)
stub_size=$(stat -c %s "$stub")
for name in "${names[@]}"; do
  tag=${name:0:1}
  for m in "${methods[@]}"; do
    "$build/sfxmake" create --stub "$stub" -m "$m" "$work/$tag$m.EXE" "$work/$name" >/dev/null
  done
  # compress must decode the stub's own method-9 stream: the member's packed
  # bytes follow the stub and the 29-byte header.
  zlen=$(($(stat -c %s "$work/$name.Z") - 3))
  if ! cmp -s <(tail -c +4 "$work/$name.Z") \
      <(tail -c +$((stub_size + 29 + 1)) "$work/${tag}9.EXE" | head -c "$zlen"); then
    echo "bench: $name.Z is not the method-9 member's stream" >&2
    exit 1
  fi
done

run=$work/run
mkdir "$run"
cd "$run"
for name in "${names[@]}"; do
  for m in "${methods[@]}"; do
    ln "$work/${name:0:1}$m.EXE" .
  done
done

# Microseconds taken by one command, its output to /dev/null.
now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }
time_us() {
  local t0 t1
  t0=$(now_us)
  "$@" >/dev/null 2>&1 || true
  t1=$(now_us)
  echo $((t1 - t0))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One pair of the table: the stub's file for method m on input name, against
# the peer. Sets ratio, ts and tp: the median ratio and times in microseconds.
pair() {
  local name=$1 m=$2 exe="./${1:0:1}$2.EXE" r ratios= tss= tps=
  local peer_out=$name.peer
  for r in $(seq 0 "$rounds"); do
    rm -f "$name" "$peer_out"
    if [ $((r % 2)) -eq 0 ]; then
      ts=$(time_us "$exe"); rm -f "$peer_out"
      tp=$(time_us peer "$name" "$m")
    else
      tp=$(time_us peer "$name" "$m"); rm -f "$name"
      ts=$(time_us "$exe")
    fi
    # Round 0 warms the caches and checks the output; it is not counted.
    if [ "$r" -eq 0 ]; then
      cmp -s "$name" "$work/$name" || { echo "bench: $exe did not extract $name" >&2; exit 1; }
      cmp -s "$peer_out" "$work/$name" || { echo "bench: the peer did not give $name" >&2; exit 1; }
      continue
    fi
    ratios+="$(awk -v a="$tp" -v b="$ts" 'BEGIN { print a / b }')"$'\n'
    tss+="$ts"$'\n'
    tps+="$tp"$'\n'
  done
  rm -f "$name" "$peer_out"
  ratio=$(printf %s "$ratios" | median)
  ts=$(printf %s "$tss" | median)
  tp=$(printf %s "$tps" | median)
}
peer() {
  if [ "$2" = 2 ]; then
    cp "$work/$1" "$1.peer"
  else
    compress -dc "$work/$1.Z" >"$1.peer"
  fi
}

echo "whole process, $((size >> 20)) MiB inputs, output file written; stub $stub ($stub_size bytes)"
echo "ratio = peer time / stub time, median of $rounds pairs (above 1: the stub is faster);"
echo "in brackets the median times in ms, stub / peer"
printf '%-27s' ""
for name in "${names[@]}"; do printf '%-24s' "$name"; done
echo
for m in "${methods[@]}"; do
  if [ "$m" = 2 ]; then label="stored vs cp"; else label="method $m vs compress -dc"; fi
  printf '%-27s' "$label"
  for name in "${names[@]}"; do
    pair "$name" "$m"
    printf '%-24s' "$(awk -v r="$ratio" -v s="$ts" -v p="$tp" 'BEGIN { printf "%.2fx (%.1f / %.1f)", r, s / 1000, p / 1000 }')"
  done
  echo
done

echo
echo "packed sizes (packed / original):"
for name in "${names[@]}"; do
  line="  $(printf '%-11s' "$name")"
  for m in 8 9 10; do
    p=$(($(stat -c %s "$work/${name:0:1}$m.EXE") - stub_size - 29 - 2))
    line+=$(awk -v m="$m" -v p="$p" -v r="$size" 'BEGIN { printf "  m%s %.3f", m, p / r }')
  done
  echo "$line"
done
