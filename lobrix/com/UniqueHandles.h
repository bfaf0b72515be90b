// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <utility>

namespace lobrix {

// Owner of one handle value that is closed by a plain function.
template <class Handle, auto Close>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle value) : m_value(value) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : m_value(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        // Moving an object onto itself keeps the handle: release empties it first, so reset finds
        // nothing to close.
        reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    Handle get() const { return m_value; }
    Handle* put() {
        reset();
        return &m_value;
    }
    Handle release() { return std::exchange(m_value, Handle{}); }
    void reset(Handle value = Handle{}) {
        if (Handle old = std::exchange(m_value, value)) Close(old);
    }
    explicit operator bool() const { return m_value != Handle{}; }

private:
    Handle m_value{};
};

inline void CloseRegKey(HKEY key) { RegCloseKey(key); }
inline void DeleteGdiObject(HGDIOBJ object) { DeleteObject(object); }
// For DCs made by CreateCompatibleDC or CreateDC; one from GetDC needs ReleaseDC instead.
inline void DeleteMemoryDc(HDC dc) { DeleteDC(dc); }
inline void ReleaseLibrary(HMODULE module) { FreeLibrary(module); }
// DestroyWindow works only on the thread that created the window, so the owner must be emptied
// there.
inline void DestroyWindowHandle(HWND window) { DestroyWindow(window); }
inline void CloseKernelHandle(HANDLE handle) { CloseHandle(handle); }

using UniqueRegKey = UniqueHandle<HKEY, CloseRegKey>;
using UniqueHrgn = UniqueHandle<HRGN, DeleteGdiObject>;
using UniqueHbitmap = UniqueHandle<HBITMAP, DeleteGdiObject>;
using UniqueHdc = UniqueHandle<HDC, DeleteMemoryDc>;
using UniqueHmodule = UniqueHandle<HMODULE, ReleaseLibrary>;
using UniqueHwnd = UniqueHandle<HWND, DestroyWindowHandle>;
using UniqueBstr = UniqueHandle<BSTR, SysFreeString>;
// A file handle; null when empty (CreateFileW's INVALID_HANDLE_VALUE is
// never stored).
using UniqueFile = UniqueHandle<HANDLE, CloseKernelHandle>;

// Selects a GDI object into a device context and puts the old one back.
class SelectedObject {
public:
    // Declare this after the owner of the object, so that the object is deselected before it is
    // deleted.
    SelectedObject(HDC dc, HGDIOBJ object) : m_dc(dc), m_old(SelectObject(dc, object)) {}
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject() {
        // A failed selection gives null or HGDI_ERROR and leaves nothing to put back.
        if (m_old && m_old != HGDI_ERROR) SelectObject(m_dc, m_old);
    }

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

// Sets the calling thread's locale and restores the previous one.
class ThreadLocaleScope {
public:
    explicit ThreadLocaleScope(LCID locale) : m_saved(GetThreadLocale()) {
        SetThreadLocale(locale);
    }
    ThreadLocaleScope(const ThreadLocaleScope&) = delete;
    ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;
    ~ThreadLocaleScope() { SetThreadLocale(m_saved); }

private:
    LCID m_saved;
};

// Balances a successful CoInitializeEx.
class ComInitScope {
public:
    ComInitScope() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComInitScope(const ComInitScope&) = delete;
    ComInitScope& operator=(const ComInitScope&) = delete;
    ~ComInitScope() {
        // S_FALSE, for a thread that is already initialized, is a success too and needs its own
        // CoUninitialize. A failure such as RPC_E_CHANGED_MODE must not be balanced.
        if (SUCCEEDED(m_result)) CoUninitialize();
    }

private:
    HRESULT m_result;
};

}  // namespace lobrix
