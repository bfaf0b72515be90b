// SPDX-License-Identifier: LGPL-2.1-or-later
#include "FileVersion.h"

#include "com/Result.h"
#include "com/UniqueHandles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <memory>
#include <utility>

namespace lobrix {
namespace {

// Room for the library's folder: a drive of 2 characters, a directory of at
// most 255, the closing backslash when the directory lacks one, and the
// terminating null.
constexpr std::size_t kFolderCapacity = 3 + 256;

// A heap block whose size the caller decides. malloc reports failure with
// null; an array new-expression could still throw for a huge count.
struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};
template <class T>
using HeapBlock = std::unique_ptr<T[], FreeBlock>;

template <class T>
HeapBlock<T> AllocateBlock(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    return HeapBlock<T>(static_cast<T*>(std::malloc(count * sizeof(T))));
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "..", and also the forms the system may read as "..": more dots, or dots
// followed by spaces.
bool ClimbsOut(std::wstring_view component) {
    if (component.find_first_not_of(L". ") != std::wstring_view::npos) return false;
    return component.find(L"..") != std::wstring_view::npos;
}

wchar_t AsciiUpper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool EqualsIgnoringCase(std::wstring_view text, std::wstring_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (AsciiUpper(text[i]) != upper[i]) return false;
    }
    return true;
}

// The digits of COM and LPT devices, the superscript one, two and three
// included.
bool IsDeviceDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || c == L'\u00b9' || c == L'\u00b2' || c == L'\u00b3';
}

// The system opens a device, not a file, for a reserved name in any folder,
// whatever follows its first dot and with blanks before that dot.
bool NamesDevice(std::wstring_view component) {
    std::wstring_view base = component;
    if (const std::size_t dot = base.find(L'.'); dot != std::wstring_view::npos)
        base.remove_suffix(base.size() - dot);
    while (!base.empty() && base.back() == L' ') base.remove_suffix(1);

    for (std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (EqualsIgnoringCase(base, device)) return true;
    }
    if (base.size() != 4 || !IsDeviceDigit(base[3])) return false;
    base.remove_suffix(1);
    return EqualsIgnoringCase(base, L"COM") || EqualsIgnoringCase(base, L"LPT");
}

// The folder of a module file, ending in a backslash.
HRESULT ModuleFolder(HINSTANCE module, wchar_t (&folder)[kFolderCapacity]) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return E_FAIL;

    wchar_t drive[3];
    wchar_t directory[256];
    wchar_t name[256];
    wchar_t extension[256];
    if (_wsplitpath_s(path, drive, std::size(drive), directory, std::size(directory), name,
                      std::size(name), extension, std::size(extension)) != 0)
        return E_FAIL;
    swprintf(folder, std::size(folder), L"%ls%ls", drive, directory);
    const std::size_t folderLength = wcslen(folder);
    if (folderLength == 0 || folder[folderLength - 1] != L'\\')
        wcscat_s(folder, std::size(folder), L"\\");
    return S_OK;
}

// The final path of an open file or folder as the system resolves it, links
// followed: "\\?\C:\dir\name". `length` excludes the terminating null.
HRESULT FinalPath(HANDLE handle, HeapBlock<wchar_t>& path, DWORD& length) {
    const DWORD needed =
        GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (needed == 0) return E_FAIL;
    HeapBlock<wchar_t> buffer = AllocateBlock<wchar_t>(needed);
    if (!buffer) return E_OUTOFMEMORY;
    length = GetFinalPathNameByHandleW(handle, buffer.get(), needed,
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // A path that grew between the two calls is not worth a retry.
    if (length == 0 || length >= needed) return E_FAIL;
    path = std::move(buffer);
    return S_OK;
}

// True when `path` lies below `folder`, both final paths: the folder's path
// followed by a separator, so that "C:\dir" does not admit "C:\dir2\x". The
// file system ignores case, and so does this comparison.
bool IsBelowFolder(std::wstring_view path, std::wstring_view folder) {
    while (!folder.empty() && folder.back() == L'\\') folder.remove_suffix(1);
    if (folder.empty() || path.size() <= folder.size() + 1 || path[folder.size()] != L'\\')
        return false;
    return CompareStringOrdinal(path.data(), static_cast<int>(folder.size()), folder.data(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// A name in the folder may be, or pass through, a link that leads out of it.
// The names were checked as text; this checks where the open file really is.
// On success `path` holds the file's final path, which the version query uses
// so that a link swapped after the check cannot redirect it.
HRESULT CheckFileBelowFolder(HANDLE file, const wchar_t* folder, HeapBlock<wchar_t>& path) {
    // A folder opens only with the backup-semantics flag.
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE opened = CreateFileW(folder, FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return E_FAIL;
    const UniqueFile folderHandle(opened);
    HeapBlock<wchar_t> folderPath;
    DWORD folderLength = 0;
    LOBRIX_RETURN_IF_FAILED(FinalPath(folderHandle.get(), folderPath, folderLength));

    HeapBlock<wchar_t> filePath;
    DWORD fileLength = 0;
    LOBRIX_RETURN_IF_FAILED(FinalPath(file, filePath, fileLength));
    if (!IsBelowFolder({filePath.get(), fileLength}, {folderPath.get(), folderLength}))
        return E_INVALIDARG;
    path = std::move(filePath);
    return S_OK;
}

// Opens the file and keeps it open for the version query, so that it cannot
// be renamed or replaced in between. Only a file on disk passes: a device,
// a pipe or a console is refused like a name that leaves the folder.
HRESULT OpenDiskFile(const wchar_t* path, UniqueFile& file) {
    const HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return E_FAIL;
    file.reset(handle);
    if (GetFileType(handle) != FILE_TYPE_DISK) return E_INVALIDARG;
    return S_OK;
}

}  // namespace

bool IsNameInsideFolder(std::wstring_view name) {
    if (name.find(L':') != std::wstring_view::npos) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t stop = start;
        while (stop < name.size() && !IsSeparator(name[stop])) ++stop;
        const std::wstring_view component(name.data() + start, stop - start);
        if (ClimbsOut(component) || NamesDevice(component)) return false;
        start = stop + 1;
    }
    return true;
}

HRESULT GetFileVersionBesideModule(HINSTANCE module, const wchar_t* fileName, BSTR* version) {
    if (!version) return E_INVALIDARG;
    // The name ends at its first null character, for the checks and for use.
    // Counting stops past the longest name allowed: a longer one is refused
    // whatever its true length.
    const std::wstring_view name =
        fileName ? std::wstring_view(fileName, wcsnlen(fileName, kMaxNameLength + 1))
                 : std::wstring_view();
    if (name.empty()) return E_INVALIDARG;
    // No path the system takes is longer than this, so a longer name can
    // name no file; refusing it here keeps the file calls from spending
    // seconds on it.
    if (name.size() > kMaxNameLength) return E_INVALIDARG;
    // The method's own copy of the name is the tail of the full path. Its
    // length comes from the caller, so it is allocated without throwing.
    const HeapBlock<wchar_t> path = AllocateBlock<wchar_t>(kFolderCapacity + name.size());
    if (!path) return E_OUTOFMEMORY;
    if (!IsNameInsideFolder(name)) return E_INVALIDARG;

    wchar_t folder[kFolderCapacity];
    LOBRIX_RETURN_IF_FAILED(ModuleFolder(module, folder));
    const std::size_t folderLength = wcslen(folder);
    wmemcpy(path.get(), folder, folderLength);
    wmemcpy(path.get() + folderLength, name.data(), name.size());
    path[folderLength + name.size()] = L'\0';

    UniqueFile file;
    LOBRIX_RETURN_IF_FAILED(OpenDiskFile(path.get(), file));
    HeapBlock<wchar_t> finalPath;
    LOBRIX_RETURN_IF_FAILED(CheckFileBelowFolder(file.get(), folder, finalPath));

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(finalPath.get(), &handle);
    if (size == 0) return E_FAIL;
    const HeapBlock<BYTE> info = AllocateBlock<BYTE>(size);
    if (!info) return E_OUTOFMEMORY;
    if (!GetFileVersionInfoW(finalPath.get(), 0, size, info.get())) return E_FAIL;

    void* block = nullptr;
    UINT blockSize = 0;
    if (!VerQueryValueW(info.get(), L"\\", &block, &blockSize) || !block ||
        blockSize < sizeof(VS_FIXEDFILEINFO))
        return E_FAIL;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);

    wchar_t text[32];
    swprintf(text, std::size(text), L"%d.%d.%d.%d", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
             LOWORD(fixed->dwFileVersionLS));
    BSTR result = SysAllocString(text);
    if (!result) return E_OUTOFMEMORY;
    *version = result;
    return S_OK;
}

}  // namespace lobrix
