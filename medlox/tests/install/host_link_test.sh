#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Installs the build into a scratch prefix and builds a host against it, once
# with pkg-config and once with the CMake package; checks the exports, and
# that the installed medlox-play finds its libraries.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
lib=$(dirname "$(find "$work/prefix" -name libmedlox.so -print -quit)")

exports=$(nm -D --defined-only "$lib/libmedlox.so" | awk '$2 != "A" { print $3 }' | sed 's/@.*//' | sort | tr '\n' ' ')
if [ "$exports" != "CreateDecoder GetStreamDetails InitFFMPEG RGB2YUY2 RGB2YV12 " ]; then
  echo "unexpected exports: $exports"
  exit 1
fi
# The first exports keep their version; GetStreamDetails has one of its own.
versions=$(nm -D --defined-only "$lib/libmedlox.so" | awk '$2 != "A" { print $3 }' | sort | tr '\n' ' ')
if [ "$versions" != "CreateDecoder@@MEDLOX_4 GetStreamDetails@@MEDLOX_4.1 InitFFMPEG@@MEDLOX_4 RGB2YUY2@@MEDLOX_4 RGB2YV12@@MEDLOX_4 " ]; then
  echo "unexpected export versions: $versions"
  exit 1
fi

# Video first, so it is stream number 0.
media="$work/clip.avi"
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=10:duration=1 \
  -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 \
  -c:v mpeg4 -c:a pcm_s16le "$media"

PKG_CONFIG_PATH="$lib/pkgconfig" cc -Wall -Werror -o "$work/host-pc" "$here/host_project/host.c" \
  $(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --cflags --libs medlox)
LD_LIBRARY_PATH="$lib" "$work/host-pc" "$media"

cmake -S "$here/host_project" -B "$work/host-cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/host-cmake" >/dev/null
"$work/host-cmake/host" "$media"

"$work/prefix/bin/medlox-play" --info "$media" | grep '^stream'
