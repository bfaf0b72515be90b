// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/slot_marker.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/session_folder.h"

namespace platform {
namespace {

// Open-file-description locks: owned by this open file, not by the process,
// and a write lock turns into a read lock in one step, so no other process
// can slip in between.
bool LockFirstByte(int fd, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0;
}

}  // namespace

std::unique_ptr<SlotMarker> SlotMarker::Open(const std::string& name, Origin* origin) {
    std::string path = SessionObjectPath(name, ".slot");
    if (path.empty()) {
        return nullptr;
    }
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        return nullptr;
    }
    bool created = LockFirstByte(fd.get(), F_WRLCK, false);
    // The shared hold is what keeps the marker alive. When another process
    // holds the write lock for a moment while it probes, wait for it.
    if (!LockFirstByte(fd.get(), F_RDLCK, !created)) {
        return nullptr;
    }
    if (origin != nullptr) {
        *origin = created ? Origin::Created : Origin::AlreadyExisted;
    }
    return std::unique_ptr<SlotMarker>(new SlotMarker(std::move(fd)));
}

}  // namespace platform
