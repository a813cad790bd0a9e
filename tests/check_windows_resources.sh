#!/usr/bin/env bash
# Compiles the Windows resource script as the Windows build does and checks what it holds:
# the icon group IDI_ICON1 and the manifest (type 24, id 1) asking for asInvoker and
# common controls 6.
set -euo pipefail
windres=$1
resources=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$resources"
"$windres" --preprocessor=cpp noctavel.rc -O coff -o "$out/noctavel_res.o"
"$windres" --preprocessor=cpp noctavel.rc -O rc -o "$out/decompiled.rc"
grep -q 'Name: "IDI_ICON1"' "$out/decompiled.rc"
grep -q '^1 24 /\* RT_MANIFEST \*/' "$out/decompiled.rc"
grep -q 'LANGUAGE 9, 1' "$out/decompiled.rc"
grep -q 'level="asInvoker" uiAccess="false"' noctavel.manifest
grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' noctavel.manifest
echo "windows resources compile: $(stat -c %s "$out/noctavel_res.o") bytes"
