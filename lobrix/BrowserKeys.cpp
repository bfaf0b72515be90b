// SPDX-License-Identifier: LGPL-2.1-or-later
#include "BrowserKeys.h"

#include "com/UniqueHandles.h"

#include <cstdio>
#include <iterator>

namespace lobrix {

// Builds two registry paths as text, creates the deeper one and then sets a value in the key above
// it. The order matters: creating the AllowedDomains path also creates the missing keys on the
// way, so the later open, which creates nothing itself, finds the iexplore key. A step that fails
// ends the function without a report, leaving whatever earlier steps wrote.
void WriteBrowserKeys(const CLSID& classId, const wchar_t* domain) {
    wchar_t classText[64];
    swprintf(classText, std::size(classText),
             L"{%08lX-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             static_cast<unsigned long>(classId.Data1), classId.Data2, classId.Data3,
             classId.Data4[0], classId.Data4[1], classId.Data4[2], classId.Data4[3],
             classId.Data4[4], classId.Data4[5], classId.Data4[6], classId.Data4[7]);
    wchar_t browserKey[MAX_PATH];
    int length = swprintf(
        browserKey, std::size(browserKey),
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\%ls\\iexplore", classText);
    // A negative result means the text did not fit, so a cut-off path never becomes a key.
    if (length < 0) return;
    wchar_t domainKey[MAX_PATH];
    length =
        swprintf(domainKey, std::size(domainKey), L"%ls\\AllowedDomains\\%ls", browserKey, domain);
    if (length < 0) return;

    UniqueRegKey created;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, domainKey, 0, nullptr, 0, KEY_CREATE_SUB_KEY, nullptr,
                        created.put(), nullptr) != ERROR_SUCCESS)
        return;
    created.reset();

    UniqueRegKey browser;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, browserKey, 0, KEY_SET_VALUE, browser.put()) !=
        ERROR_SUCCESS)
        return;
    const DWORD flags = 4;
    RegSetValueExW(browser.get(), L"Flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags),
                   sizeof(flags));
}

}  // namespace lobrix
