// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <ocidl.h>

namespace lobrix {

// No property pages.
class SpecifyPropertyPagesImpl : public ISpecifyPropertyPages {
public:
    STDMETHOD(GetPages)(CAUUID* pages) override {
        if (!pages) return E_POINTER;
        pages->cElems = 0;
        pages->pElems = nullptr;
        return S_OK;
    }

protected:
    ~SpecifyPropertyPagesImpl() = default;
};

}  // namespace lobrix
