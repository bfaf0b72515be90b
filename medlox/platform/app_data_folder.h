// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <string>

namespace platform {

// The per-user application-data folder: $XDG_STATE_HOME, else
// $HOME/.local/state. With `create` the folder and its parents are made
// when missing, and the answer is empty when that fails; without it the
// path is given whether it exists or not. No trailing slash.
std::string UserAppDataFolder(bool create);

// True when `path` names an existing directory.
bool IsDirectory(const std::string& path);

}  // namespace platform
