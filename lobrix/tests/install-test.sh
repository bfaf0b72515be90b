#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Installs the build into a folder of its own and checks the shipped DLL:
# stripped of debug information, linked by name and checksum to
# Lobrix.dll.debug beside the built DLL, still in shape, and still working.
#   install-test.sh CMAKE BUILD_DIR OBJDUMP WINE_RUN CALL_EXE CHECK_BINARY
set -euo pipefail
cmake=$1
build_dir=$2
objdump=$3
wine_run=$4
call_exe=$5
check_binary=$6

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
to_windows() { echo "Z:$1" | tr / '\\'; }
sections() { "$objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $2 }'; }

prefix="$build_dir/install-check"
rm -rf "$prefix"
"$cmake" --install "$build_dir" --prefix "$prefix" >/dev/null
installed="$prefix/bin/Lobrix.dll"
built="$build_dir/bin/Lobrix.dll"
debug="$built.debug"

if sections "$installed" | grep -q '^\.debug_'; then fail "the installed DLL has debug sections"; fi
for section in .reloc .rsrc .edata .gnu_debuglink; do
  sections "$installed" | grep -qx -- "$section" || fail "the installed DLL lacks $section"
done
sections "$debug" | grep -qx '.debug_info' || fail "Lobrix.dll.debug holds no debug information"

# The link names the debug file and carries its CRC-32, the checksum gzip
# writes at the end of its output.
link=$("$objdump" -Wk "$installed" 2>/dev/null)
grep -q 'Separate debug info file: Lobrix.dll.debug$' <<<"$link" || fail "the debug link does not name Lobrix.dll.debug"
link_crc=$(sed -n 's/.*CRC value: 0x\([0-9a-f]*\).*/\1/p' <<<"$link")
file_crc=$(gzip -c "$debug" | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' ')
[ -n "$link_crc" ] && [ $((16#$link_crc)) -eq $((16#$file_crc)) ] ||
  fail "the debug link checksum $link_crc is not that of Lobrix.dll.debug ($file_crc)"

"$check_binary" "$objdump" "$installed" >/dev/null || fail "the installed DLL's imports or exports changed"

# The stripped DLL still reads a version beside it.
cp "$build_dir/bin/fixture_2_5_31_0.dll" "$prefix/bin/"
version=$("$wine_run" "$call_exe" "$(to_windows "$installed")" version fixture_2_5_31_0.dll | tr -d '\r')
[ "$version" = "2.5.31.0" ] || fail "the installed DLL reported '$version'"

echo "built $(stat -c %s "$built") bytes, installed $(stat -c %s "$installed") bytes," \
     "debug information $(stat -c %s "$debug") bytes"
if [ "$failures" -ne 0 ]; then
  echo "$failures install checks failed"
  exit 1
fi
echo "the installed DLL is stripped, linked to its debug information, and works"
