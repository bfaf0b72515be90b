// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "ComPtr.h"

#include "PlatformUuids.h"

#include <objsafe.h>

namespace lobrix {

// Scripting safety with one current-options value for the whole object.
// Options can be read and set for any interface the object has.
template <DWORD SupportedOptions>
class ObjectSafetyImpl : public IObjectSafety {
public:
    STDMETHOD(GetInterfaceSafetyOptions)(REFIID iid, DWORD* supported, DWORD* enabled) override {
        if (!supported || !enabled) return E_POINTER;
        ComPtr<IUnknown> unknown;
        if (HRESULT hr = QueryInterface(iid, unknown.put_void()); FAILED(hr)) {
            *supported = 0;
            *enabled = 0;
            return hr;
        }
        *supported = SupportedOptions;
        *enabled = m_options;
        return S_OK;
    }

    STDMETHOD(SetInterfaceSafetyOptions)
    (REFIID iid, DWORD optionSetMask, DWORD enabledOptions) override {
        ComPtr<IUnknown> unknown;
        if (FAILED(QueryInterface(iid, unknown.put_void()))) return E_NOINTERFACE;
        if (optionSetMask & ~SupportedOptions) return E_FAIL;
        m_options = (m_options & ~optionSetMask) | (enabledOptions & optionSetMask);
        return S_OK;
    }

protected:
    ~ObjectSafetyImpl() = default;

private:
    DWORD m_options = 0;
};

}  // namespace lobrix
