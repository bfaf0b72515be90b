// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

// A named marker shared by the user's processes, standing in for a named
// mutex that is only ever created and held: it exists while any process
// holds it open. It is a lock file in the session folder; every holder keeps
// a shared lock on it, and a process that gets the exclusive lock first
// knows that nobody held it. The kernel drops the locks of a process that
// dies, so a crash never leaves a marker taken.
class SlotMarker {
public:
    enum class Origin { Created, AlreadyExisted };

    // Opens the marker and holds it until destroyed. Null on failure.
    static std::unique_ptr<SlotMarker> Open(const std::string& name, Origin* origin);

    SlotMarker(const SlotMarker&) = delete;
    SlotMarker& operator=(const SlotMarker&) = delete;

private:
    explicit SlotMarker(UniqueFd fd) : fd_(std::move(fd)) {}

    UniqueFd fd_;
};

}  // namespace platform
