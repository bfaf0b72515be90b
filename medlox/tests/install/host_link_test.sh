#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds a host against it, once
# with pkg-config and once with the CMake package; checks the exports too.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
lib=$(dirname "$(find "$work/prefix" -name libmedlox.so -print -quit)")

exports=$(nm -D --defined-only "$lib/libmedlox.so" | awk '$2 != "A" { print $3 }' | sed 's/@.*//' | sort | tr '\n' ' ')
if [ "$exports" != "CreateDecoder InitFFMPEG RGB2YUY2 RGB2YV12 " ] &&
   [ "$exports" != "InitFFMPEG RGB2YUY2 RGB2YV12 " ]; then
  echo "unexpected exports: $exports"
  exit 1
fi

PKG_CONFIG_PATH="$lib/pkgconfig" cc -Wall -Werror -o "$work/host-pc" "$here/host_project/host.c" \
  $(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --cflags --libs medlox)
LD_LIBRARY_PATH="$lib" "$work/host-pc"

cmake -S "$here/host_project" -B "$work/host-cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/host-cmake" >/dev/null
"$work/host-cmake/host"
