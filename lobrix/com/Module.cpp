#include "Module.h"

namespace lobrix {

bool Module::Init(HINSTANCE instance)
{
    if (!instance) return false;
    m_instance = instance;
    m_lockCount = 0;
    return true;
}

void Module::Term()
{
    m_instance = nullptr;
}

HRESULT Module::FilePath(std::wstring& path) const
{
    wchar_t buffer[MAX_PATH];
    DWORD length = GetModuleFileNameW(m_instance, buffer, MAX_PATH);
    if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
    if (length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    path.assign(buffer, length);
    return S_OK;
}

} // namespace lobrix
