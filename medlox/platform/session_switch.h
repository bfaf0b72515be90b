// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// A named on/off switch shared by every process of the user, standing in
// for a named manual-reset event. It is a small file in the session folder,
// so it keeps its state until the session folder goes (log-out or reboot)
// even when no process has it open.
//
// Nothing is mapped: any process of the user may empty, delete or replace
// the file, and a mapping of it would then fault or go stale. Instead each
// object reads the file by its name, at most once per kRecheckInterval, and
// answers from the state it read last in between: a state test costs a
// clock read and no system call. A change made through any switch object of
// this process is seen by all of them at once; a change made by another
// process reaches this one within the interval.
class SessionSwitch {
public:
    enum class Origin { Created, AlreadyExisted };
    // Missing: there is no file (deleted, or not made yet). Reset also
    // stands for a file that cannot be read as a switch (emptied, not a
    // regular file).
    enum class State { Set, Reset, Missing };

    static constexpr std::chrono::milliseconds kRecheckInterval{10};

    // Makes the switch (not set) when there is none, and opens it. Null when
    // there is no session folder or the file cannot be made.
    static std::unique_ptr<SessionSwitch> CreateOrOpen(const std::string& name, Origin* origin);
    // Opens the switch only if it exists now; null otherwise.
    static std::unique_ptr<SessionSwitch> OpenExisting(const std::string& name);

    SessionSwitch(const SessionSwitch&) = delete;
    SessionSwitch& operator=(const SessionSwitch&) = delete;

    // Writes the state as a whole new file that takes the old one's place,
    // which also mends a damaged one. False when that failed.
    bool Set();
    bool Reset();
    // Never waits.
    State Read() const;
    bool IsSet() const { return Read() == State::Set; }

private:
    explicit SessionSwitch(std::string path);
    bool Store(bool set);

    const std::string path_;
    // The count of this process's changes that the state last read
    // reflects (taken before the read), that state, and when to read the
    // file again (coarse monotonic nanoseconds).
    mutable std::atomic<uint32_t> changes_seen_;
    mutable std::atomic<State> state_;
    mutable std::atomic<int64_t> next_read_;
};

}  // namespace platform
