// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <unknwn.h>

#include <cstddef>

namespace lobrix {

// One row of an object's interface map: the interface identifier and how to
// reach that interface from the object. `Via` names the base class through
// which an interface is reached when the object inherits it more than once.
template <class T>
struct InterfaceEntry {
    const IID* iid;
    IUnknown* (*cast)(T* object);
};

template <class T, class Interface, class Via = Interface>
IUnknown* CastTo(T* object) {
    return reinterpret_cast<IUnknown*>(static_cast<Interface*>(static_cast<Via*>(object)));
}

// The row for Interface, with the identifier the interface type declares.
template <class T, class Interface, class Via = Interface>
constexpr InterfaceEntry<T> MapEntry() {
    return {&__uuidof(Interface), CastTo<T, Interface, Via>};
}

// Answers QueryInterface from the map in its order; IID_IUnknown is answered
// with the first entry.
template <class T, std::size_t N>
HRESULT QueryFromMap(T* object, const InterfaceEntry<T> (&map)[N], REFIID iid, void** result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
        IUnknown* unknown = map[0].cast(object);
        unknown->AddRef();
        *result = unknown;
        return S_OK;
    }
    for (const auto& entry : map) {
        if (IsEqualIID(iid, *entry.iid)) {
            IUnknown* unknown = entry.cast(object);
            unknown->AddRef();
            *result = unknown;
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

}  // namespace lobrix
