// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <ocidl.h>
#include <oleidl.h>

namespace lobrix {

// In-place object of a control that may run windowless.
template <class T>
class OleInPlaceObjectWindowlessImpl : public IOleInPlaceObjectWindowless {
public:
    STDMETHOD(GetWindow)(HWND* hwnd) override {
        if (!hwnd) return E_POINTER;
        *hwnd = Self().m_window.Handle();
        return *hwnd ? S_OK : E_FAIL;
    }

    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(InPlaceDeactivate)() override { return Self().DeactivateInPlace(); }
    STDMETHOD(UIDeactivate)() override { return Self().DeactivateUI(); }

    STDMETHOD(SetObjectRects)(LPCRECT position, LPCRECT clip) override {
        if (!position || !clip) return E_POINTER;
        // Both rectangles are passed by reference, which is why null is refused beforehand.
        return Self().SetRects(*position, *clip);
    }

    STDMETHOD(ReactivateAndUndo)() override { return E_NOTIMPL; }

    STDMETHOD(OnWindowMessage)
    (UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (!result) return E_POINTER;
        *result = 0;
        // S_FALSE tells the container that the message was not handled and that default processing
        // is up to it. The result was zeroed first, so it is defined in that case too.
        return Self().OnMessage(message, wParam, lParam, *result) ? S_OK : S_FALSE;
    }

    STDMETHOD(GetDropTarget)(IDropTarget**) override { return E_NOTIMPL; }

protected:
    ~OleInPlaceObjectWindowlessImpl() = default;

private:
    T& Self() { return static_cast<T&>(*this); }
};

// The active object a container talks to while the control is UI active.
template <class T>
class OleInPlaceActiveObjectImpl : public IOleInPlaceActiveObject {
public:
    STDMETHOD(GetWindow)(HWND* hwnd) override {
        if (!hwnd) return E_POINTER;
        *hwnd = Self().m_window.Handle();
        return *hwnd ? S_OK : E_FAIL;
    }

    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    // S_FALSE leaves the keystroke to the container.
    STDMETHOD(TranslateAccelerator)(LPMSG) override { return S_FALSE; }
    STDMETHOD(OnFrameWindowActivate)(BOOL) override { return S_OK; }

    STDMETHOD(OnDocWindowActivate)(BOOL activate) override {
        // Losing the document window ends UI activation only; the control is not deactivated in
        // place here, and activation alone does not restore the UI state.
        if (!activate) Self().DeactivateUI();
        return S_OK;
    }

    STDMETHOD(ResizeBorder)(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHOD(EnableModeless)(BOOL) override { return S_OK; }

protected:
    ~OleInPlaceActiveObjectImpl() = default;

private:
    T& Self() { return static_cast<T&>(*this); }
};

}  // namespace lobrix
