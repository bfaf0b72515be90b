// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ControlWindow.h"

#include "Module.h"
#include "Result.h"

#include <olectl.h>

namespace lobrix {
namespace {

constexpr wchar_t kClassName[] = L"Lobrix:ControlWindow";
ATOM g_classAtom = 0;

HRESULT EnsureWindowClass(WNDPROC windowProc) {
    if (g_classAtom) return S_OK;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = ThisModule().Instance();
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kClassName;
    g_classAtom = RegisterClassExW(&windowClass);
    if (!g_classAtom) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

// The child window a notification came from, or null.
HWND NotifyingChild(UINT message, WPARAM wParam, LPARAM lParam) {
    // The sender's handle sits in a different place per message. For WM_COMMAND from a menu or
    // accelerator, and for a window's own scroll bars, lParam is null, so nothing is reflected.
    switch (message) {
        case WM_COMMAND:
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            return reinterpret_cast<HWND>(lParam);
        case WM_NOTIFY:
            return reinterpret_cast<const NMHDR*>(lParam)->hwndFrom;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            // For a menu item hwndItem holds a menu handle rather than a window, so it must not be
            // used as a child.
            return item->CtlType == ODT_MENU ? nullptr : item->hwndItem;
        }
        case WM_DELETEITEM:
            return reinterpret_cast<const DELETEITEMSTRUCT*>(lParam)->hwndItem;
        case WM_COMPAREITEM:
            return reinterpret_cast<const COMPAREITEMSTRUCT*>(lParam)->hwndItem;
        default:
            (void)wParam;
            return nullptr;
    }
}

}  // namespace

bool ReflectNotification(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    HWND child = NotifyingChild(message, wParam, lParam);
    if (!child || !IsWindow(child)) return false;
    // The offset keeps a reflected message distinct from one meant for the child itself:
    // WM_COMMAND, 0x0111, arrives as 0x2111.
    result = SendMessageW(child, OCM__BASE + message, wParam, lParam);
    return true;
}

HRESULT ControlWindow::Create(HWND parent, const RECT& position, MessageHandler* handler) {
    // A second call keeps the existing window and ignores the new parent and position.
    if (m_hwnd) return S_OK;
    LOBRIX_RETURN_IF_FAILED(EnsureWindowClass(WindowProc));
    // The handler already receives messages during this call, while m_hwnd is still null. It must
    // stay alive until Destroy detaches it.
    m_hwnd = CreateWindowExW(kExStyle, kClassName, L"", kStyle, position.left, position.top,
                             position.right - position.left, position.bottom - position.top, parent,
                             nullptr, ThisModule().Instance(), handler);
    if (!m_hwnd) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

void ControlWindow::Destroy() {
    if (!m_hwnd) return;
    HWND hwnd = m_hwnd;
    // Both links are cut before DestroyWindow, because that call sends messages synchronously: the
    // handler no longer sees them, and a nested Destroy returns at once.
    m_hwnd = nullptr;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
}

void ControlWindow::UnregisterWindowClass() {
    if (!g_classAtom) return;
    UnregisterClassW(kClassName, ThisModule().Instance());
    g_classAtom = 0;
}

LRESULT CALLBACK ControlWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // WM_NCCREATE carries the create parameters; before it is handled the user data is zero
        // and the handler lookup yields null.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* handler = reinterpret_cast<MessageHandler*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    LRESULT result = 0;
    if (handler && handler->OnMessage(message, wParam, lParam, result)) return result;
    if (ReflectNotification(message, wParam, lParam, result)) return result;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace lobrix
