#include "ScriptRegistrar.h"

#include "Module.h"

namespace lobrix {
namespace {

const CLSID kClsidRegistrar = {0x44ec053a, 0x400f, 0x11d0, {0x9d, 0xcd, 0x00, 0xa0, 0xc9, 0x03, 0x91, 0xd3}};
const IID kIidRegistrar = {0x44ec053b, 0x400f, 0x11d0, {0x9d, 0xcd, 0x00, 0xa0, 0xc9, 0x03, 0x91, 0xd3}};

// Script strings are quoted with single quotes, so a quote in the value
// must be doubled.
std::wstring DoubleSingleQuotes(const std::wstring& text)
{
    std::wstring result;
    result.reserve(text.size());
    for (wchar_t c : text) {
        result += c;
        if (c == L'\'') result += L'\'';
    }
    return result;
}

} // namespace

HRESULT ScriptRegistrar::Init(const wchar_t* appId)
{
    if (HRESULT hr = ThisModule().FilePath(m_modulePath); FAILED(hr)) return hr;
    if (HRESULT hr = CoCreateInstance(kClsidRegistrar, nullptr, CLSCTX_INPROC_SERVER, kIidRegistrar,
                                      m_registrar.put_void());
        FAILED(hr))
        return hr;
    if (HRESULT hr = AddReplacement(L"APPID", appId); FAILED(hr)) return hr;
    if (HRESULT hr = AddReplacement(L"MODULE", DoubleSingleQuotes(m_modulePath).c_str()); FAILED(hr)) return hr;
    return AddReplacement(L"MODULE_RAW", m_modulePath.c_str());
}

HRESULT ScriptRegistrar::AddReplacement(const wchar_t* name, const wchar_t* value)
{
    return m_registrar->AddReplacement(name, value);
}

HRESULT ScriptRegistrar::Run(UINT resourceId, bool registering)
{
    if (registering) return m_registrar->ResourceRegister(m_modulePath.c_str(), resourceId, L"REGISTRY");
    return m_registrar->ResourceUnregister(m_modulePath.c_str(), resourceId, L"REGISTRY");
}

} // namespace lobrix
