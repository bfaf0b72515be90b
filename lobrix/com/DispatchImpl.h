// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "ComPtr.h"
#include "Result.h"
#include "TypeLibrary.h"

#include <oaidl.h>

namespace lobrix {

// IDispatch for a dual interface, served by its description in the
// embedded type library. The type information is loaded on first use.
template <class Interface>
class DispatchImpl : public Interface {
public:
    STDMETHOD(GetTypeInfoCount)(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }

    STDMETHOD(GetTypeInfo)(UINT index, LCID, ITypeInfo** typeInfo) override {
        if (!typeInfo) return E_POINTER;
        *typeInfo = nullptr;
        // The count reported is 1, so 0 is the single valid index.
        if (index != 0) return DISP_E_BADINDEX;
        LOBRIX_RETURN_IF_FAILED(EnsureTypeInfo());
        m_typeInfo.copy_to(typeInfo);
        return S_OK;
    }

    STDMETHOD(GetIDsOfNames)(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        // COM reserves this argument and requires IID_NULL.
        if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        LOBRIX_RETURN_IF_FAILED(EnsureTypeInfo());
        return m_typeInfo->GetIDsOfNames(names, count, ids);
    }

    STDMETHOD(Invoke)
    (DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
     EXCEPINFO* exception, UINT* argumentError) override {
        if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        LOBRIX_RETURN_IF_FAILED(EnsureTypeInfo());
        // The type information calls through the vtable of the interface it describes, so it must
        // get the pointer to exactly that base, not to the whole object.
        return m_typeInfo->Invoke(static_cast<Interface*>(this), id, flags, params, result,
                                  exception, argumentError);
    }

protected:
    ~DispatchImpl() = default;

private:
    HRESULT EnsureTypeInfo() {
        if (m_typeInfo) return S_OK;
        return LoadOwnTypeInfo(__uuidof(Interface), m_typeInfo);
    }

    ComPtr<ITypeInfo> m_typeInfo;
};

}  // namespace lobrix
