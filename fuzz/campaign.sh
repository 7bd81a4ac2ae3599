#!/usr/bin/env bash
# A long run of one fuzz target from its seed corpus:
#   fuzz/campaign.sh BUILD TARGET RUNS [JOBS]
# JOBS processes (default 1) share one working corpus in BUILD/fuzz-work/
# TARGET/corpus, each running RUNS/JOBS inputs; findings land in
# BUILD/fuzz-work/TARGET/artifacts/ and each job's log in
# BUILD/fuzz-work/TARGET/logs/. The last line of each job's log holds
# the executions (#N), the coverage (cov) and the features (ft).
set -euo pipefail
build=$1 target=$2 runs=$3 jobs=${4:-1}
top=$(cd "$(dirname "$0")/.." && pwd)
work="$build/fuzz-work/$target"
mkdir -p "$work/corpus" "$work/artifacts" "$work/logs"
per_job=$(( (runs + jobs - 1) / jobs ))
for j in $(seq 1 "$jobs"); do
  "$build/fuzz/$target" -runs="$per_job" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$top/fuzz/corpus/$target" \
    >"$work/logs/job$j.log" 2>&1 &
done
wait
