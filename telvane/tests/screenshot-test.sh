#!/usr/bin/env bash
# Starts the demo portal, runs Telvane on it under Xvfb with --screenshot,
# and checks that a picture of the window came out.
# Usage: screenshot-test.sh <telvane> <telvane-demo-portal> <work dir>
set -euo pipefail
telvane=$1 portal=$2 work=$3
rm -rf "$work" && mkdir -p "$work"

"$portal" >"$work/portal.out" &
portal_pid=$!
trap 'kill "$portal_pid" 2>/dev/null; wait "$portal_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -s "$work/portal.out" ] && break
  sleep 0.1
done
authority=$(sed -nE '1s#^http://([^/]+)/$#\1#p' "$work/portal.out")
[ -n "$authority" ] || { echo "demo portal did not start"; exit 1; }

printf '[{"name":"测试","id":0,"children":[{"name":"频道","id":1}]}]' >"$work/list.dat"
printed=$(env -u DISPLAY QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1024x768x24' \
  "$telvane" --host "$authority" --list-file "$work/list.dat" --screenshot "$work/shot.png" 2>"$work/telvane.err" \
  | tail -n 1)
[ "$printed" = "$work/shot.png" ] || { echo "printed '$printed'"; cat "$work/telvane.err"; exit 1; }
size=$(stat -c %s "$work/shot.png")
[ "$size" -gt 10000 ] || { echo "screenshot too small: $size bytes"; exit 1; }
echo "screenshot ok: $size bytes"
