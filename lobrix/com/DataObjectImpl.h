// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "ComPtr.h"
#include "Result.h"

#include <objidl.h>

namespace lobrix {

// The control's picture as a metafile, and data advise sinks.
template <class T>
class DataObjectImpl : public IDataObject {
public:
    STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium) return E_POINTER;
        *medium = STGMEDIUM{};
        // tymed is a bit mask, so a caller offering several media, such as TYMED_MFPICT |
        // TYMED_ISTREAM, still gets the metafile.
        if ((format->tymed & TYMED_MFPICT) == 0) return DATA_E_FORMATETC;
        return RenderMetafile(*medium);
    }

    STDMETHOD(GetDataHere)(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHOD(QueryGetData)(FORMATETC*) override { return E_NOTIMPL; }
    STDMETHOD(GetCanonicalFormatEtc)(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    STDMETHOD(SetData)(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(EnumFormatEtc)(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }

    STDMETHOD(DAdvise)
    (FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override {
        auto& holder = Self().m_dataAdviseHolder;
        if (!holder) {
            LOBRIX_RETURN_IF_FAILED(CreateDataAdviseHolder(holder.put()));
        }
        return holder->Advise(this, format, flags, sink, connection);
    }

    STDMETHOD(DUnadvise)(DWORD connection) override {
        auto& holder = Self().m_dataAdviseHolder;
        // Without a holder no connection was ever made, so there is no cookie that could match.
        if (!holder) return OLE_E_NOCONNECTION;
        return holder->Unadvise(connection);
    }

    STDMETHOD(EnumDAdvise)(IEnumSTATDATA** advises) override {
        if (!advises) return E_POINTER;
        *advises = nullptr;
        auto& holder = Self().m_dataAdviseHolder;
        if (!holder) return E_FAIL;
        return holder->EnumAdvise(advises);
    }

protected:
    ~DataObjectImpl() = default;

private:
    T& Self() { return static_cast<T&>(*this); }

    // Draws the control into a metafile in HIMETRIC units of its extent.
    HRESULT RenderMetafile(STGMEDIUM& medium) {
        T& self = Self();
        const SIZEL extent = self.m_extent;
        HDC dc = CreateMetaFileW(nullptr);
        if (!dc) return E_OUTOFMEMORY;
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowOrgEx(dc, 0, 0, nullptr);
        // The window extent makes one logical unit one HIMETRIC unit: an extent of 2540 by 1270 is
        // drawn in those coordinates and describes a picture of 1 by 0.5 inch, whatever size it is
        // played back at.
        SetWindowExtEx(dc, extent.cx, extent.cy, nullptr);
        const RECT bounds{0, 0, extent.cx, extent.cy};
        self.DrawContent(dc, bounds);
        // Closing the metafile also ends the device context, so from here on only the metafile
        // handle needs cleaning up on failure.
        HMETAFILE metafile = CloseMetaFile(dc);
        if (!metafile) return E_OUTOFMEMORY;

        HGLOBAL memory = GlobalAlloc(GMEM_SHARE | GMEM_MOVEABLE, sizeof(METAFILEPICT));
        auto* picture = memory ? static_cast<METAFILEPICT*>(GlobalLock(memory)) : nullptr;
        if (!picture) {
            if (memory) GlobalFree(memory);
            DeleteMetaFile(metafile);
            return E_OUTOFMEMORY;
        }
        picture->mm = MM_ANISOTROPIC;
        picture->xExt = extent.cx;
        picture->yExt = extent.cy;
        picture->hMF = metafile;
        GlobalUnlock(memory);
        medium.tymed = TYMED_MFPICT;
        medium.hMetaFilePict = memory;
        // A null pUnkForRelease makes the receiver free the medium, with ReleaseStgMedium,
        // including the metafile inside it.
        medium.pUnkForRelease = nullptr;
        return S_OK;
    }
};

}  // namespace lobrix
