#pragma once

#include <string>

namespace platform {

// The per-user application-data folder: $XDG_STATE_HOME, else
// $HOME/.local/state. With `create` the folder and its parents are made
// when missing. Empty when it cannot be had. No trailing slash.
std::string UserAppDataFolder(bool create);

// True when `path` names an existing directory.
bool IsDirectory(const std::string& path);

}  // namespace platform
