// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "ComPtr.h"

#include <oaidl.h>

namespace lobrix {

// The type library embedded in this library's own file, loaded without
// touching the registry, so that IDispatch works before registration.
HRESULT LoadOwnTypeLib(ComPtr<ITypeLib>& typeLib);
HRESULT LoadOwnTypeInfo(REFGUID guid, ComPtr<ITypeInfo>& typeInfo);

// Registration of the embedded type library for this library's path.
HRESULT RegisterOwnTypeLib();
HRESULT UnregisterOwnTypeLib(REFGUID libId, WORD major, WORD minor);

}  // namespace lobrix
