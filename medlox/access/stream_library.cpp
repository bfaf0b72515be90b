// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access/stream_library.h"

#include <new>

#include "platform/init_order.h"
#include "platform/native_names.h"

namespace {
constexpr const char kHostComponent[] = "StrovaDxDll.dll";
constexpr const char kStreamLibrary[] = "Pipora.dll";
}  // namespace

StreamLibrary g_StreamLibrary __attribute__((init_priority(MEDLOX_INIT_STREAM_LIBRARY)));

std::string StreamLibrary::LibraryPath() {
    std::string host = platform::LoadedModulePath(platform::NativeLibraryName(kHostComponent));
    return platform::FolderOf(host) + platform::NativeLibraryName(kStreamLibrary);
}

IIOManager* StreamLibrary::Manager() {
    CreateIOManagerFunction create = nullptr;
    {
        // Two first opens at once must load the library only once.
        std::lock_guard<std::mutex> guard(mutex_);
        if (!module_.is_loaded()) {
            std::string path;
            try {
                path = LibraryPath();
            } catch (const std::bad_alloc&) {
                return nullptr;  // no memory for the path: this open fails, the next tries again
            }
            module_ = platform::Module(path);
            if (!module_.is_loaded()) {
                return nullptr;
            }
            // A library without this entry point stays loaded, so later calls skip the load and
            // return null at once.
            create_ = reinterpret_cast<CreateIOManagerFunction>(
                module_.Resolve(MEDLOX_CREATE_IO_MANAGER_NAME));
        }
        create = create_;
    }
    if (create == nullptr) {
        return nullptr;
    }
    IIOManager* manager = nullptr;
    return create(&manager) == 0 ? manager : nullptr;
}

void StreamLibrary::Unload() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Cleared with the module, since it points into the library's code.
    create_ = nullptr;
    module_.reset();
}
