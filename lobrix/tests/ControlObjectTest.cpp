// SPDX-License-Identifier: LGPL-2.1-or-later
#include "LobrixLibrary.h"
#include "com/PlatformUuids.h"

#include <gtest/gtest.h>

#include <objsafe.h>
#include <olectl.h>

#include <vector>

namespace lobrix::test {
namespace {

class ControlObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Exactly S_OK is wanted: a thread left initialized by an earlier test would give S_FALSE
        // and fail here.
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_TRUE(m_library.Loaded());
    }
    void TearDown() override { CoUninitialize(); }

    LobrixLibrary m_library;
};

TEST_F(ControlObjectTest, AnswersItsInterfaceMap) {
    // The list holds derived interfaces along with their bases, such as IViewObjectEx with
    // IViewObject2 and IViewObject, because QueryInterface has to know each of them by its own
    // identifier.
    const IID* const answered[] = {
        &IID_IStrovaFile,       &IID_IDispatch,          &IID_IViewObjectEx,
        &IID_IViewObject2,      &IID_IViewObject,        &IID_IOleInPlaceObjectWindowless,
        &IID_IOleInPlaceObject, &IID_IOleWindow,         &IID_IOleInPlaceActiveObject,
        &IID_IOleControl,       &IID_IOleObject,         &IID_IPersistStreamInit,
        &IID_IPersist,          &IID_ISupportErrorInfo,  &IID_ISpecifyPropertyPages,
        &IID_IQuickActivate,    &IID_IPersistStorage,    &IID_IDataObject,
        &IID_IProvideClassInfo, &IID_IProvideClassInfo2, &IID_IObjectSafety,
    };
    auto control = m_library.Create<IUnknown>();
    ASSERT_TRUE(control);
    for (const IID* iid : answered) {
        ComPtr<IUnknown> part;
        ASSERT_EQ(S_OK, control->QueryInterface(*iid, part.put_void()));
        // Every interface leads back to the same identity.
        auto identity = part.query<IUnknown>();
        // COM compares objects by their IUnknown pointer, so it must be the same one whichever
        // interface the query starts from.
        EXPECT_EQ(control.get(), identity.get());
    }
    ComPtr<IUnknown> missing;
    EXPECT_EQ(E_NOINTERFACE, control->QueryInterface(IID_IPersistPropertyBag, missing.put_void()));
    EXPECT_EQ(E_NOINTERFACE,
              control->QueryInterface(IID_IConnectionPointContainer, missing.put_void()));
}

TEST_F(ControlObjectTest, ClassFactoryServesOnlyItsClass) {
    ComPtr<IClassFactory> factory;
    // An interface identifier is used as a class identifier here: the library knows the value, but
    // not as a class. The second try uses a class that belongs to another server.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, m_library.GetClassObject(IID_IStrovaFile, factory));
    EXPECT_FALSE(factory);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, m_library.GetClassObject(CLSID_StdFont, factory));
}

TEST_F(ControlObjectTest, CanUnloadFollowsObjectsAndLocks) {
    EXPECT_EQ(S_OK, m_library.CanUnloadNow());
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, m_library.GetClassObject(CLSID_StrovaFile, factory));
    // A live factory alone is enough to keep the library loaded.
    EXPECT_EQ(S_FALSE, m_library.CanUnloadNow());

    ComPtr<IUnknown> control;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_PPV_ARGS(control.put())));
    ASSERT_EQ(S_OK, factory->LockServer(TRUE));
    // The factory goes first, so the next answers depend only on the control and the server lock.
    factory.reset();
    EXPECT_EQ(S_FALSE, m_library.CanUnloadNow());
    control.reset();
    EXPECT_EQ(S_FALSE, m_library.CanUnloadNow()) << "the server lock still holds";

    // The lock is counted for the library and not for one factory, so a new factory can take back
    // what the old one locked.
    ASSERT_EQ(S_OK, m_library.GetClassObject(CLSID_StrovaFile, factory));
    ASSERT_EQ(S_OK, factory->LockServer(FALSE));
    factory.reset();
    EXPECT_EQ(S_OK, m_library.CanUnloadNow());
}

// A minimal controlling object for the aggregation test.
class Outer final : public IUnknown {
public:
    // IUnknown is answered by the outer object itself, and other requests go to the inner one.
    // This makes the pair look like a single object from outside.
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        ++delegatedQueries;
        return inner ? inner->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    // The object lives on the stack, so the count is only watched and never triggers deletion.
    STDMETHOD_(ULONG, Release)() override { return --refs; }

    ULONG refs = 1;
    int delegatedQueries = 0;
    ComPtr<IUnknown> inner;
};

TEST_F(ControlObjectTest, AggregatesUnderAnOuterObject) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, m_library.GetClassObject(CLSID_StrovaFile, factory));
    Outer outer;
    ComPtr<IStrovaFile> refused;
    // An aggregated object may only be created with a request for IUnknown, since the outer object
    // needs the inner one's own, non-delegating IUnknown. A request for another interface must
    // fail.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_PPV_ARGS(refused.put())));
    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_PPV_ARGS(outer.inner.put())));

    ComPtr<IStrovaFile> control;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_PPV_ARGS(control.put())));
    // The inner interfaces answer IUnknown with the outer object.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, control->QueryInterface(IID_PPV_ARGS(identity.put())));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.get());
    // This pointer holds a reference to the outer object, so it is dropped before the count is
    // taken.
    identity.reset();
    const ULONG before = outer.refs;
    control.reset();
    // The control's interface counts on the outer object, so releasing it lowers that count by
    // exactly one.
    EXPECT_EQ(before - 1, outer.refs);
    // The inner object is released while the outer one is still whole, not from the outer object's
    // destructor.
    outer.inner.reset();
}

TEST_F(ControlObjectTest, ErrorInfoOnlyForItsInterface) {
    auto errorInfo = m_library.Create<ISupportErrorInfo>();
    ASSERT_TRUE(errorInfo);
    EXPECT_EQ(S_OK, errorInfo->InterfaceSupportsErrorInfo(IID_IStrovaFile));
    // S_FALSE is a valid no, not a failure: IDispatch is implemented but not listed for error
    // information.
    EXPECT_EQ(S_FALSE, errorInfo->InterfaceSupportsErrorInfo(IID_IDispatch));
}

TEST_F(ControlObjectTest, ObjectSafetyKeepsOneValue) {
    auto safety = m_library.Create<IObjectSafety>();
    ASSERT_TRUE(safety);
    // The odd start value proves that the call writes both results.
    DWORD supported = 99;
    DWORD enabled = 99;
    ASSERT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
    EXPECT_EQ(3u, supported);
    EXPECT_EQ(0u, enabled);

    ASSERT_EQ(S_OK, safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3));
    // One value for the whole object: it shows on every interface.
    ASSERT_EQ(S_OK,
              safety->GetInterfaceSafetyOptions(IID_IPersistStreamInit, &supported, &enabled));
    EXPECT_EQ(3u, enabled);

    // Mask 4 names an unsupported option. Mask 5 combines it with the supported option 1, and the
    // call must still be refused as a whole.
    EXPECT_EQ(E_FAIL, safety->SetInterfaceSafetyOptions(IID_IDispatch, 4, 0));
    EXPECT_EQ(E_FAIL, safety->SetInterfaceSafetyOptions(IID_IDispatch, 5, 0));
    ASSERT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
    EXPECT_EQ(3u, enabled) << "a refused mask changes nothing";

    // The mask chooses which bits change and the last argument gives their new values. From 3,
    // clearing bit 1 leaves 2.
    ASSERT_EQ(S_OK, safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 0));
    ASSERT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
    EXPECT_EQ(2u, enabled) << "mask 1 clears option 1 only";

    // Set back to 99, so that the zeros below show a failing call clears its results.
    supported = 99;
    enabled = 99;
    EXPECT_EQ(E_NOINTERFACE,
              safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &supported, &enabled));
    EXPECT_EQ(0u, supported);
    EXPECT_EQ(0u, enabled);
    EXPECT_EQ(E_NOINTERFACE, safety->SetInterfaceSafetyOptions(IID_IPersistPropertyBag, 1, 1));
    EXPECT_EQ(E_POINTER, safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled));
}

TEST_F(ControlObjectTest, ObjectSettings) {
    auto object = m_library.Create<IOleObject>();
    ASSERT_TRUE(object);
    DWORD status = 0;
    ASSERT_EQ(S_OK, object->GetMiscStatus(DVASPECT_CONTENT, &status));
    EXPECT_EQ(0x20191u, status);
    SIZEL extent{};
    ASSERT_EQ(S_OK, object->GetExtent(DVASPECT_CONTENT, &extent));
    // Extents are in units of 0.01 mm, so 5080 is 50.8 mm or two inches. A new control starts with
    // this size.
    EXPECT_EQ(5080, extent.cx);
    EXPECT_EQ(5080, extent.cy);

    auto pages = object.query<ISpecifyPropertyPages>();
    // Filled with a false count and pointer, so the test notices if GetPages leaves either one
    // untouched.
    CAUUID list{7, reinterpret_cast<GUID*>(1)};
    ASSERT_EQ(S_OK, pages->GetPages(&list));
    EXPECT_EQ(0u, list.cElems);
    EXPECT_EQ(nullptr, list.pElems);

    auto classInfo = object.query<IProvideClassInfo2>();
    ComPtr<ITypeInfo> typeInfo;
    ASSERT_EQ(S_OK, classInfo->GetClassInfo(typeInfo.put()));
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, typeInfo->GetTypeAttr(&attributes));
    EXPECT_TRUE(IsEqualGUID(CLSID_StrovaFile, attributes->guid));
    EXPECT_EQ(TKIND_COCLASS, attributes->typekind);
    // The attributes belong to the type information and have to be given back through it before it
    // is released.
    typeInfo->ReleaseTypeAttr(attributes);
}

// Returns the whole stream from its start, wherever the position was, and leaves the position at
// the end. The name is not requested from Stat, as the caller would have to free it.
std::vector<BYTE> StreamBytes(IStream* stream) {
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    // Shortens the result to what was really read, so a short read shows up as a difference in
    // length.
    bytes.resize(read);
    return bytes;
}

ComPtr<IStream> MemoryStream(const std::vector<BYTE>& bytes) {
    ComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER start{};
    // Writing left the position at the end, and a load from there would find no data.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return stream;
}

TEST_F(ControlObjectTest, StreamHoldsVersionAndExtent) {
    auto object = m_library.Create<IOleObject>();
    ASSERT_TRUE(object);
    // The width needs three bytes, so a wrong byte order or a cut to 16 bits would show in the
    // saved data.
    SIZEL extent{0x12345, 300};
    ASSERT_EQ(S_OK, object->SetExtent(DVASPECT_CONTENT, &extent));
    auto persist = object.query<IPersistStreamInit>();
    EXPECT_EQ(S_OK, persist->IsDirty());

    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.put()));
    // TRUE asks the control to clear its dirty mark once it has saved, which the next check relies
    // on.
    ASSERT_EQ(S_OK, persist->Save(stream.get(), TRUE));
    EXPECT_EQ(S_FALSE, persist->IsDirty());
    // Three values of four bytes each, lowest byte first: the version, then 0x12345 as 45 23 01
    // 00, then 300, which is 0x12c, as 2c 01 00 00.
    const std::vector<BYTE> expected = {0x00, 0x08, 0x00, 0x00, 0x45, 0x23,
                                        0x01, 0x00, 0x2c, 0x01, 0x00, 0x00};
    EXPECT_EQ(expected, StreamBytes(stream.get()));

    // Round trip into a new control.
    auto copy = m_library.Create<IPersistStreamInit>();
    ASSERT_EQ(S_OK, copy->Load(MemoryStream(expected).get()));
    SIZEL loaded{};
    ASSERT_EQ(S_OK, copy.query<IOleObject>()->GetExtent(DVASPECT_CONTENT, &loaded));
    EXPECT_EQ(0x12345, loaded.cx);
    EXPECT_EQ(300, loaded.cy);
}

TEST_F(ControlObjectTest, BadStreamLeavesExtentAlone) {
    // The first stream has a good width but ends before the height, so a control that stored
    // values as it read them would be left half changed. The second is complete, and only its
    // version is one too high.
    const std::vector<std::vector<BYTE>> bad = {
        {0x00, 0x08, 0x00, 0x00, 0x45, 0x23, 0x01, 0x00},                          // "_cy" missing
        {0x01, 0x08, 0x00, 0x00, 0x45, 0x23, 0x01, 0x00, 0x2c, 0x01, 0x00, 0x00},  // newer version
    };
    for (const auto& bytes : bad) {
        // A fresh control for each stream keeps one failed load from affecting the next check.
        auto persist = m_library.Create<IPersistStreamInit>();
        EXPECT_TRUE(FAILED(persist->Load(MemoryStream(bytes).get())));
        SIZEL extent{};
        ASSERT_EQ(S_OK, persist.query<IOleObject>()->GetExtent(DVASPECT_CONTENT, &extent));
        EXPECT_EQ(5080, extent.cx);
        EXPECT_EQ(5080, extent.cy);
    }
}

TEST_F(ControlObjectTest, StorageKeepsContentsStream) {
    auto persist = m_library.Create<IPersistStorage>();
    ASSERT_TRUE(persist);
    ComPtr<IStorage> storage;
    // With no name given, the storage is a temporary file that is deleted on release.
    ASSERT_EQ(S_OK, StgCreateDocfile(
                        nullptr,
                        STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE,
                        0, storage.put()));
    ASSERT_EQ(S_OK, persist->Save(storage.get(), TRUE));
    ComPtr<IStream> contents;
    ASSERT_EQ(S_OK, storage->OpenStream(L"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                        contents.put()));
    // The default extent 5080 is 0x13d8, stored as d8 13 00 00 for both width and height behind
    // the same version as in a plain stream.
    const std::vector<BYTE> expected = {0x00, 0x08, 0x00, 0x00, 0xd8, 0x13,
                                        0x00, 0x00, 0xd8, 0x13, 0x00, 0x00};
    EXPECT_EQ(expected, StreamBytes(contents.get()));
    // The stream was opened for exclusive use, so it has to be closed before Load can open it
    // again.
    contents.reset();

    auto copy = m_library.Create<IPersistStorage>();
    EXPECT_EQ(S_OK, copy->Load(storage.get()));
}

TEST_F(ControlObjectTest, DrawRestoresTheCallersClipRegion) {
    auto view = m_library.Create<IViewObject>();
    ASSERT_TRUE(view);
    UniqueHdc dc(CreateCompatibleDC(nullptr));
    // A new memory DC is monochrome, and so is this bitmap. That is enough, since only the clip
    // region is checked.
    UniqueHbitmap bitmap(CreateCompatibleBitmap(dc.get(), 200, 100));
    SelectedObject selected(dc.get(), bitmap.get());
    UniqueHrgn callerClip(CreateRectRgn(10, 10, 50, 50));
    // The DC takes a copy of the region, so callerClip still owns its handle and deletes it.
    SelectClipRgn(dc.get(), callerClip.get());

    RECTL bounds{0, 0, 200, 100};
    ASSERT_EQ(S_OK, view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.get(), &bounds,
                               nullptr, nullptr, 0));
    RECT box{};
    // Draw got bounds far larger than the caller's region, so a region left over from drawing
    // would change the box from 10 to 50.
    EXPECT_EQ(SIMPLEREGION, GetClipBox(dc.get(), &box));
    EXPECT_EQ(10, box.left);
    EXPECT_EQ(50, box.right);

    // Without a caller's region, none is left behind.
    SelectClipRgn(dc.get(), nullptr);
    ASSERT_EQ(S_OK, view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.get(), &bounds,
                               nullptr, nullptr, 0));
    // GetClipRgn needs an existing region to write to, so an empty one is made first.
    UniqueHrgn after(CreateRectRgn(0, 0, 0, 0));
    // Zero means that the DC has no clip region at all, which is different from having an empty
    // one.
    EXPECT_EQ(0, GetClipRgn(dc.get(), after.get()));

    // An inactive control does not know where to draw by itself.
    EXPECT_EQ(E_INVALIDARG, view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.get(),
                                       nullptr, nullptr, nullptr, 0));
}

}  // namespace
}  // namespace lobrix::test
