#!/usr/bin/env bash
# Peak memory (resident set, from /usr/bin/time -v) and time of sfxmake
# create and wrap on large inputs: every method and best, on sparse inputs
# of 1 GiB and of 4 GiB - 1 bytes (the largest a member holds), and, against
# another sfxmake when one is given, on real data of a smaller size, so that
# time can be compared before and after a change (the outputs must then be
# byte-identical).
#
# Usage: bench/memory.sh
#   SFX_BENCH_SIZES="N..."     sparse input sizes in bytes (1 GiB and 4 GiB - 1)
#   SFX_BENCH_METHODS="M..."   methods (1 2 8 9 10 best)
#   SFX_BENCH_BASELINE=PATH    another sfxmake to set against this one on real data
#   SFX_BENCH_REAL_SIZE=N      size of the real inputs (200 MiB by default)
#   SFX_BENCH_DIR=DIR          scratch directory parent (default $TMPDIR or /tmp);
#                              the stored methods write files of the inputs' size there
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
bash scripts/build.sh >/dev/null
sfxmake=$(realpath "$build/sfxmake")
stub=$(realpath "$build/sfxstub")
sizes=${SFX_BENCH_SIZES:-"1073741824 4294967295"}
methods=${SFX_BENCH_METHODS:-"1 2 8 9 10 best"}
work=$(mktemp -d "${SFX_BENCH_DIR:-${TMPDIR:-/tmp}}/sfxmem.XXXXXX")
trap 'rm -rf "$work"' EXIT
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time (Debian package time) is needed" >&2; exit 1; }

# Runs a command under /usr/bin/time -v; prints "seconds peak-MiB".
measure() {
  local log=$work/time.log
  /usr/bin/time -v "$@" >/dev/null 2>"$log" || { cat "$log" >&2; exit 1; }
  awk -F': ' '/Maximum resident set size/ { kb = $2 }
              /Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0
                                         for (i = 1; i <= n; i++) s = s * 60 + p[i] }
              END { printf "%8.2f s %8.1f MiB", s, kb / 1024 }' "$log"
}

echo "sfxmake $sfxmake; peak resident memory and wall time"
printf '%-10s %-6s %-26s %-26s\n' "input" "method" "create" "wrap (of create's output)"
for size in $sizes; do
  in=$work/sparse.bin
  rm -f "$in"
  truncate -s "$size" "$in"
  for m in $methods; do
    c=$(measure "$sfxmake" create -f --stub "$stub" -m "$m" "$work/C.EXE" "$in")
    w=$(measure "$sfxmake" wrap -f --stub "$stub" "$work/C.EXE" "$work/W.EXE")
    printf '%-10s %-6s %-26s %-26s\n' "$((size >> 20)) MiB" "$m" "$c" "$w"
    rm -f "$work/C.EXE" "$work/W.EXE"
  done
  rm -f "$in"
done

[ -n "${SFX_BENCH_BASELINE:-}" ] || exit 0
baseline=$(realpath "$SFX_BENCH_BASELINE")
real_size=${SFX_BENCH_REAL_SIZE:-209715200}
"$build/bench/make_inputs" "$work" "$real_size"
mkdir "$work/a" "$work/b"
echo
echo "real data, $((real_size >> 20)) MiB: this sfxmake against $baseline (create; outputs compared)"
printf '%-11s %-6s %-26s %-26s\n' "input" "method" "this" "baseline"
for name in text binary repetitive; do
  for m in $methods; do
    t=$(measure "$sfxmake" create -f --stub "$stub" -m "$m" "$work/a/C.EXE" "$work/$name")
    b=$(measure "$baseline" create -f --stub "$stub" -m "$m" "$work/b/C.EXE" "$work/$name")
    cmp -s "$work/a/C.EXE" "$work/b/C.EXE" || { echo "bench: $name, method $m: the outputs differ" >&2; exit 1; }
    printf '%-11s %-6s %-26s %-26s\n' "$name" "$m" "$t" "$b"
  done
done
