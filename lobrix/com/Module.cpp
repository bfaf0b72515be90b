// SPDX-License-Identifier: LGPL-2.1-or-later
#include "Module.h"

namespace lobrix {

bool Module::Init(HINSTANCE instance) {
    if (!instance) return false;
    m_instance = instance;
    m_lockCount = 0;
    return true;
}

void Module::Term() { m_instance = nullptr; }

HRESULT Module::FilePath(wchar_t (&path)[MAX_PATH]) const {
    const DWORD length = GetModuleFileNameW(m_instance, path, MAX_PATH);
    if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
    // On truncation GetModuleFileNameW returns the buffer size, so a length of MAX_PATH means a
    // cut-off path.
    if (length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    return S_OK;
}

}  // namespace lobrix
