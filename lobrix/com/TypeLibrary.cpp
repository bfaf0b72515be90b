// SPDX-License-Identifier: LGPL-2.1-or-later
#include "TypeLibrary.h"

#include "Module.h"
#include "Result.h"

namespace lobrix {

HRESULT LoadOwnTypeLib(ComPtr<ITypeLib>& typeLib) {
    wchar_t path[MAX_PATH];
    LOBRIX_RETURN_IF_FAILED(ThisModule().FilePath(path));
    return LoadTypeLibEx(path, REGKIND_NONE, typeLib.put());
}

HRESULT LoadOwnTypeInfo(REFGUID guid, ComPtr<ITypeInfo>& typeInfo) {
    ComPtr<ITypeLib> typeLib;
    LOBRIX_RETURN_IF_FAILED(LoadOwnTypeLib(typeLib));
    // Fails when the library describes no type with this guid.
    return typeLib->GetTypeInfoOfGuid(guid, typeInfo.put());
}

HRESULT RegisterOwnTypeLib() {
    wchar_t path[MAX_PATH];
    LOBRIX_RETURN_IF_FAILED(ThisModule().FilePath(path));
    ComPtr<ITypeLib> typeLib;
    LOBRIX_RETURN_IF_FAILED(LoadTypeLibEx(path, REGKIND_NONE, typeLib.put()));
    // Loading with REGKIND_NONE registered nothing, so this call alone writes the entries, without
    // a help directory.
    return RegisterTypeLib(typeLib.get(), path, nullptr);
}

HRESULT UnregisterOwnTypeLib(REFGUID libId, WORD major, WORD minor) {
    // The system kind of this build, so that unregistration finds what
    // registration wrote.
    return UnRegisterTypeLib(libId, major, minor, 0, SYS_WIN64);
}

}  // namespace lobrix
