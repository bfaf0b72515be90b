#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Checks the shape of Lobrix.dll: it imports system DLLs only (the runtime
# is linked statically) and exports its four functions at ordinals 1 to 4.
#   check-binary.sh OBJDUMP DLL
set -euo pipefail
dump=$("$1" -p "$2")
status=0

allowed='^(ADVAPI32|GDI32|KERNEL32|msvcrt|ole32|OLEAUT32|USER32|VERSION)\.dll$'
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
bad=$(grep -viE "$allowed" <<<"$imports" || true)
if [ -n "$bad" ]; then
  echo "unexpected imports: $(echo $bad)"
  status=1
fi

# Lines such as "[   0] +base[   1] 1e80 Export RVA" come in name order
# followed by "[   0] DllCanUnloadNow"; pair ordinals with names.
ordinals=$(sed -n 's/^\s*\[\s*\([0-9]*\)\] +base\[\s*\([0-9]*\)\].*/\1 \2/p' <<<"$dump")
names=$(sed -n 's/^\s*\[\s*\([0-9]*\)\] \([A-Za-z]\w*\)$/\1 \2/p' <<<"$dump")
exports=$(join <(sort <<<"$ordinals") <(sort <<<"$names") | awk '{print $2, $3}' | sort -n)
expected=$'1 DllCanUnloadNow\n2 DllGetClassObject\n3 DllRegisterServer\n4 DllUnregisterServer'
if [ "$exports" != "$expected" ]; then
  echo "unexpected exports:"; echo "$exports"
  status=1
fi

[ "$status" -eq 0 ] && echo "imports: $(echo $imports); exports by ordinal as expected"
exit $status
