// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstring>
#include <type_traits>

// The number stored in an FFmpeg enum field, read as a plain int. Decoders
// copy whatever code a stream carries into fields such as the colour space
// or primaries, and a load of an enum outside its enumerators' range is
// undefined behaviour; a copy of its bytes is not.
template <typename Enum>
int PlainCode(const Enum& field) {
    static_assert(std::is_enum_v<Enum> && sizeof(Enum) == sizeof(int), "an int-sized enum");
    int code = 0;
    std::memcpy(&code, &field, sizeof code);
    return code;
}
