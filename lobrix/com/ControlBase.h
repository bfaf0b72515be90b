// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "ComPtr.h"
#include "ControlWindow.h"
#include "Result.h"

#include <ocidl.h>
#include <oleidl.h>

namespace lobrix {

// State and behaviour shared by the control interfaces: the container's
// sites, the extent, in-place activation (windowed or windowless) and
// drawing. T is the control class; it provides
//   HRESULT OnDraw(HDC dc, const RECT& bounds)
//   static const CLSID& ClassId(), static constexpr DWORD kMiscStatus,
//   static constexpr SIZEL kInitialExtent.
template <class T>
class ControlBase : public MessageHandler {
public:
    static constexpr DWORD kViewStatus = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;

    // CreateComObject calls this on the concrete type, so a control can hide it with its own
    // version; a failure there discards the new object.
    HRESULT FinalConstruct() { return S_OK; }

    // Brings the control in-place active first and then, for OLEIVERB_UIACTIVATE, UI active. A
    // stage already reached is skipped. Without a client site it does nothing and still returns
    // S_OK. A null position means the rectangle comes from the site's window context.
    HRESULT InPlaceActivate(LONG verb, const RECT* position = nullptr) {
        if (!m_clientSite) return S_OK;
        if (!m_inPlaceActive) {
            LOBRIX_RETURN_IF_FAILED(EnterInPlaceActive(position));
        }
        if (m_window.Handle() && verb != OLEIVERB_HIDE) ShowWindow(m_window.Handle(), SW_SHOW);
        if (verb == OLEIVERB_UIACTIVATE && !m_uiActive) {
            LOBRIX_RETURN_IF_FAILED(EnterUIActive());
        }
        m_clientSite->ShowObject();
        return S_OK;
    }

    // Undoes activation in reverse order. The UI state goes first because DeactivateUI still needs
    // the in-place site, and the sites are released last because they receive the notices.
    HRESULT DeactivateInPlace() {
        if (!m_inPlaceActive) return S_OK;
        DeactivateUI();
        // Cleared before the window goes and the site is told, so a nested call returns at once
        // and a WM_KILLFOCUS during destruction is not passed to the site.
        m_inPlaceActive = false;
        if (m_windowless) {
            if (m_windowlessSite) m_windowlessSite->OnInPlaceDeactivateEx(TRUE);
        } else {
            m_window.Destroy();
            if (m_inPlaceSite) m_inPlaceSite->OnInPlaceDeactivate();
        }
        m_windowless = false;
        m_windowlessSite.reset();
        m_inPlaceSite.reset();
        return S_OK;
    }

    // What the in-place site tells about the frame and document around us.
    // Empty (no frame, no document, zero rectangles) when there is no site
    // or it cannot tell, so callers use it without checking.
    struct WindowContext {
        ComPtr<IOleInPlaceFrame> frame;
        ComPtr<IOleInPlaceUIWindow> document;
        RECT position{};
        RECT clip{};
        // The first member carries the structure's size, which the container expects to be filled
        // in before the call.
        OLEINPLACEFRAMEINFO frameInfo{sizeof(OLEINPLACEFRAMEINFO), FALSE, nullptr, nullptr, 0};
    };

    WindowContext FetchWindowContext() {
        WindowContext context;
        if (m_inPlaceSite && SUCCEEDED(m_inPlaceSite->GetWindowContext(
                                 context.frame.put(), context.document.put(), &context.position,
                                 &context.clip, &context.frameInfo)))
            return context;
        // A failed call may have filled some of the fields, so a fresh context is returned instead
        // of the partial one.
        return WindowContext{};
    }

    HRESULT DeactivateUI() {
        if (!m_uiActive) return S_OK;
        // Cleared before the calls out, so a container that asks for deactivation again from
        // inside them gets an immediate return.
        m_uiActive = false;
        const WindowContext context = FetchWindowContext();
        if (context.document) context.document->SetActiveObject(nullptr, nullptr);
        if (context.frame) context.frame->SetActiveObject(nullptr, nullptr);
        if (m_inPlaceSite) m_inPlaceSite->OnUIDeactivate(FALSE);
        return S_OK;
    }

    HRESULT SetRects(const RECT& position, const RECT& clip) {
        (void)clip;
        // Recorded even without a window, since a windowless control has no other record of its
        // place.
        m_position = position;
        if (m_window.Handle()) {
            // The rectangle holds edges while SetWindowPos wants a size: 10, 20, 110, 70 becomes a
            // window at 10, 20 that is 100 wide and 50 high.
            SetWindowPos(m_window.Handle(), nullptr, position.left, position.top,
                         position.right - position.left, position.bottom - position.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return S_OK;
    }

    // Draws the content for a draw request or a paint message.
    HRESULT DrawContent(HDC dc, const RECT& bounds) { return Self().OnDraw(dc, bounds); }

    // Asks for a redraw: the container repaints an active control, and view
    // advise sinks hear of the change otherwise.
    void FireViewChange() {
        if (m_inPlaceActive) {
            if (m_windowless && m_windowlessSite) m_windowlessSite->InvalidateRect(nullptr, TRUE);
            if (m_window.Handle()) InvalidateRect(m_window.Handle(), nullptr, TRUE);
            return;
        }
        SendOnViewChange(DVASPECT_CONTENT);
    }

    void SendOnViewChange(DWORD aspect) {
        if (m_viewSink) m_viewSink->OnViewChange(aspect, -1);
    }

    void SendOnDataChange() {
        if (m_dataAdviseHolder)
            m_dataAdviseHolder->SendOnDataChange(static_cast<IDataObject*>(&Self()), 0, 0);
    }

    // Returns true only for a message dealt with completely, with result set. The focus and mouse
    // cases act on the message but return false, so it is still reported as unhandled.
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        (void)wParam;
        (void)lParam;
        switch (message) {
            case WM_PAINT:
                return OnPaint(result);
            case WM_SETFOCUS:
            case WM_KILLFOCUS:
                // The query on an empty client site yields an empty pointer, so no separate check
                // for a missing site is needed.
                if (auto site = m_clientSite.template query<IOleControlSite>();
                    site && m_inPlaceActive) {
                    site->OnFocus(message == WM_SETFOCUS);
                }
                return false;
            case WM_MOUSEACTIVATE:
                InPlaceActivate(OLEIVERB_UIACTIVATE);
                return false;
            default:
                return false;
        }
    }

    // The container's sites and advise sinks.
    ComPtr<IOleClientSite> m_clientSite;
    ComPtr<IOleInPlaceSite> m_inPlaceSite;
    ComPtr<IOleInPlaceSiteWindowless> m_windowlessSite;
    ComPtr<IOleAdviseHolder> m_oleAdviseHolder;
    ComPtr<IDataAdviseHolder> m_dataAdviseHolder;
    ComPtr<IAdviseSink> m_viewSink;
    DWORD m_viewAspects = 0;
    DWORD m_viewAdviseFlags = 0;

    // T is still incomplete when this base class is instantiated. A default member initializer is
    // compiled only when a constructor needs it, so the constants of T can be used here.
    SIZEL m_extent = T::kInitialExtent;
    SIZEL m_naturalExtent = T::kInitialExtent;
    RECT m_position{};
    ControlWindow m_window;
    bool m_inPlaceActive = false;
    bool m_uiActive = false;
    bool m_windowless = false;
    bool m_requiresSave = false;
    ULONG m_freezeEvents = 0;

protected:
    ControlBase() = default;
    virtual ~ControlBase() = default;

private:
    // Valid only because T derives from ControlBase<T>; the protected constructor keeps a
    // ControlBase from being created on its own.
    T& Self() { return static_cast<T&>(*this); }

    // Needs a client site, which InPlaceActivate checks. The site is asked for permission, then
    // told of the activation, and only then is a window created. Each failure path leaves the
    // control inactive with no in-place site held.
    HRESULT EnterInPlaceActive(const RECT* requestedPosition) {
        m_windowlessSite = m_clientSite.template query<IOleInPlaceSiteWindowless>();
        // The windowless site interface derives from IOleInPlaceSite, so one pointer serves both
        // members. The ComPtr constructor adds a reference, so each member releases its own.
        if (m_windowlessSite)
            m_inPlaceSite = ComPtr<IOleInPlaceSite>(m_windowlessSite.get());
        else
            m_inPlaceSite = m_clientSite.template query<IOleInPlaceSite>();
        if (!m_inPlaceSite) return E_FAIL;
        // S_FALSE is a success code that means no, so the answer is compared with S_OK instead of
        // being tested with FAILED.
        if (m_inPlaceSite->CanInPlaceActivate() != S_OK) {
            m_windowlessSite.reset();
            m_inPlaceSite.reset();
            return E_FAIL;
        }

        m_windowless = m_windowlessSite && m_windowlessSite->CanWindowlessActivate() == S_OK;
        HRESULT hr = S_OK;
        if (m_windowlessSite) {
            BOOL noRedraw = FALSE;
            hr = m_windowlessSite->OnInPlaceActivateEx(&noRedraw,
                                                       m_windowless ? ACTIVATE_WINDOWLESS : 0);
        } else {
            hr = m_inPlaceSite->OnInPlaceActivate();
        }
        if (FAILED(hr)) {
            m_windowless = false;
            m_windowlessSite.reset();
            m_inPlaceSite.reset();
            return hr;
        }
        // Set before the window is created: if creation fails, DeactivateInPlace would otherwise
        // return early, and the site would never hear that the activation it accepted has ended.
        m_inPlaceActive = true;

        const WindowContext context = FetchWindowContext();
        RECT position = requestedPosition ? *requestedPosition : context.position;
        m_position = position;

        if (!m_windowless) {
            HWND parent = nullptr;
            m_inPlaceSite->GetWindow(&parent);
            if (HRESULT created = m_window.Create(parent, position, this); FAILED(created)) {
                DeactivateInPlace();
                return created;
            }
        }
        // For a windowless control this just records the rectangle; otherwise it also places the
        // new window.
        SetRects(position, context.clip);
        return S_OK;
    }

    HRESULT EnterUIActive() {
        // Set before the site and frame are called, so a UI activation request arriving during
        // those calls does not start the work again.
        m_uiActive = true;
        m_inPlaceSite->OnUIActivate();
        // SetFocus sends WM_SETFOCUS before it returns, so OnMessage reports the focus to the
        // control site during this call.
        if (!m_windowless && m_window.Handle()) SetFocus(m_window.Handle());
        const WindowContext context = FetchWindowContext();
        auto* active = static_cast<IOleInPlaceActiveObject*>(&Self());
        if (context.document) {
            context.document->SetActiveObject(active, nullptr);
            // A null border space tells the container that the control brings no toolbars of its
            // own.
            context.document->SetBorderSpace(nullptr);
        }
        if (context.frame) {
            context.frame->SetActiveObject(active, nullptr);
            context.frame->SetBorderSpace(nullptr);
        }
        return S_OK;
    }

    bool OnPaint(LRESULT& result) {
        HWND hwnd = m_window.Handle();
        if (!hwnd) return false;
        PAINTSTRUCT paint{};
        // BeginPaint also validates the update region; without that, Windows would keep sending
        // WM_PAINT.
        HDC dc = BeginPaint(hwnd, &paint);
        if (dc) {
            RECT client{};
            GetClientRect(hwnd, &client);
            DrawContent(dc, client);
            // Pairs with a successful BeginPaint only, hence its place inside the check.
            EndPaint(hwnd, &paint);
        }
        result = 0;
        return true;
    }
};

}  // namespace lobrix
