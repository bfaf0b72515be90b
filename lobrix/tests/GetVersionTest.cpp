// SPDX-License-Identifier: LGPL-2.1-or-later
#include "LobrixLibrary.h"
#include "com/UniqueHandles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// Names of things that are not files in the folder: reserved device names
// (in any component, with any extension, trailing dots or blanks, in any
// case, with superscript digits), and entries of the folder that open as a
// character device or a pipe. All are refused like names that leave the
// folder. Look-alikes that are ordinary names are looked up as files.
const VersionCase kDeviceCases[] = {
    {"serial port", L"COM1", E_INVALIDARG, nullptr},
    {"auxiliary device", L"AUX", E_INVALIDARG, nullptr},
    {"device in a subfolder, with extension", L"sub\\com1.txt", E_INVALIDARG, nullptr},
    {"console", L"CON", E_INVALIDARG, nullptr},
    {"printer, lower case", L"prn", E_INVALIDARG, nullptr},
    {"null device with extension", L"NUL.dll", E_INVALIDARG, nullptr},
    {"port 0", L"COM0", E_INVALIDARG, nullptr},
    {"port 9 after a forward slash", L"sub/Lpt9.dll", E_INVALIDARG, nullptr},
    {"printer port 0", L"lpt0", E_INVALIDARG, nullptr},
    {"console input", L"CONIN$", E_INVALIDARG, nullptr},
    {"console output with extension", L"conout$.txt", E_INVALIDARG, nullptr},
    {"trailing dot", L"COM1.", E_INVALIDARG, nullptr},
    {"trailing dots", L"aux...", E_INVALIDARG, nullptr},
    {"trailing blanks", L"AUX  ", E_INVALIDARG, nullptr},
    {"blank before the extension", L"nul .txt", E_INVALIDARG, nullptr},
    {"two extensions", L"com2.tar.gz", E_INVALIDARG, nullptr},
    {"superscript one", L"COM\u00b9", E_INVALIDARG, nullptr},
    {"superscript two with extension", L"lpt\u00b2.txt", E_INVALIDARG, nullptr},
    {"superscript three", L"Com\u00b3", E_INVALIDARG, nullptr},
    {"device as a folder", L"con\\fixture_2_5_31_0.dll", E_INVALIDARG, nullptr},
    {"character device in the folder", L"special\\null.dll", E_INVALIDARG, nullptr},
    {"pipe in the folder", L"special\\fifo.dll", E_INVALIDARG, nullptr},
    {"port ten is a file name", L"COM10.dll", E_FAIL, nullptr},
    {"longer name", L"console.dll", E_FAIL, nullptr},
    {"device name inside a word", L"sub\\xaux.txt", E_FAIL, nullptr},
};

// Symbolic links in the folder. The names pass the checks on their text;
// where the file really is decides. The outside fixture's folder, binx,
// begins with the name of the control's folder, bin.
const VersionCase kLinkCases[] = {
    {"link to a file outside", L"links\\file.dll", E_INVALIDARG, nullptr},
    {"link to a folder outside", L"links\\folder\\fixture_outside.dll", E_INVALIDARG, nullptr},
    {"link to the root", L"links/root" LOBRIX_BUILD_DIR "/binx/fixture_outside.dll", E_INVALIDARG,
     nullptr},
    {"link to the root and back into the folder",
     L"links/root" LOBRIX_BUILD_DIR "/bin/fixture_2_5_31_0.dll", S_OK, L"2.5.31.0"},
    {"link to a subfolder of the folder", L"links\\inside\\fixture_3_1_4_1.dll", S_OK, L"3.1.4.1"},
    {"real file in a subfolder", L"sub\\fixture_3_1_4_1.dll", S_OK, L"3.1.4.1"},
};

// What one GetVersion call did.
struct Outcome {
    HRESULT hr = E_UNEXPECTED;
    bool untouched = false;
    std::wstring version;
};

// The name is the whole string, null characters included.
Outcome CallGetVersion(IStrovaFile* control, const std::wstring& text) {
    UniqueBstr name(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    // A sentinel the control must leave alone on failure.
    UniqueBstr sentinel(SysAllocString(L"untouched"));
    BSTR version = sentinel.get();
    Outcome outcome;
    outcome.hr = control->GetVersion(name.get(), &version);
    outcome.untouched = version == sentinel.get();
    if (!outcome.untouched && version) {
        outcome.version = version;
        SysFreeString(version);
    }
    return outcome;
}

void ExpectOutcome(const VersionCase& c, const Outcome& outcome) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, outcome.hr);
    if (c.version) {
        EXPECT_FALSE(outcome.untouched);
        EXPECT_EQ(std::wstring(c.version), outcome.version);
    } else {
        EXPECT_TRUE(outcome.untouched);
    }
}

class GetVersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_library.Loaded());
        m_control = m_library.Create<IStrovaFile>();
        ASSERT_TRUE(m_control);
    }

    LobrixLibrary m_library;
    ComPtr<IStrovaFile> m_control;
};

TEST_F(GetVersionTest, TableOfNames) {
    for (const auto& c : kCases) ExpectOutcome(c, CallGetVersion(m_control.get(), c.name));
}

TEST_F(GetVersionTest, LinksLeadingOutOfTheFolder) {
    for (const auto& c : kLinkCases) ExpectOutcome(c, CallGetVersion(m_control.get(), c.name));
}

// No path the system takes is longer than 32,767 units, so a longer name is
// refused before any file call; one of exactly that length is looked up and
// not found. Only the name up to its first null character counts.
TEST_F(GetVersionTest, NameLengthLimit) {
    // Dot components in front of a fixture: the name leads to a real file.
    const auto dotted = [](std::size_t length) {
        const std::wstring file = L"fixture_2_5_31_0.dll";
        std::wstring name;
        for (std::size_t i = 0; i < (length - file.size()) / 2; ++i) name += L".\\";
        return name + file;
    };
    const std::wstring endsEarly =
        std::wstring(L"fixture_2_5_31_0.dll") + L'\0' + std::wstring(40000, L'a');
    struct LengthCase {
        VersionCase expected;
        std::wstring name;
    };
    const LengthCase cases[] = {
        {{"longest name", nullptr, E_FAIL, nullptr}, std::wstring(32767, L'a')},
        {{"one unit longer", nullptr, E_INVALIDARG, nullptr}, std::wstring(32768, L'a')},
        {{"one unit longer, leading to a fixture", nullptr, E_INVALIDARG, nullptr}, dotted(32768)},
        {{"66,000 units leading to a fixture", nullptr, E_INVALIDARG, nullptr}, dotted(66000)},
        {{"long string whose name ends early", nullptr, S_OK, L"2.5.31.0"}, endsEarly},
    };
    ASSERT_EQ(32768u, cases[2].name.size());
    ASSERT_EQ(66000u, cases[3].name.size());
    for (const auto& c : cases) ExpectOutcome(c.expected, CallGetVersion(m_control.get(), c.name));
}

// Opening a device may never return, so the device table runs on a thread
// of its own and the test waits for it a bounded time. A stuck call is left
// behind; its thread holds its own reference to the library.
TEST(GetVersionDevices, RefusedWithoutOpeningThem) {
    struct Run {
        std::vector<Outcome> outcomes;
        std::atomic<std::size_t> started{0};
        std::promise<void> done;
    };
    auto run = std::make_shared<Run>();
    std::future<void> finished = run->done.get_future();
    std::thread([run] {
        LobrixLibrary library;
        if (auto control = library.Create<IStrovaFile>()) {
            for (const auto& c : kDeviceCases) {
                ++run->started;
                run->outcomes.push_back(CallGetVersion(control.get(), c.name));
            }
        }
        run->done.set_value();
    }).detach();

    if (finished.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        const std::size_t started = run->started;
        FAIL() << "no return within a minute from "
               << (started ? kDeviceCases[started - 1].what : "creating the control");
    }
    ASSERT_EQ(std::size(kDeviceCases), run->outcomes.size()) << "no control";
    for (std::size_t i = 0; i < std::size(kDeviceCases); ++i)
        ExpectOutcome(kDeviceCases[i], run->outcomes[i]);
}

// A name longer than the memory left is refused as too long before the
// method makes its own copy of it: the copy would fail, and the call must
// not end the host. ctest runs this under a data limit of 512 MiB and sets
// LOBRIX_MEMORY_LIMIT; a name of 300 MB fits under it once, not twice.
TEST(GetVersionOutOfMemory, HugeNameIsRefusedNotFatal) {
    if (!std::getenv("LOBRIX_MEMORY_LIMIT"))
        GTEST_SKIP() << "needs the memory limit that ctest sets";
    LobrixLibrary library;
    auto control = library.Create<IStrovaFile>();
    ASSERT_TRUE(control);

    constexpr UINT kLength = 150'000'000;
    UniqueBstr name(SysAllocStringLen(nullptr, kLength));
    ASSERT_TRUE(name) << "the name itself must fit";
    wmemset(name.get(), L'a', kLength);
    void* probe = std::malloc(std::size_t{kLength} * sizeof(wchar_t));
    const bool limited = probe == nullptr;
    std::free(probe);
    ASSERT_TRUE(limited) << "the memory limit is not in force";

    BSTR sentinel = SysAllocString(L"untouched");
    BSTR version = sentinel;
    EXPECT_EQ(E_INVALIDARG, control->GetVersion(name.get(), &version));
    EXPECT_EQ(sentinel, version);
    SysFreeString(sentinel);
}

TEST_F(GetVersionTest, NullNameAndNullOutPointer) {
    BSTR version = nullptr;
    EXPECT_EQ(E_INVALIDARG, m_control->GetVersion(nullptr, &version));
    EXPECT_EQ(nullptr, version);

    UniqueBstr name(SysAllocString(L"fixture_2_5_31_0.dll"));
    EXPECT_EQ(E_INVALIDARG, m_control->GetVersion(name.get(), nullptr));
}

TEST_F(GetVersionTest, NameEndsAtFirstNullCharacter) {
    // "sub\.." followed by a hidden tail must not reach the parent folder.
    const wchar_t text[] = L"sub\\..\0x";
    UniqueBstr name(SysAllocStringLen(text, static_cast<UINT>(std::size(text) - 1)));
    BSTR version = nullptr;
    EXPECT_EQ(E_INVALIDARG, m_control->GetVersion(name.get(), &version));
}

TEST_F(GetVersionTest, ScriptCallThroughIDispatch) {
    auto dispatch = m_control.query<IDispatch>();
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
    ASSERT_EQ(S_OK, dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                     &result, nullptr, nullptr));
    ASSERT_EQ(VT_BSTR, result.vt);
    EXPECT_EQ(std::wstring(L"2.5.31.0"), std::wstring(result.bstrVal));
    VariantClear(&result);
    VariantClear(&argument);
}

}  // namespace
}  // namespace lobrix::test
