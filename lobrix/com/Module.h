#pragma once

#include <windows.h>

#include <string>

namespace lobrix {

// The DLL module: its instance handle and the count of live objects and
// server locks that decides whether the library may be unloaded.
class Module {
public:
    // Called from the entry point on process attach; false refuses the attach.
    bool Init(HINSTANCE instance);
    void Term();

    HINSTANCE Instance() const { return m_instance; }
    LONG Lock() { return InterlockedIncrement(&m_lockCount); }
    LONG Unlock() { return InterlockedDecrement(&m_lockCount); }
    LONG LockCount() const { return m_lockCount; }

    // Full path of the library file; fails with ERROR_INSUFFICIENT_BUFFER
    // when it does not fit MAX_PATH characters.
    HRESULT FilePath(std::wstring& path) const;

private:
    HINSTANCE m_instance = nullptr;
    LONG m_lockCount = 0;
};

// The one module object of this library, defined beside its entry point.
Module& ThisModule();

} // namespace lobrix
