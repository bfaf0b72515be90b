#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Runs a Windows program under Wine in the build's own prefix, headless.
#   wine-run.sh [--setup] [--display] PROGRAM [ARGS...]
# --setup creates the prefix when it is missing (run once, as a test fixture).
# --display keeps DISPLAY (the caller runs under xvfb-run) and uses a second
# prefix, so that no Wine process of the headless prefix ever sees a display.
set -euo pipefail

build_dir="${LOBRIX_BUILD_DIR:?LOBRIX_BUILD_DIR must name the build folder}"
prefix="$build_dir/wineprefix"
setup=0
display=0
while [ $# -gt 0 ]; do
  case "$1" in
    --setup) setup=1; shift ;;
    --display) display=1; shift ;;
    *) break ;;
  esac
done

export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ "$display" -eq 1 ]; then
  prefix="$build_dir/wineprefix-x11"
else
  unset DISPLAY WAYLAND_DISPLAY
fi
export WINEPREFIX="$prefix"

if [ "$setup" -eq 1 ]; then
  # The marker is written last, so an interrupted setup starts over.
  if [ ! -f "$prefix/.lobrix-ready" ]; then
    rm -rf "$prefix"
    timeout 300 wine wineboot -i </dev/null >/dev/null 2>&1
    timeout 120 wineserver -w
    # Stable text metrics for the drawing tests.
    cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
    touch "$prefix/.lobrix-ready"
  fi
  [ $# -eq 0 ] && exit 0
fi

exec timeout "${LOBRIX_WINE_TIMEOUT:-300}" wine "$@" </dev/null
