#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Registers Lobrix.dll, runs a JScript client under Windows Script Host and
# compares its output (a version, then the failure codes of bad names) and
# exit code, then unregisters.
#   script-test.sh WINE_RUN BIN_DIR SCRIPT RELEASE_VERSION
set -euo pipefail
wine_run=$1
bin_dir=$2
script=$3
release=$4

to_windows() { echo "Z:$1" | tr / '\\'; }
dll=$(to_windows "$bin_dir/Lobrix.dll")

"$wine_run" regsvr32 /s "$dll"
trap '"$wine_run" regsvr32 /u /s "$dll" || true' EXIT

status=0
# A call that hangs ends the script host after a minute.
output=$(LOBRIX_WINE_TIMEOUT=60 "$wine_run" cscript //nologo "$(to_windows "$script")" fixture_2_5_31_0.dll |
         tr -d '\r') || status=$?
expected="2.5.31.0
$release"'
[..\fixture_2_5_31_0.dll] 80070057
[C:\fixture_2_5_31_0.dll] 80070057
[fixture_2_5_31_0.dll:stream] 80070057
[COM1] 80070057
[sub\aux.txt] 80070057
[] 80070057
[no_such_file.dll] 80004005
[fixture_no_version.dll] 80004005'
if [ "$status" -ne 0 ] || [ "$output" != "$expected" ]; then
  echo "script client failed: exit $status"
  echo "--- expected"; echo "$expected"
  echo "--- got"; echo "$output"
  exit 1
fi
echo "script client printed the version and the failure codes"
