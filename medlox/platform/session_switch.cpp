#include "platform/session_switch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/session_folder.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

constexpr size_t kFileSize = sizeof(uint32_t);

// Makes the switch file whole under a temporary name, then links it into
// place, so an opener never sees a half-made file. False when it existed.
bool CreateSwitchFile(const std::string& path, bool* failed) {
    std::string temporary = path + ".XXXXXX";
    UniqueFd fd(mkstemp(temporary.data()));
    if (!fd) {
        *failed = true;
        return false;
    }
    bool linked = fchmod(fd.get(), 0600) == 0 && ftruncate(fd.get(), kFileSize) == 0 &&
                  link(temporary.c_str(), path.c_str()) == 0;
    int link_error = errno;
    unlink(temporary.c_str());
    if (!linked && link_error != EEXIST) {
        *failed = true;
    }
    return linked;
}

}  // namespace

std::unique_ptr<SessionSwitch> SessionSwitch::CreateOrOpen(const std::string& name, Origin* origin) {
    std::string path = SessionObjectPath(name, ".switch");
    if (path.empty()) {
        return nullptr;
    }
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    bool created = false;
    if (!fd) {
        if (errno != ENOENT) {
            return nullptr;
        }
        bool failed = false;
        created = CreateSwitchFile(path, &failed);
        if (failed) {
            return nullptr;
        }
        fd.reset(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) {
            return nullptr;
        }
    }
    auto mapped = Map(fd.get());
    if (mapped && origin != nullptr) {
        *origin = created ? Origin::Created : Origin::AlreadyExisted;
    }
    return mapped;
}

std::unique_ptr<SessionSwitch> SessionSwitch::OpenExisting(const std::string& name) {
    std::string path = SessionObjectPath(name, ".switch");
    UniqueFd fd(path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    return fd ? Map(fd.get()) : nullptr;
}

// The mapping stays valid after the descriptor is closed.
std::unique_ptr<SessionSwitch> SessionSwitch::Map(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < static_cast<off_t>(kFileSize)) {
        return nullptr;
    }
    void* mapping = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    static_assert(sizeof(std::atomic<uint32_t>) == kFileSize && std::atomic<uint32_t>::is_always_lock_free);
    return std::unique_ptr<SessionSwitch>(new SessionSwitch(static_cast<std::atomic<uint32_t>*>(mapping)));
}

SessionSwitch::~SessionSwitch() { munmap(flag_, kFileSize); }

void SessionSwitch::Set() { flag_->store(1, std::memory_order_release); }

void SessionSwitch::Reset() { flag_->store(0, std::memory_order_release); }

bool SessionSwitch::IsSet() const { return flag_->load(std::memory_order_acquire) != 0; }

}  // namespace platform
