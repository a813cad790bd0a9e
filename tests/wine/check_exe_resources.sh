#!/usr/bin/env bash
# Reads the built noctavel.exe itself: a 64-bit Windows GUI program (no console) that carries the
# project's icon as the group IDI_ICON1 and its manifest (asInvoker, common controls 6).
#   check_exe_resources.sh OBJDUMP EXE RESOURCES_DIR
set -euo pipefail
objdump=$1
exe=$2
resources=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
fail() {
  echo "$exe: $*"
  status=1
}

headers=$("$objdump" -p "$exe")
grep -q 'file format pei-x86-64' <<<"$headers" || fail "not a 64-bit Windows executable"
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || fail "not a GUI-subsystem program"

listing=$(wrestool -l "$exe")
echo "$listing"
if grep -q -- "--type=14 --name='IDI_ICON1'" <<<"$listing"; then
  # The group as an .ico file, image for image the one in resources/.
  mkdir "$out/built" "$out/source"
  wrestool -x --type=14 --name=IDI_ICON1 -o "$out/built/noctavel.ico" "$exe"
  icotool -x -o "$out/built" "$out/built/noctavel.ico"
  icotool -x -o "$out/source" "$resources/noctavel.ico"
  rm "$out/built/noctavel.ico"
  [ -n "$(ls "$out/source")" ] || fail "no images in $resources/noctavel.ico"
  diff -r "$out/source" "$out/built" >/dev/null || fail "IDI_ICON1 differs from noctavel.ico"
else
  fail "no icon group IDI_ICON1"
fi

# RT_MANIFEST (24), id 1: the manifest Windows reads when it starts the program.
manifest=$(wrestool -x --raw --type=24 --name=1 "$exe")
grep -q 'requestedExecutionLevel level="asInvoker" uiAccess="false"' <<<"$manifest" ||
  fail "the manifest does not ask for asInvoker"
grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifest" ||
  fail "the manifest does not ask for common controls 6"
[ $status -eq 0 ] && echo "$exe: icon IDI_ICON1 and manifest present"
exit $status
