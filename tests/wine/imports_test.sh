#!/usr/bin/env bash
# The Windows stub is a 64-bit console program that needs nothing but the
# system's own DLLs: no C runtime, no libstdc++ or libgcc DLL, which the
# machine a self-extracting file lands on would not have.
#   imports_test.sh STUB.EXE OBJDUMP
set -euo pipefail
exe=$1 objdump=$2
fail() { echo "FAIL: $*"; exit 1; }

"$objdump" -f "$exe" | grep -q 'file format pei-x86-64' || fail "not a PE32+ x86-64 image"
header=$("$objdump" -p "$exe")
grep -Eq '^Magic[[:space:]]+020b' <<<"$header" || fail "not PE32+ (optional header magic)"
grep -Eq '^Subsystem[[:space:]]+00000003' <<<"$header" || fail "not a console program"
grep -Eq '^DllCharacteristics[[:space:]]' <<<"$header" || fail "no DLL characteristics"

dlls=$(grep -E '^[[:space:]]*DLL Name:' <<<"$header" | sed 's/.*DLL Name:[[:space:]]*//' | tr 'a-z' 'A-Z' | sort -u)
echo "imports: $(echo $dlls)"
grep -qx 'KERNEL32.DLL' <<<"$dlls" || fail "KERNEL32.DLL is not imported"
# The system's own DLLs only; a mingw runtime would show as msvcrt,
# ucrtbase / api-ms-win-crt-*, libstdc++-6, libgcc_s_seh-1 or libwinpthread-1.
while read -r dll; do
  case $dll in
    KERNEL32.DLL|NTDLL.DLL|USER32.DLL|ADVAPI32.DLL) ;;
    *) fail "imports $dll, which is not one of the system's own DLLs" ;;
  esac
done <<<"$dlls"
# Nothing both writable and executable.
sections=$("$objdump" -h "$exe")
wx=$(awk '/^ *[0-9]+ /{name=$2; next} /CODE/ && !/READONLY/{print name}' <<<"$sections")
[ -z "$wx" ] || fail "section $wx is writable and executable"
# ASLR as the header claims it: an image marked DYNAMIC_BASE carries a base
# relocation directory (without one the loader keeps it at its preferred
# base) and is not marked as having its relocations stripped.
if grep -Eq '^[[:space:]]+DYNAMIC_BASE' <<<"$header"; then
  grep -Eq '^Entry 5 [0-9a-f]+ 0*[1-9a-f][0-9a-f]* Base Relocation Directory' <<<"$header" \
    || fail "DYNAMIC_BASE without a base relocation directory"
  ! grep -Eq '^[[:space:]]+relocations stripped' <<<"$header" || fail "DYNAMIC_BASE with relocations stripped"
fi
echo "size: $(stat -c %s "$exe") bytes (goal 16252)"
