#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string_view>

namespace lobrix {

// True when the name stays inside the folder it is relative to: no drive or
// stream qualifier, no component that climbs out of it, and no component
// that names a device.
bool IsNameInsideFolder(std::wstring_view name);

// Reads the file version of a file below the folder of `module` as
// "a.b.c.d" into a new BSTR. On failure `version` is left untouched. Throws
// nothing: an allocation that fails is reported as E_OUTOFMEMORY.
HRESULT GetFileVersionBesideModule(HINSTANCE module, const wchar_t* fileName, BSTR* version);

} // namespace lobrix
