/*
 * Holds one BSTR and frees it once, unless ownership is passed on by move or release.
 */
#pragma once

#include <oleauto.h>

#include <utility>

namespace lobrix {

// Owning BSTR: freed with SysFreeString.
class UniqueBstr {
public:
    UniqueBstr() = default;
    explicit UniqueBstr(BSTR value) : m_value(value) {}
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;
    UniqueBstr(UniqueBstr&& other) noexcept : m_value(other.release()) {}
    UniqueBstr& operator=(UniqueBstr&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~UniqueBstr() { reset(); }

    BSTR get() const { return m_value; }
    // Frees the old string first, so that a callee filling the out parameter cannot leak it.
    BSTR* put()
    {
        reset();
        return &m_value;
    }
    BSTR release() { return std::exchange(m_value, nullptr); }
    void reset(BSTR value = nullptr)
    {
        // The string already held must not be passed in, as it would be freed while still stored.
        if (BSTR old = std::exchange(m_value, value)) SysFreeString(old);
    }
    explicit operator bool() const { return m_value != nullptr; }

private:
    BSTR m_value = nullptr;
};

} // namespace lobrix
