// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <windows.h>

namespace lobrix {

// Receives the messages of a control's own window, and of a windowless
// control through its container.
class MessageHandler {
public:
    // Returns true when the message was handled and `result` is set.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;

protected:
    ~MessageHandler() = default;
};

// The child window of a windowed, in-place active control. Messages the
// handler leaves alone are reflected to the child that sent them, as
// notifications, and otherwise go to the default window procedure.
class ControlWindow {
public:
    static constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    static constexpr DWORD kExStyle = 0;

    ControlWindow() = default;
    ControlWindow(const ControlWindow&) = delete;
    ControlWindow& operator=(const ControlWindow&) = delete;
    ~ControlWindow() { Destroy(); }

    HRESULT Create(HWND parent, const RECT& position, MessageHandler* handler);
    void Destroy();
    HWND Handle() const { return m_hwnd; }

    // Called when the library leaves a process.
    static void UnregisterWindowClass();

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hwnd = nullptr;
};

// Sends a notification that a child sent to its parent back to the child,
// as OCM__BASE plus the message. Returns false when nothing was reflected.
bool ReflectNotification(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

}  // namespace lobrix
