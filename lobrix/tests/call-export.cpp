// SPDX-License-Identifier: LGPL-2.1-or-later
// Loads Lobrix.dll from a path, as an installer or a page's browser would,
// and calls it: the registration exports, or GetVersion on a new control.
//   lobrix_call PATH register|unregister     prints the HRESULT, 0x%08lX
//   lobrix_call PATH version NAME            prints the version or the HRESULT
// Exit code 0 when the call was made, 2 when the library or export is missing.
#include "LobrixLib.h"
#include "com/ComPtr.h"
#include "com/UniqueHandles.h"

#include <cstdio>
#include <cwchar>
#include <string_view>

namespace {

using ExportFn = HRESULT(STDAPICALLTYPE*)();
using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

template <class Fn>
Fn FindExport(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void PrintResult(HRESULT hr) { std::printf("0x%08lX\n", static_cast<unsigned long>(hr)); }

int CallVersion(HMODULE module, const wchar_t* name) {
    auto getClassObject = FindExport<GetClassObjectFn>(module, "DllGetClassObject");
    if (!getClassObject) return 2;
    lobrix::ComPtr<IClassFactory> factory;
    lobrix::ComPtr<IStrovaFile> control;
    HRESULT hr = getClassObject(CLSID_StrovaFile, IID_PPV_ARGS(factory.put()));
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_PPV_ARGS(control.put()));
    lobrix::UniqueBstr version;
    lobrix::UniqueBstr nameText(SysAllocString(name));
    if (SUCCEEDED(hr)) hr = control->GetVersion(nameText.get(), version.put());
    if (FAILED(hr)) {
        PrintResult(hr);
        return 0;
    }
    std::printf("%ls\n", version.get());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lobrix_call PATH register|unregister|version NAME\n");
        return 2;
    }
    lobrix::UniqueHmodule module(LoadLibraryW(argv[1]));
    if (!module) {
        std::fprintf(stderr, "cannot load the library: error %lu\n", GetLastError());
        return 2;
    }
    const std::wstring_view action = argv[2];
    if (action == L"version" && argc == 4) return CallVersion(module.get(), argv[3]);
    const char* exportName = action == L"register"     ? "DllRegisterServer"
                             : action == L"unregister" ? "DllUnregisterServer"
                                                       : nullptr;
    auto call = exportName ? FindExport<ExportFn>(module.get(), exportName) : nullptr;
    if (!call) return 2;
    PrintResult(call());
    return 0;
}
