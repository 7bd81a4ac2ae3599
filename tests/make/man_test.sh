#!/usr/bin/env bash
# The man pages: roff without warnings, rendered by man, parseable for the
# whatis database, of the project's version, and telling the stub's messages
# exactly as the stub holds them.
# usage: man_test.sh SOURCE_DIR BUILD_DIR VERSION
source "$(dirname "$0")/lib.sh"
src=$1 build=$2 version=$3

for tool in groff man lexgrog; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (install groff-base and man-db)"; exit $SKIP; }
done

for page in sfxstub sfxmake; do
  file="$src/man/$page.1"
  warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$file" 2>&1) || fail "groff failed on $page.1"
  [ -z "$warnings" ] || fail "groff warns on $page.1: $warnings"
  check_man_renders "$file" "${page^^}"
  lexgrog "$file" >/dev/null || fail "$page.1: NAME section not parseable by lexgrog"
  grep -q "^\.TH ${page^^} 1 [0-9-]* \"sfxstub $version\"" "$file" || fail "$page.1: not of version $version"
done

# Every message the page lists is one the stub prints.
stub_page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$src/man/sfxstub.1" 2>/dev/null)
for msg in "Extracting files from " " exists.  Overwrite it? " "finished." \
           "CRC mismatch, file damaged." "Illegal packtype in " " for self-extract." \
           "Unable to extract " "unfamiliar packing type." "Unable to open " \
           "unable to allocate buffers" "Could not open " "ARCfile corrupt!" \
           "ARCfile corrupt." "Disk full or disk error" "packed with too many bits (" \
           "This file runs only under the name " ", from the directory that holds it." \
           "This is the extractor stub of self-extracting files; sfxmake builds them."; do
  grep -qaF -- "$msg" "$build/sfxstub" || fail "the stub does not hold \"$msg\""
  trimmed=$(sed 's/^ *//; s/ *$//' <<<"$msg")
  grep -qF -- "$trimmed" <<<"$stub_page" || fail "sfxstub.1 does not show \"$trimmed\""
done
finish
