// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <mutex>
#include <string>

#include "medlox/stream_io.h"
#include "platform/module.h"

// The stream I/O library behind the strv protocol. It is looked for beside
// the host component when that is loaded, else by bare name through the
// normal search order; it is loaded once per process and stays loaded until
// this object goes (at unload of Medlox).
class StreamLibrary {
public:
    StreamLibrary() = default;
    ~StreamLibrary() = default;
    StreamLibrary(const StreamLibrary&) = delete;
    StreamLibrary& operator=(const StreamLibrary&) = delete;

    // The library's manager, or null when the library cannot be loaded, has
    // no CreateIOManager or that refuses. A failed load is tried again next
    // time.
    IIOManager* Manager();

    // Where the library is loaded from: the host component's folder, or the
    // bare name.
    static std::string LibraryPath();

    // Frees the library if it was loaded.
    void Unload();

private:
    std::mutex mutex_;
    platform::Module module_;
    CreateIOManagerFunction create_ = nullptr;
};

extern StreamLibrary g_StreamLibrary;
