// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <string>

namespace platform {

// Windows file and library names of the system, mapped to this platform's
// in this one place.

// "\" separators become "/".
std::string NativePath(std::string windows_path);

// "Name.dll" becomes "libName.so"; other names are kept.
std::string NativeLibraryName(const std::string& windows_name);

}  // namespace platform
