// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "ComPtr.h"
#include "Result.h"

#include <oleidl.h>
#include <olectl.h>

namespace lobrix {

// IOleObject of a control: client site, verbs, extent and advise sinks.
// The state lives in ControlBase<T>.
template <class T>
class OleObjectImpl : public IOleObject {
public:
    STDMETHOD(SetClientSite)(IOleClientSite* site) override {
        Self().m_clientSite = ComPtr<IOleClientSite>(site);
        return S_OK;
    }

    STDMETHOD(GetClientSite)(IOleClientSite** site) override {
        if (!site) return E_POINTER;
        // The caller gets its own reference and must release it.
        Self().m_clientSite.copy_to(site);
        return S_OK;
    }

    STDMETHOD(SetHostNames)(LPCOLESTR, LPCOLESTR) override { return S_OK; }

    STDMETHOD(Close)(DWORD saveOption) override {
        T& self = Self();
        // Deactivation comes first, so the control is out of its in-place state before the
        // container saves it and sinks hear of the close.
        self.DeactivateInPlace();
        // Saving needs a dirty control and a site to do it. OLECLOSE_PROMPTSAVE is treated like
        // OLECLOSE_SAVEIFDIRTY, with no question asked; OLECLOSE_NOSAVE skips the step.
        if (self.m_requiresSave && self.m_clientSite &&
            (saveOption == OLECLOSE_SAVEIFDIRTY || saveOption == OLECLOSE_PROMPTSAVE)) {
            self.m_clientSite->SaveObject();
        }
        // Sinks are told last, once any save has been requested.
        if (self.m_oleAdviseHolder) self.m_oleAdviseHolder->SendOnClose();
        return S_OK;
    }

    STDMETHOD(SetMoniker)(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHOD(InitFromData)(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetClipboardData)(DWORD, IDataObject**) override { return E_NOTIMPL; }

    STDMETHOD(DoVerb)(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT position) override {
        T& self = Self();
        switch (verb) {
            case OLEIVERB_PRIMARY:
            case OLEIVERB_SHOW:
            case OLEIVERB_INPLACEACTIVATE:
            case OLEIVERB_UIACTIVATE:
                // The verb is passed along so that T can tell plain in-place activation from UI
                // activation.
                return self.InPlaceActivate(verb, position);
            case OLEIVERB_HIDE:
                self.DeactivateUI();
                // The window is hidden, not destroyed; a windowless control has no handle to hide.
                if (self.m_window.Handle()) ShowWindow(self.m_window.Handle(), SW_HIDE);
                return S_OK;
            case OLEIVERB_OPEN:
            case OLEIVERB_DISCARDUNDOSTATE:
            case OLEIVERB_PROPERTIES:
                // No separate window and no property pages.
                return S_OK;
            default:
                // Positive numbers are the object's own verbs, and an unknown one gets a success
                // code, as OLE prescribes. Unknown negative numbers are predefined verbs that are
                // not supported: 5 yields OLEOBJ_S_INVALIDVERB, -20 yields E_NOTIMPL.
                return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
        }
    }

    STDMETHOD(EnumVerbs)(IEnumOLEVERB** verbs) override {
        return OleRegEnumVerbs(T::ClassId(), verbs);
    }
    STDMETHOD(Update)() override { return S_OK; }
    STDMETHOD(IsUpToDate)() override { return S_OK; }

    STDMETHOD(GetUserClassID)(CLSID* classId) override {
        if (!classId) return E_POINTER;
        *classId = T::ClassId();
        return S_OK;
    }

    STDMETHOD(GetUserType)(DWORD form, LPOLESTR* userType) override {
        return OleRegGetUserType(T::ClassId(), form, userType);
    }

    STDMETHOD(SetExtent)(DWORD aspect, SIZEL* size) override {
        if (aspect != DVASPECT_CONTENT) return E_FAIL;
        if (!size) return E_POINTER;
        T& self = Self();
        // An unchanged size returns early, so a container repeating its layout neither dirties the
        // control nor triggers notifications.
        if (size->cx == self.m_extent.cx && size->cy == self.m_extent.cy) return S_OK;
        self.m_extent = *size;
        self.m_requiresSave = true;
        // The control recomposes on resize.
        self.SendOnDataChange();
        // The new extent must be stored before either notification, as a sink may ask for the
        // picture or size at once.
        self.FireViewChange();
        return S_OK;
    }

    STDMETHOD(GetExtent)(DWORD aspect, SIZEL* size) override {
        if (aspect != DVASPECT_CONTENT) return E_FAIL;
        if (!size) return E_POINTER;
        *size = Self().m_extent;
        return S_OK;
    }

    STDMETHOD(Advise)(IAdviseSink* sink, DWORD* connection) override {
        auto& holder = Self().m_oleAdviseHolder;
        // The holder is created by the first sink, so a control nobody watches goes without one.
        if (!holder) {
            LOBRIX_RETURN_IF_FAILED(CreateOleAdviseHolder(holder.put()));
        }
        return holder->Advise(sink, connection);
    }

    STDMETHOD(Unadvise)(DWORD connection) override {
        auto& holder = Self().m_oleAdviseHolder;
        if (!holder) return OLE_E_NOCONNECTION;
        return holder->Unadvise(connection);
    }

    STDMETHOD(EnumAdvise)(IEnumSTATDATA** advises) override {
        if (!advises) return E_POINTER;
        *advises = nullptr;
        auto& holder = Self().m_oleAdviseHolder;
        // The output is already null here, so a caller that ignores the failure holds no stray
        // pointer.
        if (!holder) return E_FAIL;
        return holder->EnumAdvise(advises);
    }

    STDMETHOD(GetMiscStatus)(DWORD aspect, DWORD* status) override {
        if (!status) return E_POINTER;
        (void)aspect;
        *status = T::kMiscStatus;
        return S_OK;
    }

    STDMETHOD(SetColorScheme)(LOGPALETTE*) override { return E_NOTIMPL; }

protected:
    ~OleObjectImpl() = default;

private:
    T& Self() { return static_cast<T&>(*this); }
};

}  // namespace lobrix
