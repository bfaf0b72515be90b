#pragma once

#include <windows.h>

#include <string>

namespace lobrix {

// The per-user browser key name of a class: the third group in lower case,
// the others in upper case.
std::wstring BrowserClassText(const CLSID& classId);

// Pre-approves the control for the pages of `domain` for the current user,
// and sets its "Flags". Failures are silent: registration does not depend
// on these keys.
void WriteBrowserKeys(const CLSID& classId, const wchar_t* domain);

} // namespace lobrix
