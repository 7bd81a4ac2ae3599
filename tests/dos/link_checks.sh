#!/usr/bin/env bash
# The DOS stub's link-time checks (platform/dos_stub.ld): a program whose
# .bss runs into the stack, whose code passes 64 KB or that has a static
# constructor is not linked, each with its reason; one with none of these is.
# usage: link_checks.sh SOURCE_DIR CXX
set -euo pipefail
src=$1
cxx=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/sfxdoslink.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat >"$work/t.cpp" <<'CPP'
asm(".pushsection .text.start,\"ax\",@progbits\n.globl _start\n_start: ret\n.popsection\n");
#ifdef CTOR
struct S { S(); } s;
S::S() {}
#endif
#ifdef BIG_BSS
char big[60000];
char *use() { return big; }
#endif
#ifdef BIG_CODE
asm(".pushsection .text.big,\"ax\",@progbits\n.fill 70000,1,0x90\n.popsection\n");
#endif
CPP
failed=0
check() {
  local define=$1 want=$2 out
  "$cxx" -m16 -march=i386 -ffreestanding -nostdinc -isystem "$("$cxx" -print-file-name=include)" -fno-pic \
    -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -D"$define" -c "$work/t.cpp" -o "$work/t.o"
  if out=$(ld -m elf_i386 -T "$src/platform/dos_stub.ld" --gc-sections -o "$work/t.exe" "$work/t.o" 2>&1); then
    if [ -n "$want" ]; then echo "FAIL: $define linked; want: $want"; failed=1; fi
  elif [ -z "$want" ]; then
    echo "FAIL: $define not linked: $out"; failed=1
  elif ! grep -qF "$want" <<<"$out"; then
    echo "FAIL: $define: $out; want: $want"; failed=1
  fi
}
check PLAIN ""
check CTOR "a static constructor, which nothing runs"
check BIG_BSS "data and .bss run into the stack"
check BIG_CODE "the code passes 64 KB"
exit $failed
