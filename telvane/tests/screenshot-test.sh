#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Starts the demo portal, runs Telvane on it under Xvfb with --screenshot,
# and checks that a picture of the window came out with the start page's
# channel playing in it; then once more on a portal whose pages are blank
# and on one whose video is no video, where the check must fail, and with the
# portal down, where the picture shows the browser's error page. Empty host
# settings are refused before anything starts. Qt's and the
# web engine's own options reach them too: offscreen, and without the sandbox
# that the web engine refuses to run as root.
# Usage: screenshot-test.sh <telvane> <telvane-demo-portal> <telvane-count-colours> <work dir>
set -euo pipefail
telvane=$1 portal=$2 count_colours=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
printf '[{"name":"测试","id":0,"children":[{"name":"频道","id":1}]}]' >"$work/list.dat"

portal_pid=""
trap '[ -z "$portal_pid" ] || { kill "$portal_pid" 2>/dev/null; wait "$portal_pid" 2>/dev/null || true; }' EXIT

# start_portal [--blank] [--video FILE]: sets $authority.
start_portal() {
  "$portal" "$@" >"$work/portal.out" &
  portal_pid=$!
  for _ in $(seq 50); do
    [ -s "$work/portal.out" ] && break
    sleep 0.1
  done
  authority=$(sed -nE '1s#^http://([^/]+)/$#\1#p' "$work/portal.out")
  [ -n "$authority" ] || { echo "demo portal did not start"; exit 1; }
}

stop_portal() {
  kill "$portal_pid" && wait "$portal_pid" 2>/dev/null || true
  portal_pid=""
}

# screenshot <png>: runs Telvane; prints its last line of output; returns its status.
screenshot() {
  env -u DISPLAY QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1024x768x24' \
    "$telvane" --no-restore --host "$authority" --list-file "$work/list.dat" --screenshot "$1" 2>"$work/telvane.err" </dev/null \
    | tail -n 1
  return "${PIPESTATUS[0]}"
}

# A host setting given empty is refused like any other bad one: exit status
# 2 and one line, never the built-in host.
for setting in "--host=" "TELVANE_HOST="; do
  if [ "$setting" = "--host=" ]; then args=(--host ""); vars=(); else args=(); vars=(TELVANE_HOST=); fi
  status=0
  out=$(env -u DISPLAY "${vars[@]}" timeout 60 "$telvane" -platform offscreen --no-restore --exit-after-load "${args[@]}" \
    --list-file "$work/list.dat" 2>&1 </dev/null) || status=$?
  [ "$status" = 2 ] && [ "$(printf '%s\n' "$out" | wc -l)" = 1 ] \
    || { echo "empty $setting: status $status: $out"; exit 1; }
done
echo "empty host settings refused"

start_portal
printed=$(screenshot "$work/shot.png") || { echo "telvane failed"; cat "$work/telvane.err"; exit 1; }
[ "$printed" = "$work/shot.png" ] || { echo "printed '$printed'"; cat "$work/telvane.err"; exit 1; }
size=$(stat -c %s "$work/shot.png")
[ "$size" -gt 10000 ] || { echo "screenshot too small: $size bytes"; exit 1; }
# The upper part of the start page's player, below the page's header: a
# moving test picture has far more colours than a player that shows nothing.
colours=$("$count_colours" "$work/shot.png" 80 120 400 140)
[ "$colours" -gt 100 ] || { echo "no picture in the player: $colours colours"; cat "$work/telvane.err"; exit 1; }
echo "screenshot ok: $size bytes, $colours colours in the player"

printed=$(env -u DISPLAY -u QT_QPA_PLATFORM -u QTWEBENGINE_DISABLE_SANDBOX \
  "$telvane" -platform offscreen --no-restore --no-sandbox --host "$authority" --list-file "$work/list.dat" --exit-after-load \
  2>"$work/options.err" </dev/null | tail -n 1) || true
[ "$printed" = "loaded" ] || { echo "with -platform and --no-sandbox: '$printed'"; cat "$work/options.err"; exit 1; }
echo "options passed on"
stop_portal

# The port just freed, with nothing listening: the load fails, and the
# picture waits for the error page (inside the browser, under the menu bar).
if screenshot "$work/down.png" >/dev/null; then
  echo "a portal that is down passed the screenshot check"
  exit 1
fi
grep -q "did not load" "$work/telvane.err" || { echo "no word of the failed load:"; cat "$work/telvane.err"; exit 1; }
colours=$("$count_colours" "$work/down.png" 0 60 500 250)
[ "$colours" -gt 8 ] || { echo "the error page is not in the picture: $colours colours"; cat "$work/telvane.err"; exit 1; }
echo "error page shown: $colours colours"

# A video file that is no video: the player's error fails the check.
start_portal --video "$work/list.dat"
if screenshot "$work/badvideo.png" >/dev/null; then
  echo "a video that does not play passed the screenshot check"
  exit 1
fi
grep -q "video on the page did not play: MediaError" "$work/telvane.err" \
  || { echo "no word of the video:"; cat "$work/telvane.err"; exit 1; }
echo "broken video refused"
stop_portal

start_portal --blank
if screenshot "$work/blank.png" >/dev/null; then
  echo "a blank portal page passed the screenshot check"
  exit 1
fi
grep -q "stayed blank" "$work/telvane.err" || { echo "no word of the blank page:"; cat "$work/telvane.err"; exit 1; }
echo "blank page refused"
