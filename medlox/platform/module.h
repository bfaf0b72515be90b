// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <string>

namespace platform {

// A loaded shared library, unloaded when this goes.
class Module {
public:
    Module() = default;
    // Loads the library at `path` (or by bare name through the normal search
    // order). Check with is_loaded().
    explicit Module(const std::string& path);
    ~Module();
    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool is_loaded() const { return handle_ != nullptr; }
    // The address of an export, or null.
    void* Resolve(const char* name) const;
    void reset();

private:
    void* handle_ = nullptr;
};

// The full path of a library already loaded in this process whose file
// name is `file_name`; empty when none is.
std::string LoadedModulePath(const std::string& file_name);

// The folder part of a path, with its trailing '/'; empty without one.
std::string FolderOf(const std::string& path);

}  // namespace platform
