// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/app_data_folder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {
namespace {

// Works out the per-user data folder from environment variables and can create it.
// UserAppDataFolder chooses and trims the path, and calls MakeDirectories only when creation is
// asked for and IsDirectory finds nothing there.
bool MakeDirectories(const std::string& path) {
    // Starting at 1 skips the root slash: "/a/b" makes "/a", then "/a/b" once no slash is left.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    // mkdir also reports EEXIST for a plain file, so the result is checked once more.
    return IsDirectory(path);
}

}  // namespace

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string UserAppDataFolder(bool create) {
    std::string folder;
    const char* state = getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        folder = state;
    } else {
        const char* home = getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            return {};
        }
        folder = std::string(home) + "/.local/state";
    }
    // Stops at one character so that "/" itself survives.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (!create || IsDirectory(folder)) {
        return folder;
    }
    return MakeDirectories(folder) ? folder : std::string();
}

}  // namespace platform
