// SPDX-License-Identifier: LGPL-2.1-or-later
// Self-registration exports of Lobrix.dll.
#include "BrowserKeys.h"
#include "LobrixConfig.h"
#include "LobrixIds.h"
#include "LobrixLib.h"
#include "StrovaFile.h"
#include "com/Result.h"
#include "com/ScriptRegistrar.h"
#include "com/TypeLibrary.h"
#include "com/UniqueHandles.h"
#include "res/resource.h"

#include <cstdio>
#include <iterator>

namespace {

// Each run gets a fresh registrar, so replacements added for one script do not carry over to the
// next.
HRESULT RunScript(UINT resourceId, bool registering) {
    lobrix::ScriptRegistrar registrar;
    LOBRIX_RETURN_IF_FAILED(registrar.Init(LOBRIX_APPID_TEXT));
    if (resourceId == IDR_STROVAFILE) {
        wchar_t miscStatus[16];
        // The status goes into the script as decimal text. The largest DWORD has 10 digits, so 16
        // characters are enough.
        swprintf(miscStatus, std::size(miscStatus), L"%lu",
                 static_cast<unsigned long>(CStrovaFile::kMiscStatus));
        LOBRIX_RETURN_IF_FAILED(registrar.AddReplacement(L"OLEMISC", miscStatus));
    }
    return registrar.Run(resourceId, registering);
}

// The three steps run in order and the first failure ends them, leaving the earlier steps in
// place. The locale scope is declared first so that it spans them all.
HRESULT RegisterMachineWide() {
    lobrix::ThreadLocaleScope locale(LOCALE_SYSTEM_DEFAULT);
    LOBRIX_RETURN_IF_FAILED(RunScript(IDR_LOBRIX, true));
    LOBRIX_RETURN_IF_FAILED(RunScript(IDR_STROVAFILE, true));
    return lobrix::RegisterOwnTypeLib();
}

// The control's script is undone before the library's own, which goes last. A failure on the way
// leaves the later entries registered.
HRESULT UnregisterMachineWide() {
    lobrix::ThreadLocaleScope locale(LOCALE_SYSTEM_DEFAULT);
    LOBRIX_RETURN_IF_FAILED(RunScript(IDR_STROVAFILE, false));
    LOBRIX_RETURN_IF_FAILED(lobrix::UnregisterOwnTypeLib(LIBID_LobrixLib, 1, 0));
    return RunScript(IDR_LOBRIX, false);
}

}  // namespace

// The result is kept in hr before the browser keys are written, so the caller still learns of a
// machine-wide failure.
STDAPI DllRegisterServer() {
    lobrix::ComInitScope com;
    HRESULT hr = RegisterMachineWide();
    // The browser keys are written whatever the machine-wide result: they
    // are the current user's own (HKEY_CURRENT_USER), which a user without
    // the rights for the machine-wide part may still write, and the browser
    // reads them for that user. Their failures never change the result.
    lobrix::WriteBrowserKeys(CLSID_StrovaFile, LOBRIX_ALLOWED_DOMAIN);
    return hr;
}

STDAPI DllUnregisterServer() {
    lobrix::ComInitScope com;
    return UnregisterMachineWide();
}
