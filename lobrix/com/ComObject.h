// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "Module.h"

#include <unknwn.h>

#include <new>

namespace lobrix {

// The reference count of one heap object, which deletes its owner when the
// last reference goes. The count starts at 0; the creator takes the first.
class RefCount {
public:
    ULONG AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

    template <class Owner>
    ULONG Release(Owner* owner) {
        const LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0) delete owner;
        return static_cast<ULONG>(refs);
    }

private:
    LONG m_refs = 0;
};

// The classes below add IUnknown to an object class T, which provides
//   HRESULT InternalQueryInterface(REFIID, void**)   (its interface map)
//   HRESULT FinalConstruct()                           (may fail creation)
// and leaves the IUnknown methods of its interfaces abstract.
// Every live object holds a module lock, so the library stays loaded.

// A standalone object.
template <class T>
class ComObject final : public T {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override {
        return T::InternalQueryInterface(iid, object);
    }
    STDMETHOD_(ULONG, AddRef)() override { return m_refs.AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return m_refs.Release(this); }

private:
    ModuleLock m_moduleLock;
    RefCount m_refs;
};

// The inner part of an aggregated object: its interfaces delegate IUnknown
// to the controlling outer object.
template <class T>
class ContainedObject final : public T {
public:
    explicit ContainedObject(IUnknown* outer) : m_outer(outer) {}

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override {
        return m_outer->QueryInterface(iid, object);
    }
    STDMETHOD_(ULONG, AddRef)() override { return m_outer->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return m_outer->Release(); }

private:
    IUnknown* m_outer;
};

// An aggregated object: this is the non-delegating IUnknown the outer object
// holds; the interfaces it hands out belong to the contained object.
template <class T>
class AggregatedObject final : public IUnknown {
public:
    explicit AggregatedObject(IUnknown* outer) : m_contained(outer) {}
    AggregatedObject(const AggregatedObject&) = delete;
    AggregatedObject& operator=(const AggregatedObject&) = delete;

    HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained.InternalQueryInterface(iid, object);
    }
    STDMETHOD_(ULONG, AddRef)() override { return m_refs.AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return m_refs.Release(this); }

private:
    ModuleLock m_moduleLock;
    RefCount m_refs;
    ContainedObject<T> m_contained;
};

// Creates an object of class T, plain or aggregated, and asks it for iid.
template <class T>
HRESULT CreateComObject(IUnknown* outer, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // An aggregated object may only hand its own IUnknown to the outer object.
    if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;

    // The creation reference keeps the object alive through FinalConstruct;
    // a failed construction or query releases it again.
    auto finish = [&](auto* created) {
        created->AddRef();
        HRESULT hr = created->FinalConstruct();
        if (SUCCEEDED(hr)) hr = created->QueryInterface(iid, object);
        created->Release();
        return hr;
    };
    if (outer) {
        auto* aggregated = new (std::nothrow) AggregatedObject<T>(outer);
        return aggregated ? finish(aggregated) : E_OUTOFMEMORY;
    }
    auto* plain = new (std::nothrow) ComObject<T>();
    return plain ? finish(plain) : E_OUTOFMEMORY;
}

}  // namespace lobrix
