#!/usr/bin/env bash
# The Debian package: made by cpack from the build, unpacked into a scratch
# root with dpkg -x, and used from there to build and run a self-extracting
# file.
# usage: package_test.sh BUILD_DIR VERSION SOURCE_DIR
source "$(dirname "$0")/lib.sh"
build=$1 version=$2 src=$3

for tool in dpkg-deb dpkg cpack; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing; the Debian package cannot be built or unpacked here"; exit $SKIP; }
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log"; exit 1; }
debs=("$scratch"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { fail "expected one .deb, found: ${debs[*]}"; finish; }
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = sfxstub ] || fail "package name is not sfxstub"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong architecture"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/sfxmake ./usr/bin/sfxstub ./usr/share/man/man1/sfxmake.1 ./usr/share/man/man1/sfxstub.1; do
  grep -qE " $f(\.gz)?\$" <<<"$contents" || fail "the package lacks $f"
done

# The license as Debian keeps it: the copyright file, MIT (Debian's
# "Expat") in the same words as the tree's LICENSE.
grep -qE " ./usr/share/doc/sfxstub/copyright\$" <<<"$contents" || fail "the package lacks ./usr/share/doc/sfxstub/copyright"

for target in $(built_targets "$build"); do
  grep -qE " ./usr/lib/sfxstub/$target/(sfxstub(\.exe)?|SFXSTUB\.EXE)\$" <<<"$contents" || fail "the package lacks the stub of $target"
done

# Unpacked anywhere, it works from there.
root="$scratch/root"
dpkg -x "$deb" "$root"
copyright="$root/usr/share/doc/sfxstub/copyright"
if [ -f "$copyright" ]; then
  grep -q "^License: Expat$" "$copyright" || fail "the copyright file does not give the Expat (MIT) license"
  license_text=$(sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE" | tr -s ' \n' ' ')
  copyright_text=$(sed -n '/^ Permission is hereby granted/,/^ SOFTWARE\.$/p' "$copyright" | sed 's/^ //; s/^\.$//' | tr -s ' \n' ' ')
  [ "$license_text" = "$copyright_text" ] || fail "the copyright file's license text is not LICENSE's"
fi
make_inputs
round_trip "$root/usr/bin/sfxmake" PKG.EXE
check_stubs "$root/usr/bin/sfxmake" "$root/usr/lib/sfxstub" "$build"
for page in sfxmake sfxstub; do
  check_man_renders "$(ls "$root/usr/share/man/man1/$page.1"*)" "${page^^}"
done
finish
