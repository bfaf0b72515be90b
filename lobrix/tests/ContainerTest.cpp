// SPDX-License-Identifier: LGPL-2.1-or-later
// Hosts the control in the platform's ActiveX host window (atl.dll's
// "AtlAxWin") on a real display, and draws it into a memory DC.
#include "LobrixLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lobrix::test {
namespace {

using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxAttachControlFn = HRESULT(WINAPI*)(IUnknown*, HWND, IUnknown**);

// Empties the queue 20 times with a pause of 10 ms after each round, about 200 ms in all, so that
// messages posted late by the host or the display are handled too.
void PumpMessages() {
    MSG message;
    for (int round = 0; round < 20; ++round) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

// A 32-bit top-down DIB section to draw into and read back.
class PixelBuffer {
public:
    PixelBuffer(int width, int height)
        : m_width(width), m_height(height), m_dc(CreateCompatibleDC(nullptr)) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        // A negative height puts the top row first in memory, which lets At and Fill index rows
        // from the top. Rows of 32-bit pixels need no padding, so a row is exactly m_width entries
        // long.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        // The pixel memory belongs to the bitmap, so m_bits is valid only as long as m_bitmap
        // holds it.
        m_bitmap.reset(CreateDIBSection(m_dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        m_bits = static_cast<DWORD*>(bits);
        m_old = SelectObject(m_dc.get(), m_bitmap.get());
    }
    // The destructor body runs before the members are destroyed, so the bitmap is out of the DC
    // when its owner deletes it. The bitmap then goes before the DC, in reverse order of
    // declaration.
    ~PixelBuffer() { SelectObject(m_dc.get(), m_old); }

    HDC Dc() const { return m_dc.get(); }
    DWORD At(int x, int y) const {
        // GDI may batch drawing calls, and the bits are current only after a flush.
        GdiFlush();
        // The top byte carries no colour and GDI may leave anything in it, so it is masked off.
        // Coordinates are not checked against the size.
        return m_bits[y * m_width + x] & 0xffffff;
    }
    void Fill(DWORD color) {
        for (int i = 0; i < m_width * m_height; ++i) m_bits[i] = color;
    }
    // Horizontal extent of black pixels in the rows [top, bottom).
    bool BlackSpan(int top, int bottom, int left, int right, int& first, int& last) const {
        // The start values form an empty span. With left 2 and right 238 they are 238 and 1, so a
        // search that finds nothing ends with last below first and returns false.
        first = right;
        last = left - 1;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                // Only pure black counts; a grey pixel from smoothed text does not widen the span.
                // Both ends are inclusive: black at 90 and 149 gives exactly those two values.
                if (At(x, y) == 0) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        }
        return last >= first;
    }

private:
    int m_width;
    int m_height;
    UniqueHdc m_dc;
    UniqueHbitmap m_bitmap;
    DWORD* m_bits = nullptr;
    HGDIOBJ m_old = nullptr;
};

// Shares the host functions across the suite and gives each test its own library object and host
// window. When atl.dll or one of its two functions is not available, s_hostReady stays false and
// SetUp fails the test instead of calling through a null pointer.
class ContainerTest : public ::testing::Test {
protected:
    // atl.dll stays loaded for the whole run: its window class must outlive
    // every host window.
    static void SetUpTestSuite() {
        HMODULE atl = LoadLibraryW(L"atl.dll");
        if (!atl) return;
        auto winInit = reinterpret_cast<AtlAxWinInitFn>(
            reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")));
        s_attach = reinterpret_cast<AtlAxAttachControlFn>(
            reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxAttachControl")));
        // The window class is registered only when both functions were found, and the host counts
        // as ready only when that call succeeds.
        s_hostReady = winInit && s_attach && winInit();
    }

    void SetUp() override {
        // S_FALSE is accepted as well, so the thread may already be initialized. TearDown balances
        // this call.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(m_library.Loaded());
        ASSERT_TRUE(s_hostReady);
    }
    void TearDown() override {
        // The host goes first, while COM and the library are still there for it to let go of the
        // control. The messages this causes are pumped before COM shuts down.
        m_host.reset();
        PumpMessages();
        CoUninitialize();
    }

    static inline AtlAxAttachControlFn s_attach = nullptr;
    static inline bool s_hostReady = false;
    LobrixLibrary m_library;
    UniqueHwnd m_host;
};

// Copies what a window shows on the display.
void CaptureWindow(HWND window, PixelBuffer& pixels, int width, int height) {
    // Paints the window and its children at once instead of waiting for the next paint message.
    // The pumping afterwards gives the display time to show the result.
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    PumpMessages();
    HDC screen = GetDC(window);
    // This copies from the window's own DC, so the window must be visible for its picture to be
    // found.
    BitBlt(pixels.Dc(), 0, 0, width, height, screen, 0, 0, SRCCOPY);
    ReleaseDC(window, screen);
}

// The control's picture: black frame, white inside, text centred on the
// middle line of the client area.
void ExpectControlPicture(const PixelBuffer& pixels, int width, int height) {
    // The corners belong to the frame, and the points five pixels in from them must already be
    // white.
    EXPECT_EQ(0x000000u, pixels.At(0, 0));
    EXPECT_EQ(0x000000u, pixels.At(width - 1, height - 1));
    EXPECT_EQ(0xffffffu, pixels.At(5, 5));
    EXPECT_EQ(0xffffffu, pixels.At(width - 6, height - 6));
    int first = 0;
    int last = 0;
    // For a height of 100 these are rows 36 to 49, just above the middle line. Columns start at 2
    // and end before width - 2 so that the frame is not taken for text. A failed assertion here
    // leaves only this helper, not the calling test.
    ASSERT_TRUE(pixels.BlackSpan(height / 2 - 14, height / 2, 2, width - 2, first, last));
    EXPECT_GT(last - first, 60) << "the text is wide";
    // For a width of 240 the middle of the text must lie between 116 and 124.
    EXPECT_NEAR(width / 2, (first + last) / 2, 4);
    // Nothing far above the baseline, and the text has no descenders.
    EXPECT_FALSE(pixels.BlackSpan(2, height / 2 - 20, 2, width - 2, first, last));
    // For a height of 100, rows 56 to 97 must hold no black, as rows 2 to 29 above the text.
    EXPECT_FALSE(pixels.BlackSpan(height / 2 + 6, height - 2, 2, width - 2, first, last));
}

// Passing null bounds makes Draw fall back on the control's own position, so the result tells
// whether the control is active without a window. The small buffer only supplies a valid DC, and
// its pixels are not looked at.
HRESULT DrawWithoutBounds(IUnknown* control) {
    auto view = ComPtr<IUnknown>(control).query<IViewObject>();
    PixelBuffer pixels(8, 8);
    return view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, pixels.Dc(), nullptr,
                      nullptr, nullptr, 0);
}

TEST_F(ContainerTest, PlatformHostActivatesTheControlWindowless) {
    // The window text is empty, so the host creates no control by itself and the test can attach
    // its own.
    m_host.reset(CreateWindowExW(0, L"AtlAxWin", L"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(m_host);
    auto control = m_library.Create<IUnknown>();
    ASSERT_TRUE(control);
    ComPtr<IUnknown> container;
    ASSERT_EQ(S_OK, s_attach(control.get(), m_host.get(), container.put()));
    PumpMessages();

    // This host offers windowless activation, so the control has no window
    // of its own, and knows where it is drawn.
    auto inPlace = control.query<IOleInPlaceObject>();
    HWND window = nullptr;
    EXPECT_EQ(E_FAIL, inPlace->GetWindow(&window));
    EXPECT_EQ(nullptr, GetWindow(m_host.get(), GW_CHILD));
    EXPECT_EQ(S_OK, DrawWithoutBounds(control.get()));

    // The host paints the control into its own window.
    RECT client{};
    GetClientRect(m_host.get(), &client);
    PixelBuffer pixels(client.right, client.bottom);
    CaptureWindow(m_host.get(), pixels, client.right, client.bottom);
    ExpectControlPicture(pixels, client.right, client.bottom);

    // Deactivation takes the known position away, so the same call without bounds is now refused.
    ASSERT_EQ(S_OK, inPlace->InPlaceDeactivate());
    EXPECT_EQ(E_INVALIDARG, DrawWithoutBounds(control.get()));
}

// A container site without windowless activation, as older containers are.
class WindowedSite final : public IOleClientSite, public IOleInPlaceSite {
public:
    explicit WindowedSite(HWND window) : m_window(window) {}

    // Both bases derive from IUnknown, so one of them has to stand for the object's identity. The
    // windowless site interfaces get E_NOINTERFACE, which is what steers the control to a window
    // of its own.
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
            *object = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(iid, IID_IOleInPlaceSite) || IsEqualIID(iid, IID_IOleWindow))
            *object = static_cast<IOleInPlaceSite*>(this);
        else
            return (*object = nullptr), E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    // Nothing is deleted at zero, because the site lives on the test's stack. The control must
    // therefore let go of it before the test returns.
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }

    STDMETHOD(SaveObject)() override { return S_OK; }
    STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHOD(GetContainer)(IOleContainer**) override { return E_NOINTERFACE; }
    STDMETHOD(ShowObject)() override { return S_OK; }
    STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }
    STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }

    STDMETHOD(GetWindow)(HWND* window) override { return (*window = m_window), S_OK; }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(CanInPlaceActivate)() override { return S_OK; }
    STDMETHOD(OnInPlaceActivate)() override { return (++activations), S_OK; }
    STDMETHOD(OnUIActivate)() override { return S_OK; }
    STDMETHOD(GetWindowContext)
    (IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position, LPRECT clip,
     LPOLEINPLACEFRAMEINFO) override {
        *frame = nullptr;
        *document = nullptr;
        // The control gets the whole client area, and the clip rectangle is the same, so nothing
        // is cut off. There is no frame or document window to offer.
        GetClientRect(m_window, position);
        *clip = *position;
        return S_OK;
    }
    STDMETHOD(Scroll)(SIZE) override { return E_NOTIMPL; }
    STDMETHOD(OnUIDeactivate)(BOOL) override { return S_OK; }
    STDMETHOD(OnInPlaceDeactivate)() override { return (++deactivations), S_OK; }
    STDMETHOD(DiscardUndoState)() override { return S_OK; }
    STDMETHOD(DeactivateAndUndo)() override { return S_OK; }
    STDMETHOD(OnPosRectChange)(LPCRECT) override { return S_OK; }

    int activations = 0;
    int deactivations = 0;

private:
    HWND m_window;
    ULONG m_refs = 1;
};

TEST_F(ContainerTest, WindowedActivationMakesAChildWindow) {
    m_host.reset(CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 100, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(m_host);
    WindowedSite site(m_host.get());
    auto object = m_library.Create<IOleObject>();
    ASSERT_TRUE(object);
    ASSERT_EQ(S_OK, object->SetClientSite(&site));
    RECT position{};
    GetClientRect(m_host.get(), &position);
    // The rectangle is in client coordinates of the host window, which becomes the parent.
    ASSERT_EQ(S_OK,
              object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, m_host.get(), &position));
    EXPECT_EQ(1, site.activations);

    auto inPlace = object.query<IOleInPlaceObject>();
    HWND window = nullptr;
    ASSERT_EQ(S_OK, inPlace->GetWindow(&window));
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(m_host.get(), GetParent(window));
    // The mask keeps the upper half of the style, where the general window styles are. The lower
    // half is left to the window class and is not compared.
    EXPECT_EQ(0x56000000u, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & 0xffff0000u);
    EXPECT_EQ(0, GetWindowLongPtrW(window, GWL_EXSTYLE));
    RECT own{};
    GetClientRect(window, &own);
    // Equal client sizes also show that the child has no border taking up room.
    EXPECT_EQ(position.right, own.right);
    EXPECT_EQ(position.bottom, own.bottom);

    // The window paints the control.
    PixelBuffer pixels(own.right, own.bottom);
    CaptureWindow(window, pixels, own.right, own.bottom);
    ExpectControlPicture(pixels, own.right, own.bottom);

    ASSERT_EQ(S_OK, inPlace->InPlaceDeactivate());
    // Deactivation must destroy the window and tell the site once, after which the control has no
    // window to report.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(1, site.deactivations);
    EXPECT_EQ(E_FAIL, inPlace->GetWindow(&window));
    // Makes the control drop its pointer to the site before the site goes out of scope.
    object->SetClientSite(nullptr);
}

TEST_F(ContainerTest, DrawShowsRectangleAndCentredText) {
    auto view = m_library.Create<IViewObject>();
    ASSERT_TRUE(view);
    constexpr int kWidth = 240;
    constexpr int kHeight = 100;
    PixelBuffer pixels(kWidth, kHeight);
    // Green is neither the frame's nor the background's colour, so a checked point that Draw
    // leaves unpainted fails the comparison.
    pixels.Fill(0x00ff00);
    // The control is never activated here. Explicit bounds are enough for drawing.
    RECTL bounds{0, 0, kWidth, kHeight};
    ASSERT_EQ(S_OK, view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, pixels.Dc(),
                               &bounds, nullptr, nullptr, 0));
    ExpectControlPicture(pixels, kWidth, kHeight);
}

}  // namespace
}  // namespace lobrix::test
