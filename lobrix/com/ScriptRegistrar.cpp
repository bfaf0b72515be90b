// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ScriptRegistrar.h"

#include "Module.h"
#include "Result.h"

#include <cstddef>

namespace lobrix {
namespace {

const CLSID kClsidRegistrar = {
    0x44ec053a, 0x400f, 0x11d0, {0x9d, 0xcd, 0x00, 0xa0, 0xc9, 0x03, 0x91, 0xd3}};

// Room for a module path that is all single quotes.
using QuotedPath = wchar_t[2 * MAX_PATH];

// Script strings are quoted with single quotes, so a quote in the value
// must be doubled.
void DoubleSingleQuotes(const wchar_t* text, QuotedPath& quoted) {
    // A path of 259 quotes becomes 518 characters plus the terminator, which fits the 520 places.
    // For example, it's becomes it''s.
    std::size_t length = 0;
    for (; *text; ++text) {
        quoted[length++] = *text;
        if (*text == L'\'') quoted[length++] = L'\'';
    }
    quoted[length] = L'\0';
}

}  // namespace

HRESULT ScriptRegistrar::Init(const wchar_t* appId) {
    LOBRIX_RETURN_IF_FAILED(ThisModule().FilePath(m_modulePath));
    LOBRIX_RETURN_IF_FAILED(CoCreateInstance(kClsidRegistrar, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_PPV_ARGS(m_registrar.put())));
    LOBRIX_RETURN_IF_FAILED(AddReplacement(L"APPID", appId));
    QuotedPath quoted;
    DoubleSingleQuotes(m_modulePath, quoted);
    LOBRIX_RETURN_IF_FAILED(AddReplacement(L"MODULE", quoted));
    return AddReplacement(L"MODULE_RAW", m_modulePath);
}

HRESULT ScriptRegistrar::AddReplacement(const wchar_t* name, const wchar_t* value) {
    return m_registrar->AddReplacement(name, value);
}

HRESULT ScriptRegistrar::Run(UINT resourceId, bool registering) {
    // The registrar opens the file by this name, so it gets the path with its quotes undoubled.
    if (registering) return m_registrar->ResourceRegister(m_modulePath, resourceId, L"REGISTRY");
    return m_registrar->ResourceUnregister(m_modulePath, resourceId, L"REGISTRY");
}

}  // namespace lobrix
