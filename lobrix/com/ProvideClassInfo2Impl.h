// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "ComPtr.h"
#include "Result.h"
#include "TypeLibrary.h"

#include <ocidl.h>

namespace lobrix {

// Class information from the embedded type library. The class has no
// source (event) interface.
template <const CLSID* ClassId>
class ProvideClassInfo2Impl : public IProvideClassInfo2 {
public:
    STDMETHOD(GetClassInfo)(ITypeInfo** typeInfo) override {
        if (!typeInfo) return E_POINTER;
        *typeInfo = nullptr;
        ComPtr<ITypeInfo> info;
        LOBRIX_RETURN_IF_FAILED(LoadOwnTypeInfo(*ClassId, info));
        *typeInfo = info.detach();
        return S_OK;
    }

    STDMETHOD(GetGUID)(DWORD kind, GUID* guid) override {
        if (!guid) return E_POINTER;
        (void)kind;
        *guid = GUID_NULL;
        return E_FAIL;
    }

protected:
    ~ProvideClassInfo2Impl() = default;
};

}  // namespace lobrix
