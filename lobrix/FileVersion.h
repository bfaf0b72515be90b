#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

namespace lobrix {

// True when the name stays inside the folder it is relative to: no drive or
// stream qualifier, and no component that climbs out of it.
bool IsNameInsideFolder(const std::wstring& name);

// The folder of a module file, ending in a backslash.
HRESULT ModuleFolder(HINSTANCE module, std::wstring& folder);

// Reads the file version of a file below the folder of `module` as
// "a.b.c.d" into a new BSTR. On failure `version` is left untouched.
HRESULT GetFileVersionBesideModule(HINSTANCE module, const wchar_t* fileName, BSTR* version);

} // namespace lobrix
