#!/usr/bin/env bash
# The Wine the Windows stub's tests run under: a throw-away prefix in the
# build tree and one persistent wineserver for the whole test run, so that
# each run of the stub costs a process start and not a Wine start-up.
#   wine_prefix.sh start PREFIX WINE64   fresh prefix, server started
#   wine_prefix.sh stop PREFIX WINE64    server shut down
set -euo pipefail
action=$1 prefix=$2 wine=$3
server=$(dirname "$wine")/wineserver
export WINEPREFIX=$prefix WINEDEBUG=-all
case $action in
start)
  if [ -d "$prefix" ]; then
    "$server" -k </dev/null >/dev/null 2>&1 || true
    rm -rf "$prefix"
  fi
  mkdir -p "$prefix"
  started=$(date +%s%N)
  # The server lives on after this script: it must not hold the test's
  # output open, or CTest would wait for it.
  "$server" -p </dev/null >/dev/null 2>&1
  "$wine" wineboot -i </dev/null >"$prefix.boot.log" 2>&1
  echo "wine prefix ready in $(( ($(date +%s%N) - started) / 1000000 )) ms: $prefix"
  ;;
stop)
  "$server" -k </dev/null >/dev/null 2>&1 || true
  ;;
esac
