// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <windows.h>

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
    HRESULT FilePath(wchar_t (&path)[MAX_PATH]) const;

private:
    HINSTANCE m_instance = nullptr;
    LONG m_lockCount = 0;
};

// The one module object of this library, defined beside its entry point.
Module& ThisModule();

// Keeps the library loaded while it lives: every object and class factory
// holds one.
class ModuleLock {
public:
    ModuleLock() { ThisModule().Lock(); }
    ~ModuleLock() { ThisModule().Unlock(); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
};

}  // namespace lobrix
