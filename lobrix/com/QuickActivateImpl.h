// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "ComPtr.h"

#include <ocidl.h>

#include <cstddef>

namespace lobrix {

// Activation in one call: the container hands over its site and view sink
// and learns the control's status. The control fires no events.
template <class T>
class QuickActivateImpl : public IQuickActivate {
public:
    STDMETHOD(QuickActivate)(QACONTAINER* container, QACONTROL* control) override {
        if (!container || !control) return E_POINTER;
        // A container may pass a structure that ends right after pAdviseSink, since no later field
        // is read.
        if (container->cbSize < offsetof(QACONTAINER, pAdviseSink) + sizeof(container->pAdviseSink))
            return E_INVALIDARG;
        ULONG size = control->cbSize;
        if (size < sizeof(QACONTROL)) return E_INVALIDARG;

        T& self = Self();
        if (container->pClientSite)
            static_cast<IOleObject&>(self).SetClientSite(container->pClientSite);
        if (container->pAdviseSink)
            static_cast<IViewObject&>(self).SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);

        *control = QACONTROL{};
        // Clearing the structure wiped the caller's size, so the saved value goes back in.
        control->cbSize = size;
        control->dwMiscStatus = T::kMiscStatus;
        control->dwViewStatus = T::kViewStatus;
        return S_OK;
    }

    STDMETHOD(SetContentExtent)(LPSIZEL size) override {
        return static_cast<IOleObject&>(Self()).SetExtent(DVASPECT_CONTENT, size);
    }

    STDMETHOD(GetContentExtent)(LPSIZEL size) override {
        return static_cast<IOleObject&>(Self()).GetExtent(DVASPECT_CONTENT, size);
    }

protected:
    ~QuickActivateImpl() = default;

private:
    T& Self() { return static_cast<T&>(*this); }
};

}  // namespace lobrix
