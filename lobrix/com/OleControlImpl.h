// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <ocidl.h>

namespace lobrix {

// A control without mnemonics and without ambient-property needs.
template <class T>
class OleControlImpl : public IOleControl {
public:
    STDMETHOD(GetControlInfo)(CONTROLINFO*) override { return E_NOTIMPL; }
    STDMETHOD(OnMnemonic)(MSG*) override { return E_NOTIMPL; }
    STDMETHOD(OnAmbientPropertyChange)(DISPID) override { return S_OK; }

    STDMETHOD(FreezeEvents)(BOOL freeze) override {
        // Freezes nest. An unmatched thaw stops at 0, since the unsigned count would otherwise
        // wrap to 4294967295.
        ULONG& count = static_cast<T&>(*this).m_freezeEvents;
        if (freeze)
            ++count;
        else if (count > 0)
            --count;
        return S_OK;
    }

protected:
    ~OleControlImpl() = default;
};

}  // namespace lobrix
