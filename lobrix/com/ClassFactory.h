// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "ComObject.h"

#include <unknwn.h>

namespace lobrix {

// Class factory for the object class T, which creates plain or aggregated
// objects. The factory itself holds a module lock while it lives.
template <class T>
class ClassFactory final : public IClassFactory {
public:
    // The count starts at 0, so the extra reference keeps the factory alive during the query. On
    // success the count goes 1, 2, 1 and the caller holds the last reference; on E_NOINTERFACE it
    // goes 1, 0 and the factory is deleted.
    static HRESULT Create(REFIID iid, void** object) {
        auto* factory = new (std::nothrow) ClassFactory();
        if (!factory) return E_OUTOFMEMORY;
        factory->AddRef();
        HRESULT hr = factory->QueryInterface(iid, object);
        factory->Release();
        return hr;
    }

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return m_refs.AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return m_refs.Release(this); }

    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** object) override {
        // With a non-null outer, iid must be IID_IUnknown; CreateComObject refuses others with
        // CLASS_E_NOAGGREGATION.
        return CreateComObject<T>(outer, iid, object);
    }
    STDMETHOD(LockServer)(BOOL lock) override {
        // The lock is taken on the module, not on this factory, so it outlasts the factory and
        // needs its own matching unlock.
        if (lock)
            ThisModule().Lock();
        else
            ThisModule().Unlock();
        return S_OK;
    }

private:
    ModuleLock m_moduleLock;
    RefCount m_refs;
};

}  // namespace lobrix
