// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/session_folder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// A folder we own that nobody else may write to.
bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a folder is refused as well.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    // Only the write bits matter: mode 0755 passes, 0775 does not.
    return info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string SessionFolder() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    // A runtime folder that is relative or not private is passed over for the fallback, not
    // treated as an error.
    if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) {
        return runtime;
    }
    std::string fallback = "/tmp/strova-" + std::to_string(geteuid());
    // EEXIST is accepted because an earlier process of the user may have made the folder.
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    // The mode given to mkdir has no effect on an existing folder, so owner and permissions are
    // checked here.
    return IsPrivateFolder(fallback) ? fallback : std::string();
}

std::string SessionObjectPath(const std::string& name, const char* suffix) {
    std::string folder = SessionFolder();
    if (folder.empty()) {
        return {};
    }
    std::string file = "strova-";
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '-' || c == '_';
        // The name "a/b" with suffix ".slot" ends as "strova-a_b.slot"; the suffix is added
        // unchanged.
        file += plain ? c : '_';
    }
    return folder + "/" + file + suffix;
}

}  // namespace platform
