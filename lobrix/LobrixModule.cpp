// SPDX-License-Identifier: LGPL-2.1-or-later
// Entry point and class exports of Lobrix.dll.
#include "StrovaFile.h"
#include "com/ClassFactory.h"
#include "com/ControlWindow.h"
#include "com/Module.h"

// The library's module object.
class CLobrixModule : public lobrix::Module {};

namespace {
CLobrixModule g_module;
}

lobrix::Module& lobrix::ThisModule() { return g_module; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            if (!g_module.Init(instance)) return FALSE;
            DisableThreadLibraryCalls(instance);
            break;
        case DLL_PROCESS_DETACH:
            // At process exit other modules may already be gone; leave it all.
            if (!reserved) lobrix::ControlWindow::UnregisterWindowClass();
            g_module.Term();
            break;
        default:
            break;
    }
    return TRUE;
}

STDAPI DllCanUnloadNow() { return g_module.LockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(classId, CLSID_StrovaFile)) return CLASS_E_CLASSNOTAVAILABLE;
    return lobrix::ClassFactory<CStrovaFile>::Create(iid, object);
}
