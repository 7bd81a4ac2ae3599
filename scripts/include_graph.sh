#!/usr/bin/env bash
# Prints which folders each folder's code includes, with counts: the layers
# must include only those below them (cmake/layers.cmake).
cd "$(dirname "$0")/.."
for d in common platform stream decode driver maker; do
  printf '%-9s -> %s\n' "$d" "$(grep -rhoE '#include "[a-z_]+/' "$d" | sed 's/#include "//;s/\///' |
    grep -vx "$d" | sort | uniq -c | awk '{printf "%s(%s) ", $2, $1}')"
done
