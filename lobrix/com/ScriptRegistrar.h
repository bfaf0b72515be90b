// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "ComPtr.h"

#include <windows.h>

namespace lobrix {

// The platform's registrar interface, provided by atl.dll on Windows and on
// Wine. It runs registration scripts with the NoRemove/ForceRemove/Delete
// markers and named values.
MIDL_INTERFACE("44EC053B-400F-11D0-9DCD-00A0C90391D3")
IRegistrar : public IUnknown {
    STDMETHOD(AddReplacement)(LPCOLESTR key, LPCOLESTR item) = 0;
    STDMETHOD(ClearReplacements)() = 0;
    STDMETHOD(ResourceRegisterSz)(LPCOLESTR resourceFile, LPCOLESTR id, LPCOLESTR type) = 0;
    STDMETHOD(ResourceUnregisterSz)(LPCOLESTR resourceFile, LPCOLESTR id, LPCOLESTR type) = 0;
    STDMETHOD(FileRegister)(LPCOLESTR fileName) = 0;
    STDMETHOD(FileUnregister)(LPCOLESTR fileName) = 0;
    STDMETHOD(StringRegister)(LPCOLESTR data) = 0;
    STDMETHOD(StringUnregister)(LPCOLESTR data) = 0;
    STDMETHOD(ResourceRegister)(LPCOLESTR resourceFile, UINT id, LPCOLESTR type) = 0;
    STDMETHOD(ResourceUnregister)(LPCOLESTR resourceFile, UINT id, LPCOLESTR type) = 0;
};

}  // namespace lobrix

__CRT_UUID_DECL(lobrix::IRegistrar, 0x44ec053b, 0x400f, 0x11d0, 0x9d, 0xcd, 0x00, 0xa0, 0xc9, 0x03,
                0x91, 0xd3)

namespace lobrix {

// Runs the "REGISTRY" resources of this library through the platform's
// registrar, with the replacements every script of the library gets.
class ScriptRegistrar {
public:
    // Creates the registrar and adds APPID, MODULE and MODULE_RAW.
    HRESULT Init(const wchar_t* appId);
    HRESULT AddReplacement(const wchar_t* name, const wchar_t* value);
    HRESULT Run(UINT resourceId, bool registering);

private:
    ComPtr<IRegistrar> m_registrar;
    wchar_t m_modulePath[MAX_PATH] = {};
};

}  // namespace lobrix
