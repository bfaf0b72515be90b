#include "TypeLibrary.h"

#include "Module.h"

#include <string>

namespace lobrix {

HRESULT LoadOwnTypeLib(ComPtr<ITypeLib>& typeLib)
{
    std::wstring path;
    if (HRESULT hr = ThisModule().FilePath(path); FAILED(hr)) return hr;
    return LoadTypeLibEx(path.c_str(), REGKIND_NONE, typeLib.put());
}

HRESULT LoadOwnTypeInfo(REFGUID guid, ComPtr<ITypeInfo>& typeInfo)
{
    ComPtr<ITypeLib> typeLib;
    if (HRESULT hr = LoadOwnTypeLib(typeLib); FAILED(hr)) return hr;
    return typeLib->GetTypeInfoOfGuid(guid, typeInfo.put());
}

HRESULT RegisterOwnTypeLib()
{
    std::wstring path;
    if (HRESULT hr = ThisModule().FilePath(path); FAILED(hr)) return hr;
    ComPtr<ITypeLib> typeLib;
    if (HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, typeLib.put()); FAILED(hr)) return hr;
    return RegisterTypeLib(typeLib.get(), path.data(), nullptr);
}

HRESULT UnregisterOwnTypeLib(REFGUID libId, WORD major, WORD minor)
{
    // The system kind of this build, so that unregistration finds what
    // registration wrote.
    return UnRegisterTypeLib(libId, major, minor, 0, SYS_WIN64);
}

} // namespace lobrix
