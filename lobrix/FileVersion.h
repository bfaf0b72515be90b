// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <string_view>

namespace lobrix {

// True when the name stays inside the folder it is relative to: no drive or
// stream qualifier, no component that climbs out of it, and no component
// that names a device.
bool IsNameInsideFolder(std::wstring_view name);

// The longest name GetVersion takes, in UTF-16 units up to its first null
// character: the longest path the system takes at all (32,767 units, its
// "\\?\" prefix included). A longer name is refused with E_INVALIDARG
// before any file call.
constexpr std::size_t kMaxNameLength = 32767;

// Reads the file version of a file below the folder of `module` as
// "a.b.c.d" into a new BSTR. The file must be in that folder or below it
// once links are followed; a name that leads elsewhere is refused with
// E_INVALIDARG. On failure `version` is left untouched. Throws
// nothing: an allocation that fails is reported as E_OUTOFMEMORY.
HRESULT GetFileVersionBesideModule(HINSTANCE module, const wchar_t* fileName, BSTR* version);

}  // namespace lobrix
