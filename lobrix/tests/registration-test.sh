#!/usr/bin/env bash
# regsvr32 and regsvr32 /u on Lobrix.dll, every key and value of both
# registration scripts checked with reg query.
#   registration-test.sh WINE_RUN BIN_DIR WORK_DIR CLSID LIBID IID APPID DOMAIN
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

echo "== register again: one set of entries"
regsvr "$dll" || fail "second regsvr32 exit $?"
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

if [ "$failures" -ne 0 ]; then
  echo "$failures registration checks failed"
  exit 1
fi
echo "all registration checks passed"
