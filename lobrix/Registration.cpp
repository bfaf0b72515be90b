// Self-registration exports of Lobrix.dll.
#include "BrowserKeys.h"
#include "LobrixConfig.h"
#include "LobrixIds.h"
#include "LobrixLib.h"
#include "StrovaFile.h"
#include "com/ScriptRegistrar.h"
#include "com/TypeLibrary.h"
#include "com/UniqueHandles.h"
#include "res/resource.h"

namespace {

HRESULT RunScript(UINT resourceId, bool registering)
{
    lobrix::ScriptRegistrar registrar;
    if (HRESULT hr = registrar.Init(LOBRIX_APPID_TEXT); FAILED(hr)) return hr;
    if (resourceId == IDR_STROVAFILE) {
        wchar_t miscStatus[16];
        swprintf(miscStatus, std::size(miscStatus), L"%lu", static_cast<unsigned long>(CStrovaFile::kMiscStatus));
        if (HRESULT hr = registrar.AddReplacement(L"OLEMISC", miscStatus); FAILED(hr)) return hr;
    }
    return registrar.Run(resourceId, registering);
}

HRESULT RegisterMachineWide()
{
    lobrix::ThreadLocaleScope locale(LOCALE_SYSTEM_DEFAULT);
    if (HRESULT hr = RunScript(IDR_LOBRIX, true); FAILED(hr)) return hr;
    if (HRESULT hr = RunScript(IDR_STROVAFILE, true); FAILED(hr)) return hr;
    return lobrix::RegisterOwnTypeLib();
}

HRESULT UnregisterMachineWide()
{
    lobrix::ThreadLocaleScope locale(LOCALE_SYSTEM_DEFAULT);
    if (HRESULT hr = RunScript(IDR_STROVAFILE, false); FAILED(hr)) return hr;
    if (HRESULT hr = lobrix::UnregisterOwnTypeLib(LIBID_LobrixLib, 1, 0); FAILED(hr)) return hr;
    return RunScript(IDR_LOBRIX, false);
}

} // namespace

STDAPI DllRegisterServer()
{
    lobrix::ComInitScope com;
    HRESULT hr = RegisterMachineWide();
    // The browser keys are written whatever the machine-wide result.
    lobrix::WriteBrowserKeys(CLSID_StrovaFile, LOBRIX_ALLOWED_DOMAIN);
    return hr;
}

STDAPI DllUnregisterServer()
{
    lobrix::ComInitScope com;
    return UnregisterMachineWide();
}
