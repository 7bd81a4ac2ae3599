#!/usr/bin/env bash
# Builds the stub of every target into build/stubs/TARGET/ (or
# $BUILD_DIR/stubs/TARGET/), installing what that needs first, and prints
# each stub's size.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" --target stubs >/dev/null
for stub in "$build"/stubs/*/*; do
  target=$(basename "$(dirname "$stub")")
  printf '%-15s %8s bytes  %s\n' "$target" "$(stat -c %s "$stub")" "$stub"
done
