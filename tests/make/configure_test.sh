#!/usr/bin/env bash
# A first build, as a fresh clone gets it: configuring the tree and building
# the stubs of every target (each a sub-build configured anew) warns of
# nothing, unused variables handed to a sub-build included.
# usage: configure_test.sh SOURCE_DIR
source "$(dirname "$0")/lib.sh"
src=$1
build="$scratch/build"

if ! cmake -S "$src" -B "$build" -DBUILD_TESTING=OFF -DSFXSTUB_BENCH=OFF >"$scratch/log" 2>&1 \
   || ! cmake --build "$build" --target stubs -j"$(nproc)" >>"$scratch/log" 2>&1; then
  cat "$scratch/log"
  fail "the first build failed"
  finish
fi
if grep -q "CMake .*Warning" "$scratch/log"; then
  grep -A8 "CMake .*Warning" "$scratch/log" >&2
  fail "the first build warns"
fi
finish
