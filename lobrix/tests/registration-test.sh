#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# regsvr32 and regsvr32 /u on Lobrix.dll, every key and value of both
# registration scripts checked with reg query; stale entries under the keys
# removed first; module paths at the length limit through CALL_EXE.
#   registration-test.sh WINE_RUN BIN_DIR WORK_DIR CLSID LIBID IID APPID DOMAIN CALL_EXE
# The identities come without braces, in upper case.
set -euo pipefail
wine_run=$1
bin_dir=$2
work_dir=$3
clsid="{$4}"
libid="{$5}"
iid="{$6}"
appid="{$7}"
domain=$8
call_exe=$9

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
to_windows() { echo "Z:$1" | tr / '\\'; }

# The per-user key name has the third group of the class identifier in
# lower case.
IFS=- read -r g1 g2 g3 g4 g5 <<<"${4}"
browser_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\{$g1-$g2-${g3,,}-$g4-$g5}\\iexplore"

query() { "$wine_run" reg query "$@" 2>/dev/null | tr -d '\r' | sed '/^$/d'; }
exists() { "$wine_run" reg query "$1" >/dev/null 2>&1; }

# Compares the whole tree below a key with the expected text (blank lines
# dropped).
expect_tree() {
  local key=$1 expected actual
  expected=$(sed '/^$/d')
  actual=$(query "$key" /s) || true
  if [ "$actual" != "$expected" ]; then
    fail "tree of $key"
    diff <(echo "$expected") <(echo "$actual") || true
  fi
}
expect_missing() { if exists "$1"; then fail "$1 still exists"; fi; }
expect_present() { if ! exists "$1"; then fail "$1 is missing"; fi; }

regsvr() { "$wine_run" regsvr32 /s "$@"; }
# Calls a registration export of the library at a Windows path and prints
# its HRESULT.
call_export() { "$wine_run" "$call_exe" "$1" "$2" | tr -d '\r' || true; }
add_entry() { "$wine_run" reg add "$@" /f >/dev/null; }
value_exists() { "$wine_run" reg query "$1" /v "$2" >/dev/null 2>&1; }

# Every key and value both scripts write, for a library at `module`.
check_registered() {
  local module=$1
  expect_tree "HKCR\\Lobrix.StrovaFile.1" <<END
HKEY_CLASSES_ROOT\\Lobrix.StrovaFile.1
    (Default)    REG_SZ    StrovaFile Class
HKEY_CLASSES_ROOT\\Lobrix.StrovaFile.1\\CLSID
    (Default)    REG_SZ    $clsid
END
  expect_tree "HKCR\\Lobrix.StrovaFile" <<END
HKEY_CLASSES_ROOT\\Lobrix.StrovaFile
    (Default)    REG_SZ    StrovaFile Class
HKEY_CLASSES_ROOT\\Lobrix.StrovaFile\\CLSID
    (Default)    REG_SZ    $clsid
HKEY_CLASSES_ROOT\\Lobrix.StrovaFile\\CurVer
    (Default)    REG_SZ    Lobrix.StrovaFile.1
END
  expect_tree "HKCR\\CLSID\\$clsid" <<END
HKEY_CLASSES_ROOT\\CLSID\\$clsid
    (Default)    REG_SZ    StrovaFile Class
    AppID    REG_SZ    $appid
HKEY_CLASSES_ROOT\\CLSID\\$clsid\\Control
HKEY_CLASSES_ROOT\\CLSID\\$clsid\\InprocServer32
    (Default)    REG_SZ    $module
    ThreadingModel    REG_SZ    Apartment
HKEY_CLASSES_ROOT\\CLSID\\$clsid\\MiscStatus
    (Default)    REG_SZ    0
HKEY_CLASSES_ROOT\\CLSID\\$clsid\\MiscStatus\\1
    (Default)    REG_SZ    131473
HKEY_CLASSES_ROOT\\CLSID\\$clsid\\ProgID
    (Default)    REG_SZ    Lobrix.StrovaFile.1
HKEY_CLASSES_ROOT\\CLSID\\$clsid\\Programmable
HKEY_CLASSES_ROOT\\CLSID\\$clsid\\ToolboxBitmap32
    (Default)    REG_SZ    $module, 102
HKEY_CLASSES_ROOT\\CLSID\\$clsid\\TypeLib
    (Default)    REG_SZ    $libid
HKEY_CLASSES_ROOT\\CLSID\\$clsid\\Version
    (Default)    REG_SZ    1.0
HKEY_CLASSES_ROOT\\CLSID\\$clsid\\VersionIndependentProgID
    (Default)    REG_SZ    Lobrix.StrovaFile
END
  expect_tree "HKCR\\AppID\\$appid" <<END
HKEY_CLASSES_ROOT\\AppID\\$appid
    (Default)    REG_SZ    Lobrix
END
  expect_tree "HKCR\\AppID\\Lobrix.DLL" <<END
HKEY_CLASSES_ROOT\\AppID\\Lobrix.DLL
    AppID    REG_SZ    $appid
END
  # The type library, registered for the 64-bit system, and the interface
  # it registers for the automation marshaller.
  expect_tree "HKCR\\TypeLib\\$libid\\1.0\\0\\win64" <<END
HKEY_CLASSES_ROOT\\TypeLib\\$libid\\1.0\\0\\win64
    (Default)    REG_SZ    $module
END
  expect_tree "HKCR\\Interface\\$iid\\TypeLib" <<END
HKEY_CLASSES_ROOT\\Interface\\$iid\\TypeLib
    (Default)    REG_SZ    $libid
    Version    REG_SZ    1.0
END
  check_browser_keys
}

check_browser_keys() {
  expect_tree "$browser_key" <<END
HKEY_CURRENT_USER${browser_key#HKCU}
    Flags    REG_DWORD    0x4
HKEY_CURRENT_USER${browser_key#HKCU}\\AllowedDomains
HKEY_CURRENT_USER${browser_key#HKCU}\\AllowedDomains\\$domain
END
}

check_unregistered() {
  for key in "HKCR\\Lobrix.StrovaFile.1" "HKCR\\Lobrix.StrovaFile" "HKCR\\CLSID\\$clsid" \
             "HKCR\\AppID\\$appid" "HKCR\\AppID\\Lobrix.DLL" "HKCR\\TypeLib\\$libid" "HKCR\\Interface\\$iid"; do
    expect_missing "$key"
  done
  expect_present "HKCR\\AppID"
  expect_present "HKCR\\CLSID"
  check_browser_keys
}

dll=$(to_windows "$bin_dir/Lobrix.dll")

# Start from a clean registry.
regsvr /u "$dll" || true
"$wine_run" reg delete "${browser_key%\\iexplore}" /f >/dev/null 2>&1 || true

echo "== register"
regsvr "$dll" || fail "regsvr32 exit $?"
check_registered "$dll"

echo "== register again over stale entries: removed-first keys are rebuilt"
class_key="HKCR\\CLSID\\$clsid"
add_entry "$class_key\\Stale"
add_entry "$class_key" /v Stale /d stale
add_entry "$class_key\\Control\\Stale"
add_entry "$class_key\\ToolboxBitmap32" /v Stale /d stale
add_entry "$class_key\\MiscStatus\\Stale"
add_entry "$class_key\\InprocServer32" /v Stale /d stale
# Unmarked keys are only opened again: what others put there stays.
add_entry "HKCR\\Lobrix.StrovaFile\\Foreign"
add_entry "HKCR\\AppID\\Lobrix.DLL" /v Foreign /d foreign
regsvr "$dll" || fail "second regsvr32 exit $?"
expect_present "HKCR\\Lobrix.StrovaFile\\Foreign"
value_exists "HKCR\\AppID\\Lobrix.DLL" Foreign || fail "the foreign value under Lobrix.DLL is gone"
"$wine_run" reg delete "HKCR\\Lobrix.StrovaFile\\Foreign" /f >/dev/null 2>&1 || true
"$wine_run" reg delete "HKCR\\AppID\\Lobrix.DLL" /v Foreign /f >/dev/null 2>&1 || true
# Exactly one set of entries, no stale one among them.
check_registered "$dll"

echo "== unregister: roots and per-user keys stay"
regsvr /u "$dll" || fail "regsvr32 /u exit $?"
check_unregistered

echo "== a library path with a single quote"
quoted_dir="$work_dir/O'Neil folder"
rm -rf "$quoted_dir"
mkdir -p "$quoted_dir"
cp "$bin_dir/Lobrix.dll" "$quoted_dir/"
quoted_dll=$(to_windows "$quoted_dir/Lobrix.dll")
regsvr "$quoted_dll" || fail "regsvr32 of the quoted path exit $?"
check_registered "$quoted_dll"
regsvr /u "$quoted_dll" || fail "regsvr32 /u of the quoted path exit $?"
check_unregistered
rm -rf "$quoted_dir"

# Copies Lobrix.dll below WORK_DIR so that its full Windows path ("Z:" and
# the Unix path) has exactly $1 characters, and prints that Windows path.
copy_with_path_length() {
  local length=$1 dir="$work_dir/long-path-$1" file=/Lobrix.dll rest piece
  rm -rf "$dir"
  rest=$((length - 2 - ${#dir} - ${#file}))
  while [ "$rest" -gt 0 ]; do
    piece=$((rest > 120 ? 120 : rest))
    # Every folder needs a slash and at least one character.
    [ $((rest - piece)) -eq 1 ] && piece=$((piece - 1))
    dir="$dir/$(printf "%$((piece - 1))s" '' | tr ' ' d)"
    rest=$((rest - piece))
  done
  mkdir -p "$dir"
  cp "$bin_dir/Lobrix.dll" "$dir/"
  to_windows "$dir/Lobrix.dll"
}

echo "== a library path of 259 characters registers"
long_dll=$(copy_with_path_length 259)
[ ${#long_dll} -eq 259 ] || fail "the path has ${#long_dll} characters"
hr=$(call_export "$long_dll" register)
[ "$hr" = 0x00000000 ] || fail "registration from a 259-character path returned $hr"
check_registered "$long_dll"
hr=$(call_export "$long_dll" unregister)
[ "$hr" = 0x00000000 ] || fail "unregistration from a 259-character path returned $hr"
check_unregistered

echo "== a library path of 260 characters fails, the per-user keys are still written"
long_dll=$(copy_with_path_length 260)
[ ${#long_dll} -eq 260 ] || fail "the path has ${#long_dll} characters"
"$wine_run" reg delete "${browser_key%\\iexplore}" /f >/dev/null 2>&1 || true
hr=$(call_export "$long_dll" register)
[ "$hr" = 0x8007007A ] || fail "registration from a 260-character path returned $hr, not 0x8007007A"
expect_missing "HKCR\\CLSID\\$clsid"
check_browser_keys
rm -rf "$work_dir/long-path-259" "$work_dir/long-path-260"

if [ "$failures" -ne 0 ]; then
  echo "$failures registration checks failed"
  exit 1
fi
echo "all registration checks passed"
