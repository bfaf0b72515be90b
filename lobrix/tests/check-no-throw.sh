#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# No C++ exception may leave an export or an interface method of Lobrix.dll:
# the library throws none itself, and it must call nothing of the C++ runtime
# that can throw (a throwing operator new, std::basic_string, ...). This
# lists what the library's own objects take from the runtime and fails on
# anything outside the short list of what cannot throw.
#   check-no-throw.sh NM OBJECT...
set -euo pipefail
nm=$1
shift

# Symbols the objects use but do not define among themselves.
external=$(comm -23 <("$nm" --undefined-only "$@" | awk 'NF == 2 { print $2 }' | sort -u) \
                    <("$nm" --defined-only "$@" | awk 'NF == 3 { print $3 }' | sort -u))
runtime=$(grep -E '^(_Z|__cxa_|__gxx_|_Unwind_)' <<<"$external" || true)

# Non-throwing allocation and deletion, the personality routine and unwinder
# for cleanups, pure-virtual slots, and the type-information vtables.
allowed='^(_ZnwyRKSt9nothrow_t|_ZnayRKSt9nothrow_t|_ZSt7nothrow|_ZdlPv.*|_ZdaPv.*|__gxx_personality_seh0|_Unwind_Resume|__cxa_pure_virtual|_ZTVN10__cxxabiv1[0-9]+__(si_|vmi_)?class_type_infoE)$'
bad=$(grep -vE "$allowed" <<<"$runtime" || true)
if [ -n "$bad" ]; then
  echo "the library calls C++ runtime code that may throw:"
  echo "$bad"
  exit 1
fi
echo "the library takes only non-throwing parts of the C++ runtime: $(echo $runtime)"
