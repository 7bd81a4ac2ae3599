#!/usr/bin/env bash
# The main job: builds everything, packs the files in samples/ into a
# self-extracting file, runs it in a scratch directory and checks that every
# file came out byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
top=$PWD
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sfxstub-sample.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

build=${BUILD_DIR:-build}
"$build/sfxmake" "$scratch/SAMPLE.EXE" samples/*
mkdir "$scratch/run"
cp "$scratch/SAMPLE.EXE" "$scratch/run/"
echo "== $build/sfxmake $scratch/SAMPLE.EXE samples/*  ($(stat -c %s "$scratch/SAMPLE.EXE") bytes)"
echo "== running SAMPLE.EXE in $scratch/run"
status=0
(cd "$scratch/run" && ./SAMPLE.EXE) || status=$?
echo "== exit status $status (the stub always ends with 1)"

bad=0
for f in samples/*; do
  name=$(basename "$f")
  if cmp -s "$f" "$scratch/run/$name"; then
    printf '%-12s %8s bytes  identical  %s\n' "$name" "$(stat -c %s "$f")" \
      "$(date -r "$scratch/run/$name" '+%Y-%m-%d %H:%M:%S')"
  else
    printf '%-12s differs or missing\n' "$name"
    bad=1
  fi
done
[ "$status" -eq 1 ] || bad=1
[ "$bad" -eq 0 ] && echo "== sample extracted correctly" || { echo "== sample FAILED"; exit 1; }
