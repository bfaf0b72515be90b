// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <utility>

namespace platform {

// Wraps dlopen handles in an owning object and finds libraries that are already loaded. A failed
// load leaves the handle null, which Resolve answers with null and reset ignores. RTLD_NOW makes
// unresolved symbols fail here rather than at a later call, and RTLD_LOCAL keeps the library's
// symbols from later loads.
Module::Module(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

Module::~Module() { reset(); }

// Emptying the source leaves a single owner, so the handle is closed once.
Module::Module(Module&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Module& Module::operator=(Module&& other) noexcept {
    // Without this test, self-assignment would close the handle and leave the object empty.
    if (this != &other) {
        reset();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* Module::Resolve(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void Module::reset() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

std::string LoadedModulePath(const std::string& file_name) {
    struct Search {
        const std::string* file_name;
        std::string found;
    } search{&file_name, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* state = static_cast<Search*>(data);
            const char* path = info->dlpi_name;
            // The main program is usually listed with an empty name, so it is skipped.
            if (path == nullptr || path[0] == '\0') {
                return 0;
            }
            const char* slash = strrchr(path, '/');
            const char* name = slash != nullptr ? slash + 1 : path;
            // The whole file name must match: "libx.so" does not find "libx.so.1".
            if (*state->file_name == name) {
                state->found = path;
                // A nonzero result ends the iteration, so the first match wins.
                return 1;
            }
            return 0;
        },
        &search);
    return search.found;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // "/a/b.so" gives "/a/", ready for a file name to be appended.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace platform
