#include "LobrixLibrary.h"
#include "com/UniqueBstr.h"

#include <gtest/gtest.h>

#include <string>

namespace lobrix::test {
namespace {

struct VersionCase {
    const char* what;
    const wchar_t* name;
    HRESULT expected;
    const wchar_t* version;
};

// The fixture DLLs are built beside Lobrix.dll with known version resources.
const VersionCase kCases[] = {
    {"plain version", L"fixture_2_5_31_0.dll", S_OK, L"2.5.31.0"},
    {"largest and smallest parts", L"fixture_65535_0_7_0.dll", S_OK, L"65535.0.7.0"},
    {"product version is ignored", L"fixture_product_differs.dll", S_OK, L"1.2.3.4"},
    {"subfolder", L"sub\\fixture_3_1_4_1.dll", S_OK, L"3.1.4.1"},
    {"forward slashes", L"sub/fixture_3_1_4_1.dll", S_OK, L"3.1.4.1"},
    {"harmless dot component", L".\\sub\\.\\fixture_3_1_4_1.dll", S_OK, L"3.1.4.1"},
    {"no version resource", L"fixture_no_version.dll", E_FAIL, nullptr},
    {"missing file", L"no_such_file.dll", E_FAIL, nullptr},
    {"a folder", L"sub", E_FAIL, nullptr},
    {"empty name", L"", E_INVALIDARG, nullptr},
    {"climbs out", L"..\\bin\\fixture_2_5_31_0.dll", E_INVALIDARG, nullptr},
    {"climbs out after a subfolder", L"sub/../../bin/fixture_2_5_31_0.dll", E_INVALIDARG, nullptr},
    {"climbs out with dots and a space", L"sub\\.. \\fixture_2_5_31_0.dll", E_INVALIDARG, nullptr},
    {"three dots", L"...\\fixture_2_5_31_0.dll", E_INVALIDARG, nullptr},
    {"drive letter", L"C:\\windows\\system32\\kernel32.dll", E_INVALIDARG, nullptr},
    {"stream qualifier", L"fixture_2_5_31_0.dll:stream", E_INVALIDARG, nullptr},
};

class GetVersionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_library.Loaded());
        m_control = m_library.Create<IStrovaFile>(IID_IStrovaFile);
        ASSERT_TRUE(m_control);
    }

    LobrixLibrary m_library;
    ComPtr<IStrovaFile> m_control;
};

TEST_F(GetVersionTest, TableOfNames)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        UniqueBstr name(SysAllocString(c.name));
        // A sentinel the control must leave alone on failure.
        BSTR sentinel = SysAllocString(L"untouched");
        BSTR version = sentinel;
        HRESULT hr = m_control->GetVersion(name.get(), &version);
        EXPECT_EQ(c.expected, hr);
        if (c.version) {
            ASSERT_NE(sentinel, version);
            EXPECT_EQ(std::wstring(c.version), std::wstring(version));
            SysFreeString(version);
        } else {
            EXPECT_EQ(sentinel, version);
        }
        SysFreeString(sentinel);
    }
}

TEST_F(GetVersionTest, NullNameAndNullOutPointer)
{
    BSTR version = nullptr;
    EXPECT_EQ(E_INVALIDARG, m_control->GetVersion(nullptr, &version));
    EXPECT_EQ(nullptr, version);

    UniqueBstr name(SysAllocString(L"fixture_2_5_31_0.dll"));
    EXPECT_EQ(E_INVALIDARG, m_control->GetVersion(name.get(), nullptr));
}

TEST_F(GetVersionTest, NameEndsAtFirstNullCharacter)
{
    // "sub\.." followed by a hidden tail must not reach the parent folder.
    const wchar_t text[] = L"sub\\..\0x";
    UniqueBstr name(SysAllocStringLen(text, static_cast<UINT>(std::size(text) - 1)));
    BSTR version = nullptr;
    EXPECT_EQ(E_INVALIDARG, m_control->GetVersion(name.get(), &version));
}

TEST_F(GetVersionTest, ScriptCallThroughIDispatch)
{
    auto dispatch = m_control.query<IDispatch>(IID_IDispatch);
    ASSERT_TRUE(dispatch);
    wchar_t methodName[] = L"GetVersion";
    LPOLESTR names[] = {methodName};
    DISPID id = 0;
    ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
    EXPECT_EQ(1, id);

    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = SysAllocString(L"fixture_2_5_31_0.dll");
    DISPPARAMS params{&argument, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(S_OK, dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                                     nullptr));
    ASSERT_EQ(VT_BSTR, result.vt);
    EXPECT_EQ(std::wstring(L"2.5.31.0"), std::wstring(result.bstrVal));
    VariantClear(&result);
    VariantClear(&argument);
}

} // namespace
} // namespace lobrix::test
