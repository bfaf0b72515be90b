// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// Loads Lobrix.dll from the test program's folder and creates controls
// through its class factory, as a container would without the registry.
#include "LobrixLib.h"
#include "com/ComPtr.h"
#include "com/UniqueHandles.h"

#include <ocidl.h>

namespace lobrix::test {

class LobrixLibrary {
public:
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();

    LobrixLibrary() : m_module(LoadLibraryW(L"Lobrix.dll")) {
        if (!m_module) return;
        m_getClassObject = reinterpret_cast<GetClassObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(m_module.get(), "DllGetClassObject")));
        m_canUnloadNow = reinterpret_cast<CanUnloadNowFn>(
            reinterpret_cast<void*>(GetProcAddress(m_module.get(), "DllCanUnloadNow")));
    }

    bool Loaded() const { return m_module && m_getClassObject && m_canUnloadNow; }
    HMODULE Module() const { return m_module.get(); }

    HRESULT GetClassObject(REFCLSID classId, ComPtr<IClassFactory>& factory) const {
        return m_getClassObject(classId, IID_PPV_ARGS(factory.put()));
    }

    HRESULT CanUnloadNow() const { return m_canUnloadNow(); }

    // A new control, asked for Interface; empty when that fails.
    template <class Interface>
    ComPtr<Interface> Create() const {
        ComPtr<IClassFactory> factory;
        ComPtr<Interface> object;
        if (SUCCEEDED(GetClassObject(CLSID_StrovaFile, factory)))
            factory->CreateInstance(nullptr, IID_PPV_ARGS(object.put()));
        return object;
    }

private:
    UniqueHmodule m_module;
    GetClassObjectFn m_getClassObject = nullptr;
    CanUnloadNowFn m_canUnloadNow = nullptr;
};

}  // namespace lobrix::test
