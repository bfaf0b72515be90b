// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <windows.h>

namespace lobrix {

// Writes the per-user browser keys of a class: the "AllowedDomains" key
// naming `domain`, and "Flags" in the class's key. The key name has the
// third group of the class identifier in lower case, the others in upper
// case. Failures are silent: registration does not depend on these keys.
void WriteBrowserKeys(const CLSID& classId, const wchar_t* domain);

}  // namespace lobrix
