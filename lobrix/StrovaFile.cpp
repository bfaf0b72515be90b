#include "StrovaFile.h"

#include "FileVersion.h"
#include "com/Module.h"
#include "com/UniqueHandles.h"

using lobrix::CastTo;

const CStrovaFile::PersistedProperty CStrovaFile::kProperties[2] = {
    {L"_cx", [](CStrovaFile& self) -> LONG& { return self.m_extent.cx; }},
    {L"_cy", [](CStrovaFile& self) -> LONG& { return self.m_extent.cy; }},
};

const lobrix::InterfaceEntry<CStrovaFile> CStrovaFile::kInterfaceMap[] = {
    {&IID_IStrovaFile, CastTo<CStrovaFile, IStrovaFile>},
    {&IID_IDispatch, CastTo<CStrovaFile, IDispatch, IStrovaFile>},
    {&IID_IViewObjectEx, CastTo<CStrovaFile, IViewObjectEx>},
    {&IID_IViewObject2, CastTo<CStrovaFile, IViewObject2, IViewObjectEx>},
    {&IID_IViewObject, CastTo<CStrovaFile, IViewObject, IViewObjectEx>},
    {&IID_IOleInPlaceObjectWindowless, CastTo<CStrovaFile, IOleInPlaceObjectWindowless>},
    {&IID_IOleInPlaceObject, CastTo<CStrovaFile, IOleInPlaceObject, IOleInPlaceObjectWindowless>},
    {&IID_IOleWindow, CastTo<CStrovaFile, IOleWindow, IOleInPlaceObjectWindowless>},
    {&IID_IOleInPlaceActiveObject, CastTo<CStrovaFile, IOleInPlaceActiveObject>},
    {&IID_IOleControl, CastTo<CStrovaFile, IOleControl>},
    {&IID_IOleObject, CastTo<CStrovaFile, IOleObject>},
    {&IID_IPersistStreamInit, CastTo<CStrovaFile, IPersistStreamInit>},
    {&IID_IPersist, CastTo<CStrovaFile, IPersist, IPersistStreamInit>},
    {&IID_ISupportErrorInfo, CastTo<CStrovaFile, ISupportErrorInfo>},
    {&IID_ISpecifyPropertyPages, CastTo<CStrovaFile, ISpecifyPropertyPages>},
    {&IID_IQuickActivate, CastTo<CStrovaFile, IQuickActivate>},
    {&IID_IPersistStorage, CastTo<CStrovaFile, IPersistStorage>},
    {&IID_IDataObject, CastTo<CStrovaFile, IDataObject>},
    {&IID_IProvideClassInfo, CastTo<CStrovaFile, IProvideClassInfo, IProvideClassInfo2>},
    {&IID_IProvideClassInfo2, CastTo<CStrovaFile, IProvideClassInfo2>},
    {&IID_IObjectSafety, CastTo<CStrovaFile, IObjectSafety>},
};

HRESULT CStrovaFile::InternalQueryInterface(REFIID iid, void** object)
{
    return lobrix::QueryFromMap(this, kInterfaceMap, iid, object);
}

STDMETHODIMP CStrovaFile::GetVersion(BSTR strFileName, BSTR* strVersion)
{
    return lobrix::GetFileVersionBesideModule(lobrix::ThisModule().Instance(), strFileName, strVersion);
}

STDMETHODIMP CStrovaFile::InterfaceSupportsErrorInfo(REFIID iid)
{
    return IsEqualIID(iid, IID_IStrovaFile) ? S_OK : S_FALSE;
}

HRESULT CStrovaFile::OnDraw(HDC dc, const RECT& bounds)
{
    // Keep the caller's clipping region to put it back afterwards.
    lobrix::UniqueHrgn savedClip(CreateRectRgn(0, 0, 0, 0));
    const bool hadClip = savedClip && GetClipRgn(dc, savedClip.get()) == 1;

    lobrix::UniqueHrgn boundsRegion(CreateRectRgnIndirect(&bounds));
    const bool selected = boundsRegion && SelectClipRgn(dc, boundsRegion.get()) != ERROR;

    Rectangle(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    static constexpr wchar_t kText[] = L"ATL 8.0 : StrovaFile";
    TextOutW(dc, (bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2, kText,
             static_cast<int>(std::size(kText) - 1));

    if (selected) SelectClipRgn(dc, hadClip ? savedClip.get() : nullptr);
    return S_OK;
}
