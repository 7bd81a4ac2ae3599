#!/usr/bin/env bash
# cmake --install under a scratch prefix: both programs in bin, both pages,
# and the installed sfxmake building with the installed stub beside it.
# usage: install_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
build=$1
prefix="$scratch/prefix"

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; exit 1; }
for f in bin/sfxmake bin/sfxstub; do
  [ -x "$prefix/$f" ] || fail "$f not installed as a program"
done
pages=0
for page in sfxmake sfxstub; do
  for f in "$prefix/share/man/man1/$page.1" "$prefix/share/man/man1/$page.1.gz"; do
    if [ -f "$f" ]; then
      pages=$((pages + 1))
      check_man_renders "$f" "${page^^}"
    fi
  done
done
[ "$pages" -eq 2 ] || fail "expected 2 man pages under share/man/man1, found $pages"

make_inputs
round_trip "$prefix/bin/sfxmake" INST.EXE

# The stub comes from beside the installed sfxmake, not from the build.
mv "$prefix/bin/sfxstub" "$prefix/bin/sfxstub.away"
if err=$("$prefix/bin/sfxmake" create "$scratch/X.EXE" "$scratch/in/TEXT.TXT" 2>&1); then
  fail "sfxmake built without a stub beside it"
else
  grep -qF "sfxmake: $prefix/bin/sfxstub: stub not found" <<<"$err" || fail "unexpected error: $err"
fi
[ -e "$scratch/X.EXE" ] && fail "X.EXE written without a stub"
finish
