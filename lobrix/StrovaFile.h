// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "LobrixLib.h"
#include "com/ControlBase.h"
#include "com/DataObjectImpl.h"
#include "com/DispatchImpl.h"
#include "com/InPlaceObjectImpl.h"
#include "com/InterfaceMap.h"
#include "com/ObjectSafetyImpl.h"
#include "com/OleControlImpl.h"
#include "com/OleObjectImpl.h"
#include "com/PersistImpl.h"
#include "com/ProvideClassInfo2Impl.h"
#include "com/QuickActivateImpl.h"
#include "com/PropertyPagesImpl.h"
#include "com/ViewObjectExImpl.h"

// The version-reporting control: a plain full control whose one scripted
// method reports the file version of a file installed beside it.
class CStrovaFile : public lobrix::DispatchImpl<IStrovaFile>,
                    public lobrix::PersistStreamInitImpl<CStrovaFile>,
                    public lobrix::OleControlImpl<CStrovaFile>,
                    public lobrix::OleObjectImpl<CStrovaFile>,
                    public lobrix::OleInPlaceActiveObjectImpl<CStrovaFile>,
                    public lobrix::ViewObjectExImpl<CStrovaFile>,
                    public lobrix::OleInPlaceObjectWindowlessImpl<CStrovaFile>,
                    public ISupportErrorInfo,
                    public lobrix::PersistStorageImpl<CStrovaFile>,
                    public lobrix::SpecifyPropertyPagesImpl,
                    public lobrix::QuickActivateImpl<CStrovaFile>,
                    public lobrix::DataObjectImpl<CStrovaFile>,
                    public lobrix::ProvideClassInfo2Impl<&CLSID_StrovaFile>,
                    public lobrix::ObjectSafetyImpl<INTERFACESAFE_FOR_UNTRUSTED_CALLER |
                                                    INTERFACESAFE_FOR_UNTRUSTED_DATA>,
                    public lobrix::ControlBase<CStrovaFile> {
public:
    // The flags add up as 0x20000 + 0x100 + 0x80 + 0x10 + 0x1 = 0x20191. The registration script
    // receives this constant in decimal, so changing a flag changes what is registered, and the
    // assertion below then stops the build.
    static constexpr DWORD kMiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE |
                                         OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE |
                                         OLEMISC_RECOMPOSEONRESIZE;
    // Registration writes this value as the number 131473; pages and
    // containers read it there.
    static_assert(kMiscStatus == 0x20191);
    // Two inches square, in HIMETRIC units.
    static constexpr SIZEL kInitialExtent = {5080, 5080};
    static constexpr DWORD kPersistVersion = 0x0800;

    // Ties a property name to the LONG behind it. The table is static and shared by all controls,
    // so the accessor takes the control whose field is wanted.
    struct PersistedProperty {
        const wchar_t* name;
        LONG& (*field)(CStrovaFile&);
    };
    // The bound must agree with the definition, so a further property means changing both.
    static const PersistedProperty kProperties[2];

    static const CLSID& ClassId() { return CLSID_StrovaFile; }

    // Called by the QueryInterface of ComObject and AggregatedObject. It has a name of its own
    // because, in an aggregated control, QueryInterface goes to the outer object and would not
    // consult this control's map.
    HRESULT InternalQueryInterface(REFIID iid, void** object);

    // IStrovaFile
    STDMETHOD(GetVersion)(BSTR strFileName, BSTR* strVersion) override;

    // ISupportErrorInfo
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID iid) override;

    // ControlBase::DrawContent calls this through a cast to the control class, not a virtual call,
    // so it has to stay accessible to that base.
    HRESULT OnDraw(HDC dc, const RECT& bounds);

private:
    // The initializer in the source file sets the length, so the array's size is unknown to code
    // that sees only this declaration.
    static const lobrix::InterfaceEntry<CStrovaFile> kInterfaceMap[];
};
