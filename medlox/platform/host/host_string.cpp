// SPDX-License-Identifier: LGPL-2.1-or-later
#include "medlox/host_string.h"

#include <cstdlib>
#include <cstring>

// Layout: [uint32 byte length][units ...][uint16 0]. The string pointer
// points at the first unit.

namespace {

// Builds length-prefixed strings in a single malloc block and hands out a pointer just past the
// prefix. The free and length functions step back by this header size to reach the block's start,
// so they work only on pointers that StrovaStringAllocLen returned.
constexpr size_t kHeader = sizeof(uint32_t);

uint32_t* HeaderOf(StrovaString string) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(string) - kHeader);
}

}  // namespace

StrovaString StrovaStringAllocLen(const StrovaChar* source, uint32_t length) {
    // The byte length must fit the 32-bit prefix.
    if (length > (UINT32_MAX - kHeader - sizeof(StrovaChar)) / sizeof(StrovaChar)) {
        // With 2-byte units the largest accepted length is 2147483644; beyond it the prefix, units
        // and terminator would pass UINT32_MAX.
        return nullptr;
    }
    size_t bytes = size_t{length} * sizeof(StrovaChar);
    auto* block = static_cast<char*>(std::malloc(kHeader + bytes + sizeof(StrovaChar)));
    if (block == nullptr) {
        return nullptr;
    }
    uint32_t byte_length = static_cast<uint32_t>(bytes);
    std::memcpy(block, &byte_length, kHeader);
    auto* units = reinterpret_cast<StrovaChar*>(block + kHeader);
    if (source != nullptr) {
        std::memcpy(units, source, bytes);
    } else {
        // Without a source the units start as zeros, for the caller to fill in.
        std::memset(units, 0, bytes);
    }
    // The terminator is not counted in the prefix: 3 units store 6, and StrovaStringLen gives 6 /
    // 2 = 3.
    units[length] = 0;
    return units;
}

void StrovaStringFree(StrovaString string) {
    if (string != nullptr) {
        std::free(HeaderOf(string));
    }
}

uint32_t StrovaStringByteLen(StrovaString string) {
    return string != nullptr ? *HeaderOf(string) : 0;
}

uint32_t StrovaStringLen(StrovaString string) {
    return StrovaStringByteLen(string) / sizeof(StrovaChar);
}
