// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "ComPtr.h"

#include <ocidl.h>
#include <oleidl.h>

namespace lobrix {

// Drawing on request of the container, the view advise sink, and the
// extent and hit tests of an opaque rectangular control.
template <class T>
class ViewObjectExImpl : public IViewObjectEx {
public:
    STDMETHOD(Draw)
    (DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
     BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override {
        T& self = Self();
        if (!dc) return E_INVALIDARG;
        RECT rect{};
        if (bounds) {
            // RECTL and RECT are distinct types, so the edges are copied one by one.
            rect = {bounds->left, bounds->top, bounds->right, bounds->bottom};
        } else {
            // Only a windowless control knows where it is drawn.
            if (!self.m_windowless) return E_INVALIDARG;
            rect = self.m_position;
        }
        return self.DrawContent(dc, rect);
    }

    STDMETHOD(GetColorSet)(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override {
        return E_NOTIMPL;
    }
    STDMETHOD(Freeze)(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(Unfreeze)(DWORD) override { return E_NOTIMPL; }

    STDMETHOD(SetAdvise)(DWORD aspects, DWORD flags, IAdviseSink* sink) override {
        T& self = Self();
        // There is room for one sink: a new one replaces the old, and null clears it.
        self.m_viewSink = ComPtr<IAdviseSink>(sink);
        self.m_viewAspects = aspects;
        self.m_viewAdviseFlags = flags;
        return S_OK;
    }

    STDMETHOD(GetAdvise)(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override {
        T& self = Self();
        // The caller may pass null for a value it does not want.
        if (aspects) *aspects = self.m_viewAspects;
        if (flags) *flags = self.m_viewAdviseFlags;
        if (sink) self.m_viewSink.copy_to(sink);
        return S_OK;
    }

    STDMETHOD(GetExtent)(DWORD, LONG, DVTARGETDEVICE*, LPSIZEL size) override {
        if (!size) return E_POINTER;
        *size = Self().m_extent;
        return S_OK;
    }

    STDMETHOD(GetRect)(DWORD, LPRECTL) override { return E_NOTIMPL; }

    STDMETHOD(GetViewStatus)(DWORD* status) override {
        if (!status) return E_POINTER;
        *status = T::kViewStatus;
        return S_OK;
    }

    // PtInRect leaves out the right and bottom edges: with bounds 0, 0, 240, 100 the point (239,
    // 99) hits and (240, 99) is outside.
    STDMETHOD(QueryHitPoint)
    (DWORD aspect, LPCRECT bounds, POINT location, LONG, DWORD* result) override {
        if (!bounds || !result) return E_POINTER;
        if (aspect != DVASPECT_CONTENT) return E_FAIL;
        *result = PtInRect(bounds, location) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
        return S_OK;
    }

    // Rectangles that only share an edge have no overlap for IntersectRect, so merely touching the
    // bounds counts as outside.
    STDMETHOD(QueryHitRect)
    (DWORD aspect, LPCRECT bounds, LPCRECT location, LONG, DWORD* result) override {
        if (!bounds || !location || !result) return E_POINTER;
        if (aspect != DVASPECT_CONTENT) return E_FAIL;
        RECT overlap{};
        *result = IntersectRect(&overlap, bounds, location) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
        return S_OK;
    }

    STDMETHOD(GetNaturalExtent)
    (DWORD aspect, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO* info, LPSIZEL size) override {
        if (!info || !size) return E_POINTER;
        // Only content sizing is answered. A container that proposes a size of its own gets
        // E_NOTIMPL, and size stays untouched.
        if (aspect != DVASPECT_CONTENT || info->dwExtentMode != DVEXTENT_CONTENT) return E_NOTIMPL;
        *size = Self().m_naturalExtent;
        return S_OK;
    }

protected:
    ~ViewObjectExImpl() = default;

private:
    T& Self() { return static_cast<T&>(*this); }
};

}  // namespace lobrix
