#include "FileVersion.h"

#include <oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace lobrix {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "..", and also the forms the system may read as "..": more dots, or dots
// followed by spaces.
bool ClimbsOut(const std::wstring& component)
{
    if (component.find_first_not_of(L". ") != std::wstring::npos) return false;
    return component.find(L"..") != std::wstring::npos;
}

} // namespace

bool IsNameInsideFolder(const std::wstring& name)
{
    if (name.find(L':') != std::wstring::npos) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        if (ClimbsOut(name.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

HRESULT ModuleFolder(HINSTANCE module, std::wstring& folder)
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return E_FAIL;

    wchar_t drive[3];
    wchar_t directory[256];
    wchar_t name[256];
    wchar_t extension[256];
    if (_wsplitpath_s(path, drive, std::size(drive), directory, std::size(directory), name, std::size(name),
                      extension, std::size(extension)) != 0)
        return E_FAIL;
    folder = drive;
    folder += directory;
    if (folder.empty() || folder.back() != L'\\') folder += L'\\';
    return S_OK;
}

HRESULT GetFileVersionBesideModule(HINSTANCE module, const wchar_t* fileName, BSTR* version)
{
    if (!version) return E_INVALIDARG;
    // The name ends at its first null character, for the checks and for use.
    const std::wstring name = fileName ? fileName : L"";
    if (name.empty()) return E_INVALIDARG;
    if (!IsNameInsideFolder(name)) return E_INVALIDARG;

    std::wstring path;
    if (HRESULT hr = ModuleFolder(module, path); FAILED(hr)) return hr;
    path += name;

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) return E_FAIL;
    std::unique_ptr<BYTE[]> info(new (std::nothrow) BYTE[size]);
    if (!info) return E_OUTOFMEMORY;
    if (!GetFileVersionInfoW(path.c_str(), 0, size, info.get())) return E_FAIL;

    void* block = nullptr;
    UINT blockSize = 0;
    if (!VerQueryValueW(info.get(), L"\\", &block, &blockSize) || !block || blockSize < sizeof(VS_FIXEDFILEINFO))
        return E_FAIL;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);

    wchar_t text[32];
    swprintf(text, std::size(text), L"%d.%d.%d.%d", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
             HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    BSTR result = SysAllocString(text);
    if (!result) return E_OUTOFMEMORY;
    *version = result;
    return S_OK;
}

} // namespace lobrix
