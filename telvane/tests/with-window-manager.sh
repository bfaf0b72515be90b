#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Runs a command on its own Xvfb display under twm, a small window manager
# that puts a title bar and a border round every window, as a desktop does.
# Usage: with-window-manager.sh <command> [arguments...]
set -euo pipefail

if [ "${1:-}" != "--on-display" ]; then
  for tool in xvfb-run twm xwininfo; do
    command -v "$tool" >/dev/null || { echo "with-window-manager: $tool is missing; run scripts/install-deps" >&2; exit 1; }
  done
  exec env -u DISPLAY xvfb-run -a -s '-screen 0 1024x768x24' "$0" --on-display "$@"
fi
shift

# Fonts that every X server has; windows are placed where they ask, never
# by hand.
rc=$(mktemp)
cat >"$rc" <<'TWMRC'
RandomPlacement
UsePPosition "on"
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
TWMRC

wm=
wm_log=$(mktemp)
trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; rm -f "$rc" "$wm_log"' EXIT

# twm creates its own windows once it manages the screen. On a busy machine
# it has been seen to exit at once: it gets three tries, and what it said is
# shown when all of them fail.
managed() { xwininfo -root -children 2>/dev/null | grep -q '^ *0x'; }
for _ in 1 2 3; do
  LC_ALL=C twm -display "$DISPLAY" -f "$rc" 2>"$wm_log" &
  wm=$!
  for _ in $(seq 100); do
    managed && break
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.05
  done
  managed && break
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  sleep 0.5
done
managed || { echo "with-window-manager: twm did not start: $(cat "$wm_log")" >&2; exit 1; }

QT_QPA_PLATFORM=xcb "$@"
