// SPDX-License-Identifier: LGPL-2.1-or-later
#include "StrovaFile.h"

#include "FileVersion.h"
#include "com/Module.h"
#include "com/UniqueHandles.h"

using lobrix::MapEntry;

// Supplies the parts particular to this control: its property and interface tables, its scripted
// method and its drawing. Interface queries are answered from the map, and GetVersion passes the
// caller's name on with this library's instance, so the name is taken relative to the library's
// own folder. Each property pairs a name with a function that returns a reference into m_extent,
// so one entry can serve both reading and writing.
const CStrovaFile::PersistedProperty CStrovaFile::kProperties[2] = {
    {L"_cx", [](CStrovaFile& self) -> LONG& { return self.m_extent.cx; }},
    {L"_cy", [](CStrovaFile& self) -> LONG& { return self.m_extent.cy; }},
};

// A third argument names the interface through which a base is reached. IPersist, for example, is
// a base of both IPersistStreamInit and IPersistStorage, so a direct conversion would be
// ambiguous.
const lobrix::InterfaceEntry<CStrovaFile> CStrovaFile::kInterfaceMap[] = {
    MapEntry<CStrovaFile, IStrovaFile>(),
    MapEntry<CStrovaFile, IDispatch, IStrovaFile>(),
    MapEntry<CStrovaFile, IViewObjectEx>(),
    MapEntry<CStrovaFile, IViewObject2, IViewObjectEx>(),
    MapEntry<CStrovaFile, IViewObject, IViewObjectEx>(),
    MapEntry<CStrovaFile, IOleInPlaceObjectWindowless>(),
    MapEntry<CStrovaFile, IOleInPlaceObject, IOleInPlaceObjectWindowless>(),
    MapEntry<CStrovaFile, IOleWindow, IOleInPlaceObjectWindowless>(),
    MapEntry<CStrovaFile, IOleInPlaceActiveObject>(),
    MapEntry<CStrovaFile, IOleControl>(),
    MapEntry<CStrovaFile, IOleObject>(),
    MapEntry<CStrovaFile, IPersistStreamInit>(),
    MapEntry<CStrovaFile, IPersist, IPersistStreamInit>(),
    MapEntry<CStrovaFile, ISupportErrorInfo>(),
    MapEntry<CStrovaFile, ISpecifyPropertyPages>(),
    MapEntry<CStrovaFile, IQuickActivate>(),
    MapEntry<CStrovaFile, IPersistStorage>(),
    MapEntry<CStrovaFile, IDataObject>(),
    MapEntry<CStrovaFile, IProvideClassInfo, IProvideClassInfo2>(),
    MapEntry<CStrovaFile, IProvideClassInfo2>(),
    MapEntry<CStrovaFile, IObjectSafety>(),
};

HRESULT CStrovaFile::InternalQueryInterface(REFIID iid, void** object) {
    return lobrix::QueryFromMap(this, kInterfaceMap, iid, object);
}

STDMETHODIMP CStrovaFile::GetVersion(BSTR strFileName, BSTR* strVersion) {
    return lobrix::GetFileVersionBesideModule(lobrix::ThisModule().Instance(), strFileName,
                                              strVersion);
}

STDMETHODIMP CStrovaFile::InterfaceSupportsErrorInfo(REFIID iid) {
    return IsEqualIID(iid, IID_IStrovaFile) ? S_OK : S_FALSE;
}

HRESULT CStrovaFile::OnDraw(HDC dc, const RECT& bounds) {
    // Keep the caller's clipping region to put it back afterwards.
    lobrix::UniqueHrgn savedClip(CreateRectRgn(0, 0, 0, 0));
    // GetClipRgn returns 1 only when the context has a clipping region; 0 means none and -1 an
    // error.
    const bool hadClip = savedClip && GetClipRgn(dc, savedClip.get()) == 1;

    lobrix::UniqueHrgn boundsRegion(CreateRectRgnIndirect(&bounds));
    // The context takes a copy of the region, so boundsRegion still owns its handle.
    const bool selected = boundsRegion && SelectClipRgn(dc, boundsRegion.get()) != ERROR;

    Rectangle(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    static constexpr wchar_t kText[] = L"ATL 8.0 : StrovaFile";
    // The count leaves out the terminating null: 21 array elements give 20 characters. Bounds of
    // 0, 0, 200, 100 put the middle of the baseline at 100, 50.
    TextOutW(dc, (bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2, kText,
             static_cast<int>(std::size(kText) - 1));

    // A null region removes clipping altogether, which is the state to return to when the caller
    // had none.
    if (selected) SelectClipRgn(dc, hadClip ? savedClip.get() : nullptr);
    return S_OK;
}
