#!/usr/bin/env bash
# cmake --install under a scratch prefix: both programs in bin, the stub of
# every target in lib/sfxstub/TARGET/, both pages, and the installed sfxmake
# building with the installed stubs.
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
check_stubs "$prefix/bin/sfxmake" "$prefix/lib/sfxstub" "$build"

# The stubs come from the installation, not from the build: without the
# host's there, building fails and names the targets that are left.
host=$(uname -m)
mv "$prefix/lib/sfxstub/linux-$host" "$prefix/lib/sfxstub.away"
# The targets left, in any order: sfxmake names them in its own.
others=$(built_targets "$build" | grep -vx "linux-$host" | sort | paste -sd, | sed 's/,/, /g')
if [ -n "$others" ]; then want="installed targets: $others"; else want="no targets are installed"; fi
if err=$("$prefix/bin/sfxmake" create "$scratch/X.EXE" "$scratch/in/TEXT.TXT" 2>&1); then
  fail "sfxmake built without the host's stub installed"
else
  named=$(sed -n 's/^sfxmake: no stub for target .linux-'"$host"'. is installed (installed targets: \(.*\))$/\1/p' <<<"$err")
  [ -n "$named" ] && named="installed targets: $(tr -d ' ' <<<"$named" | tr , '\n' | sort | paste -sd, | sed 's/,/, /g')"
  [ "$err" = "sfxmake: no stub for target 'linux-$host' is installed ($want)" ] || [ "$named" = "$want" ] \
    || fail "unexpected error: $err"
fi
[ -e "$scratch/X.EXE" ] && fail "X.EXE written without a stub"
finish
