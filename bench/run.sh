#!/usr/bin/env bash
# Whole-process extraction speed of the stub against its peers, side by side
# in one run: a self-extracting file of each method is run in a scratch
# directory and writes its member there, and in turn with it
#  - `compress -dc` (Debian's ncompress) decodes a method-9 stream of the
#    same data into a file (methods 8, 9 and 10 are all set against it);
#  - `cp` copies the raw data (set against the stored method).
# The inputs: the bench's own text, binary and repetitive data, and two of
# the system's own files:
#  - TEXT, the first 16,000,000 bytes of the *.h files under /usr/include,
#  - BINARY, the same of the *.so* files under /usr/lib/x86_64-linux-gnu,
# each the regular files concatenated in sorted walk order (byte order of
# the paths; links are left out, they would repeat a file).
# Method 9 is timed twice: on the member sfxmake makes (compress then
# decodes that very stream), and on a member whose stream is what
# `compress -b13` wrote (compress then decodes its own file), a stream that
# no code of ours produced.
# Each pair runs ROUNDS times, the order of the two swapped every round, and
# every output file is removed before the run that writes it, so that both
# sides create a new file. A figure is peer time / stub time (above 1 the
# stub is the faster): the median over the rounds, with the lowest and the
# highest.
#
# Usage: bench/run.sh [ROUNDS]        (21 by default)
#   SFX_BENCH_STUB=PATH    time another stub than $BUILD_DIR/sfxstub
#   SFX_BENCH_SIZE=N       size of the bench's own inputs (16 MiB by default)
#   SFX_BENCH_INPUTS=LIST  the inputs timed (default: text binary repetitive TEXT BINARY)
#   SFX_BENCH_ROWS=LIST    the rows timed, of 2 8 9 9z 10 (9z: compress's stream)
#   SFX_BENCH_DIR=DIR      scratch directory parent (default $TMPDIR or /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
rounds=${1:-21}
bash scripts/build.sh >/dev/null
stub=$(realpath "${SFX_BENCH_STUB:-$build/sfxstub}")
size=${SFX_BENCH_SIZE:-16777216}
real_size=16000000
read -r -a names <<<"${SFX_BENCH_INPUTS:-text binary repetitive TEXT BINARY}"
read -r -a rows <<<"${SFX_BENCH_ROWS:-2 8 9 9z 10}"
work=$(mktemp -d "${SFX_BENCH_DIR:-${TMPDIR:-/tmp}}/sfxbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The first real_size bytes of the regular files under $1 named like $2.
real_input() {
  { find "$1" -type f -name "$2" -print0 | LC_ALL=C sort -z | xargs -0 cat 2>/dev/null || true; } \
    | head -c "$real_size"
}
"$build/bench/make_inputs" "$work" "$size"
real_input /usr/include '*.h' >"$work/TEXT"
real_input /usr/lib/x86_64-linux-gnu '*.so*' >"$work/BINARY"
for name in TEXT BINARY; do
  if [ "$(stat -c %s "$work/$name")" -ne "$real_size" ]; then
    echo "bench: the system's files give less than $real_size bytes for $name" >&2
    exit 1
  fi
done

stub_size=$(stat -c %s "$stub")
for name in "${names[@]}"; do
  tag=${name:0:1}
  for m in 2 8 9 10; do
    "$build/sfxmake" create --stub "$stub" -m "$m" "$work/$tag$m.EXE" "$work/$name" >/dev/null
  done
  # compress decodes the stub's own method-9 stream: the member's packed
  # bytes follow the stub and the 29-byte header, and the end marker's two
  # bytes follow them.
  exe9=$work/${tag}9.EXE
  zlen=$(($(stat -c %s "$exe9") - stub_size - 29 - 2))
  { printf '\037\235\215'; tail -c +$((stub_size + 29 + 1)) "$exe9" | head -c "$zlen"; } >"$work/$name.Z9"
  if [ -e "$work/$name.Z" ] && ! cmp -s "$work/$name.Z" "$work/$name.Z9"; then
    echo "bench: $name.Z is not the method-9 member's stream" >&2
    exit 1
  fi
  # And compress's own stream, behind the stub as a method-9 member.
  compress -b13 -c "$work/$name" >"$work/$name.c13"
  "$build/bench/make_inputs" --member "$work/$name" "$work/$name.c13" "$work/$name.arc"
  "$build/sfxmake" wrap --stub "$stub" "$work/$name.arc" "$work/${tag}9z.EXE" >/dev/null
done

run=$work/run
mkdir "$run"
cd "$run"
for name in "${names[@]}"; do
  for m in "${rows[@]}"; do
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

# One pair of the table: the stub's file for row m on input name, against
# the peer. Sets ratio, rmin, rmax, ts and tp: the median, lowest and
# highest ratio and the median times in microseconds.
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
  rmin=$(printf %s "$ratios" | sort -g | head -1)
  rmax=$(printf %s "$ratios" | sort -g | tail -1)
  ts=$(printf %s "$tss" | median)
  tp=$(printf %s "$tps" | median)
}
peer() {
  case $2 in
    2) cp "$work/$1" "$1.peer" ;;
    9z) compress -dc "$work/$1.c13" >"$1.peer" ;;
    *) compress -dc "$work/$1.Z9" >"$1.peer" ;;
  esac
}

echo "whole process, output file written; stub $stub ($stub_size bytes)"
echo "inputs: text, binary, repetitive $size bytes; TEXT, BINARY $real_size bytes"
echo "ratio = peer time / stub time over $rounds pairs (above 1: the stub is faster): median, min, max;"
echo "then the median times in ms, stub / peer"
for m in "${rows[@]}"; do
  case $m in
    2) label="stored vs cp" ;;
    9z) label="method 9 (compress -b13's) vs compress -dc" ;;
    *) label="method $m vs compress -dc" ;;
  esac
  echo "$label"
  for name in "${names[@]}"; do
    pair "$name" "$m"
    awk -v n="$name" -v r="$ratio" -v lo="$rmin" -v hi="$rmax" -v s="$ts" -v p="$tp" \
      'BEGIN { printf "  %-11s %5.2fx  (min %.2fx, max %.2fx)   %7.1f / %7.1f\n", n, r, lo, hi, s / 1000, p / 1000 }'
  done
done

echo
echo "packed sizes (packed / original):"
for name in "${names[@]}"; do
  tag=${name:0:1}
  n=$(stat -c %s "$work/$name")
  line="  $(printf '%-11s' "$name")"
  for m in 8 9 10; do
    p=$(($(stat -c %s "$work/$tag$m.EXE") - stub_size - 29 - 2))
    line+=$(awk -v m="$m" -v p="$p" -v r="$n" 'BEGIN { printf "  m%s %.3f", m, p / r }')
  done
  p=$(($(stat -c %s "$work/$name.c13") - 3))
  line+=$(awk -v p="$p" -v r="$n" 'BEGIN { printf "  compress -b13 %.3f", p / r }')
  echo "$line"
done
