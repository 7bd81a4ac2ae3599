# Shared by the shell-driven tests of sfxmake: scratch directory, failure
# reports, sample files, and the round trip through a built self-extracting
# file.
set -euo pipefail
# Messages and man's rendering in one known locale, whatever the caller has.
export LC_ALL=C.UTF-8

SKIP=77
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sfxmake-sh.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# Sample inputs in $scratch/in: a text, binary bytes and an empty file.
make_inputs() {
  mkdir -p "$scratch/in"
  for i in $(seq 1 200); do echo "line $i of a small text"; done >"$scratch/in/TEXT.TXT"
  head -c 5000 /dev/urandom >"$scratch/in/DATA.BIN"
  : >"$scratch/in/EMPTY.DAT"
  touch -d '2021-06-07 08:09:10' "$scratch/in/TEXT.TXT"
}

# round_trip SFXMAKE NAME: builds NAME from the inputs with that sfxmake,
# checks it with list and test, runs it in a fresh directory and compares.
round_trip() {
  local sfxmake=$1 name=$2 run="$scratch/run-$2" status=0
  mkdir -p "$run"
  "$sfxmake" create "$run/$name" "$scratch"/in/* || { fail "$sfxmake create $name"; return; }
  "$sfxmake" list -v "$run/$name" >"$scratch/list.out" || fail "$sfxmake list $name"
  grep -q '^3 members ' "$scratch/list.out" || fail "list of $name: no total of 3 members"
  "$sfxmake" test "$run/$name" >"$scratch/test.out" || fail "$sfxmake test $name: $(cat "$scratch/test.out")"
  (cd "$run" && "./$name" >"$scratch/stub.out" </dev/null) || status=$?
  [ "$status" -eq 1 ] || fail "$name ended with status $status, not 1"
  head -n 1 "$scratch/stub.out" | grep -qx "Extracting files from $name" || fail "$name did not announce itself"
  for f in "$scratch"/in/*; do
    cmp -s "$f" "$run/$(basename "$f")" || fail "$name: $(basename "$f") not extracted intact"
  done
  [ "$(date -r "$run/TEXT.TXT" '+%F %T')" = "2021-06-07 08:09:10" ] || fail "$name: TEXT.TXT not dated"
}

# Renders a page with man, and fails on any warning.
check_man_renders() {
  local page=$1 title=$2
  local out
  if ! out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$scratch/man.err"); then
    fail "man -l $page failed: $(cat "$scratch/man.err")"
    return
  fi
  [ -s "$scratch/man.err" ] && fail "man -l $page warns: $(cat "$scratch/man.err")"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
    grep -q "^$section\$" <<<"$out" || fail "$page: no $section section"
  done
  grep -q "^$title(1) " <<<"$out" || fail "$page: no $title(1) title"
}

# The targets whose stubs the build made (build/stubs/TARGET/).
built_targets() {
  local build=$1 d
  for d in "$build"/stubs/*/; do
    [ -d "$d" ] && basename "$d"
  done
}

# check_stubs SFXMAKE STUBDIR BUILD: every stub the build made is in
# STUBDIR/TARGET/, byte for byte, and 'sfxmake targets' lists each with that
# path and its size; a self-extracting file of every target is listed and
# tested, and one for each other Linux processor runs under its qemu when
# that is at hand (qemu_of BUILD TARGET: the emulator of the target's row,
# as the build lists them in BUILD/targets.txt).
qemu_of() {
  awk -v t="$2" '$1 == t && $2 != "-" { print $2 }' "$1/targets.txt"
}

check_stubs() {
  local sfxmake=$1 stubdir=$2 build=$3 target stub listed out
  listed=$("$sfxmake" targets) || { fail "$sfxmake targets failed"; return; }
  for target in $(built_targets "$build"); do
    stub=$(ls "$build/stubs/$target/"*)
    stub="$stubdir/$target/$(basename "$stub")"
    cmp -s "$build/stubs/$target/$(basename "$stub")" "$stub" || fail "$stub is not the built stub of $target"
    grep -qE "^$target +$(stat -c %s "$stub") bytes  $stub( |\$)" <<<"$listed" \
      || fail "sfxmake targets does not list $target as $stub: $listed"
    out="$scratch/tgt-$target"
    mkdir -p "$out"
    "$sfxmake" create --target "$target" "$out/T.EXE" "$scratch"/in/* || { fail "create --target $target"; continue; }
    "$sfxmake" list -v "$out/T.EXE" | grep -q '^3 members ' || fail "list of the $target file"
    "$sfxmake" test "$out/T.EXE" >/dev/null || fail "test of the $target file"
    "$sfxmake" extract -d "$out/x" "$out/T.EXE" >/dev/null || fail "extract of the $target file"
    local qemu
    qemu=$(qemu_of "$build" "$target")
    [ -n "$qemu" ] && command -v "$qemu" >/dev/null || qemu=""
    if [ -n "$qemu" ]; then
      local status=0
      (cd "$out" && "$qemu" ./T.EXE >/dev/null </dev/null) || status=$?
      [ "$status" -eq 1 ] || fail "the $target file ended with $status under $qemu"
    fi
    for f in "$scratch"/in/*; do
      cmp -s "$f" "$out/x/$(basename "$f")" || fail "$target: $(basename "$f") not extracted by sfxmake"
      if [ -n "$qemu" ]; then
        cmp -s "$f" "$out/$(basename "$f")" || fail "$target: $(basename "$f") not extracted by the stub"
      fi
    done
  done
}
