#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// A named on/off switch shared by every process of the user, standing in
// for a named manual-reset event. It is a small file in the session folder
// mapped into each process, so it keeps its state until the session folder
// goes (log-out or reboot) even when no process has it open.
class SessionSwitch {
public:
    enum class Origin { Created, AlreadyExisted };

    // Creates the switch (not set) or opens the existing one. Returns null
    // when neither is possible.
    static std::unique_ptr<SessionSwitch> CreateOrOpen(const std::string& name, Origin* origin);
    // Opens the switch only if it exists; null otherwise.
    static std::unique_ptr<SessionSwitch> OpenExisting(const std::string& name);

    ~SessionSwitch();
    SessionSwitch(const SessionSwitch&) = delete;
    SessionSwitch& operator=(const SessionSwitch&) = delete;

    void Set();
    void Reset();
    // Never waits.
    bool IsSet() const;

private:
    static std::unique_ptr<SessionSwitch> Map(int fd);
    explicit SessionSwitch(std::atomic<uint32_t>* flag) : flag_(flag) {}

    std::atomic<uint32_t>* flag_;
};

}  // namespace platform
