// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <string>

namespace platform {

// The folder where the objects shared by one user's processes live:
// $XDG_RUNTIME_DIR when it is a folder of ours, else /tmp/strova-<uid>,
// created with mode 0700. Empty when no safe folder can be had (for
// example a /tmp/strova-<uid> owned by someone else or open to others).
std::string SessionFolder();

// The file in the session folder for a named object. Characters other
// than letters, digits, '.', '-' and '_' become '_', so a name can never
// leave the folder. Empty when there is no session folder.
std::string SessionObjectPath(const std::string& name, const char* suffix);

}  // namespace platform
