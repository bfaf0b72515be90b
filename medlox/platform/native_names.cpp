// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/native_names.h"

#include <algorithm>

namespace platform {

// Turns Windows-style paths and library names into the forms used here, by plain text replacement
// without touching the file system.
std::string NativePath(std::string windows_path) {
    std::replace(windows_path.begin(), windows_path.end(), '\\', '/');
    return windows_path;
}

std::string NativeLibraryName(const std::string& windows_name) {
    static const std::string kDll = ".dll";
    // The size test keeps a bare ".dll" unchanged, and the comparison is case-sensitive, so
    // "A.DLL" is kept too.
    if (windows_name.size() > kDll.size() &&
        windows_name.compare(windows_name.size() - kDll.size(), kDll.size(), kDll) == 0) {
        return "lib" + windows_name.substr(0, windows_name.size() - kDll.size()) + ".so";
    }
    return windows_name;
}

}  // namespace platform
