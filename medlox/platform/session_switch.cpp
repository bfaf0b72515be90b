// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/session_switch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/session_folder.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// The first byte is the state; the other three keep the size of the file
// that older builds mapped.
constexpr size_t kFileSize = 4;

// Set()s and Reset()s made in this process, so that every switch object of
// the process reads the file again at its next test.
std::atomic<uint32_t> g_changes_here{0};

int64_t CoarseMonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

constexpr int64_t kRecheckNanoseconds =
    std::chrono::nanoseconds(SessionSwitch::kRecheckInterval).count();

enum class Placed { Yes, AlreadyThere, Failed };

// Writes a whole switch file under a temporary name and then puts it at
// `path`: over whatever is there with `replace`, else only where nothing
// is. Readers therefore never see a half-written file.
Placed PlaceSwitchFile(const std::string& path, bool set, bool replace) {
    std::string temporary = path + ".XXXXXX";
    UniqueFd fd(mkstemp(temporary.data()));
    if (!fd) {
        return Placed::Failed;
    }
    const unsigned char bytes[kFileSize] = {static_cast<unsigned char>(set ? 1 : 0)};
    bool written = write(fd.get(), bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    bool placed = written && (replace ? rename(temporary.c_str(), path.c_str())
                                      : link(temporary.c_str(), path.c_str())) == 0;
    int error = errno;
    if (!replace || !placed) {
        unlink(temporary.c_str());
    }
    if (placed) {
        return Placed::Yes;
    }
    return written && !replace && error == EEXIST ? Placed::AlreadyThere : Placed::Failed;
}

// Reads the state from the file now at `path`. Keeps errno, as this runs
// inside callers that do not expect it to change.
SessionSwitch::State ReadSwitchFile(const std::string& path) {
    int saved_errno = errno;
    SessionSwitch::State state = SessionSwitch::State::Missing;
    // O_NONBLOCK: a FIFO put in its place must not hold the caller up.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd) {
        struct stat info {};
        unsigned char first = 0;
        bool set = fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
                   pread(fd.get(), &first, 1, 0) == 1 && first != 0;
        state = set ? SessionSwitch::State::Set : SessionSwitch::State::Reset;
    } else if (errno != ENOENT) {
        state = SessionSwitch::State::Reset;
    }
    errno = saved_errno;
    return state;
}

}  // namespace

SessionSwitch::SessionSwitch(std::string path) : path_(std::move(path)) {
    int64_t now = CoarseMonotonicNanoseconds();
    changes_seen_.store(g_changes_here.load(std::memory_order_acquire), std::memory_order_relaxed);
    state_.store(ReadSwitchFile(path_), std::memory_order_relaxed);
    next_read_.store(now + kRecheckNanoseconds, std::memory_order_relaxed);
}

std::unique_ptr<SessionSwitch> SessionSwitch::CreateOrOpen(const std::string& name,
                                                           Origin* origin) {
    std::string path = SessionObjectPath(name, ".switch");
    if (path.empty()) {
        return nullptr;
    }
    struct stat info {};
    bool created = false;
    if (lstat(path.c_str(), &info) != 0) {
        Placed placed = PlaceSwitchFile(path, false, false);
        if (placed == Placed::Failed) {
            return nullptr;
        }
        created = placed == Placed::Yes;
    }
    if (origin != nullptr) {
        *origin = created ? Origin::Created : Origin::AlreadyExisted;
    }
    return std::unique_ptr<SessionSwitch>(new SessionSwitch(std::move(path)));
}

std::unique_ptr<SessionSwitch> SessionSwitch::OpenExisting(const std::string& name) {
    std::string path = SessionObjectPath(name, ".switch");
    struct stat info {};
    if (path.empty() || lstat(path.c_str(), &info) != 0) {
        return nullptr;
    }
    return std::unique_ptr<SessionSwitch>(new SessionSwitch(std::move(path)));
}

bool SessionSwitch::Set() { return Store(true); }

bool SessionSwitch::Reset() { return Store(false); }

bool SessionSwitch::Store(bool set) {
    bool stored = PlaceSwitchFile(path_, set, true) == Placed::Yes;
    g_changes_here.fetch_add(1, std::memory_order_release);
    return stored;
}

SessionSwitch::State SessionSwitch::Read() const {
    uint32_t changes = g_changes_here.load(std::memory_order_acquire);
    int64_t now = CoarseMonotonicNanoseconds();
    int64_t due = next_read_.load(std::memory_order_relaxed);
    bool stale = now >= due || changes != changes_seen_.load(std::memory_order_relaxed);
    // One thread reads the file; the others answer from the state read last.
    if (stale && next_read_.compare_exchange_strong(due, now + kRecheckNanoseconds,
                                                    std::memory_order_relaxed)) {
        changes_seen_.store(changes, std::memory_order_relaxed);
        state_.store(ReadSwitchFile(path_), std::memory_order_relaxed);
    }
    return state_.load(std::memory_order_relaxed);
}

}  // namespace platform
