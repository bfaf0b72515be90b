// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <unknwn.h>

#include <utility>

namespace lobrix {

// Owning COM interface pointer: releases on destruction and on reassignment.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    explicit ComPtr(T* p) : m_p(p) {
        if (m_p) m_p->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~ComPtr() { reset(); }

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    void reset() {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }

    // For out parameters: releases what is held and hands out the slot.
    T** put() {
        reset();
        return &m_p;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    // Hands a new reference to an out parameter.
    void copy_to(T** out) const {
        *out = m_p;
        if (m_p) m_p->AddRef();
    }

    T* detach() { return std::exchange(m_p, nullptr); }

    // Asks the object for interface U; empty when it lacks it.
    template <class U>
    ComPtr<U> query() const {
        ComPtr<U> result;
        if (m_p) m_p->QueryInterface(__uuidof(U), result.put_void());
        return result;
    }

private:
    T* m_p = nullptr;
};

}  // namespace lobrix
