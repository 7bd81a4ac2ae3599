#!/usr/bin/env bash
# CI's short fuzz run: builds the fuzz targets with clang into
# build-fuzz-smoke and runs each for about 30 seconds from its seed corpus,
# a few at a time. Any finding fails the run; its input is kept in
# build-fuzz-smoke/fuzz-smoke/<target>/. FUZZ_SMOKE_CMAKE_ARGS are further
# options of the build (-DSFXSTUB_COMPACT_TABLES=ON: the decoders in the
# compact table layout).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${FUZZ_BUILD_DIR:-build-fuzz-smoke}
seconds=${FUZZ_SMOKE_SECONDS:-30}
parallel=${FUZZ_SMOKE_PARALLEL:-4}
build_jobs=${FUZZ_BUILD_JOBS:-$(nproc)}

# shellcheck disable=SC2086
CC=clang CXX=clang++ cmake -S . -B "$build" -DSFXSTUB_FUZZ=ON -DBUILD_TESTING=OFF \
  -DSFXSTUB_BENCH=OFF ${FUZZ_SMOKE_CMAKE_ARGS:-} >/dev/null
# Every target, as fuzz/CMakeLists.txt lists them.
mapfile -t targets <"$build/fuzz/targets.txt"
make -C "$build" -j"$build_jobs" "${targets[@]}" >/dev/null

run_one() {
  local t=$1 work="$top/$build/fuzz-smoke/$1"
  rm -rf "$work" && mkdir -p "$work/corpus"
  if "$top/$build/fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
       -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$top/fuzz/corpus/$t" \
       >"$work/log" 2>&1; then
    echo "$t: $(grep -E '^#[0-9]+.*DONE' "$work/log" | tail -1)"
  else
    echo "$t: FINDING (log and input in $work)"
    grep -E 'ERROR|invariant|SUMMARY' "$work/log" | head -5
    return 1
  fi
}

failed=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do
  wait "$p" || failed=1
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz smoke: findings"
  exit 1
fi
echo "fuzz smoke: ${#targets[@]} targets, no finding"
