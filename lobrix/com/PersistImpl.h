// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "ComPtr.h"
#include "Result.h"

#include <ocidl.h>

#include <cstring>
#include <iterator>

namespace lobrix {

// Persistence of a control's properties as a version word followed by each
// property as a 32-bit little-endian value, in the order of T::kProperties:
//   struct { const wchar_t* name; LONG& (*field)(T&); } kProperties[];
//   static constexpr DWORD kPersistVersion;
template <class T>
class PersistStreamInitImpl : public IPersistStreamInit {
public:
    STDMETHOD(GetClassID)(CLSID* classId) override {
        if (!classId) return E_POINTER;
        *classId = T::ClassId();
        return S_OK;
    }

    // S_OK means dirty and S_FALSE means unchanged; both are success codes, so SUCCEEDED cannot
    // tell them apart.
    STDMETHOD(IsDirty)() override { return Self().m_requiresSave ? S_OK : S_FALSE; }

    STDMETHOD(Load)(IStream* stream) override {
        if (!stream) return E_POINTER;
        DWORD version = 0;
        LOBRIX_RETURN_IF_FAILED(ReadExactly(stream, &version));
        // Older versions are accepted but read with the current layout, so a stream of a lower
        // version must still hold one value for each table entry.
        if (version > T::kPersistVersion) return E_FAIL;

        // Read everything before changing anything, so a short stream leaves
        // the control as it was.
        constexpr std::size_t count = std::size(T::kProperties);
        LONG values[count]{};
        for (std::size_t i = 0; i < count; ++i) {
            LOBRIX_RETURN_IF_FAILED(ReadExactly(stream, &values[i]));
        }
        T& self = Self();
        for (std::size_t i = 0; i < count; ++i) T::kProperties[i].field(self) = values[i];
        self.m_requiresSave = false;
        // The view is notified once, after all the fields have their new values.
        self.FireViewChange();
        return S_OK;
    }

    STDMETHOD(Save)(IStream* stream, BOOL clearDirty) override {
        if (!stream) return E_POINTER;
        T& self = Self();
        // One word for the version plus one per property: three properties give 4 * (1 + 3) = 16
        // bytes, the size GetSizeMax reports as well.
        BYTE bytes[sizeof(DWORD) * (1 + std::size(T::kProperties))];
        StoreLittleEndian(bytes, T::kPersistVersion);
        std::size_t offset = sizeof(DWORD);
        for (const auto& property : T::kProperties) {
            StoreLittleEndian(bytes + offset, static_cast<DWORD>(property.field(self)));
            offset += sizeof(DWORD);
        }
        ULONG written = 0;
        LOBRIX_RETURN_IF_FAILED(stream->Write(bytes, sizeof(bytes), &written));
        // A write can succeed yet store fewer bytes, so the count is checked before the dirty flag
        // is touched.
        if (written != sizeof(bytes)) return STG_E_MEDIUMFULL;
        if (clearDirty) self.m_requiresSave = false;
        return S_OK;
    }

    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override {
        if (!size) return E_POINTER;
        size->QuadPart = sizeof(DWORD) * (1 + std::size(T::kProperties));
        return S_OK;
    }

    STDMETHOD(InitNew)() override {
        // Property values are left as they are; only the dirty flag is reset.
        Self().m_requiresSave = false;
        return S_OK;
    }

protected:
    ~PersistStreamInitImpl() = default;

private:
    T& Self() { return static_cast<T&>(*this); }

    template <class Value>
    static HRESULT ReadExactly(IStream* stream, Value* value) {
        BYTE bytes[sizeof(DWORD)];
        ULONG read = 0;
        LOBRIX_RETURN_IF_FAILED(stream->Read(bytes, sizeof(bytes), &read));
        // Read may report success at the end of the stream with fewer bytes, which would leave
        // part of the buffer unset.
        if (read != sizeof(bytes)) return E_FAIL;
        // Assembling by shifts gives the same value on any byte order: bytes 02 01 00 00 become
        // 0x00000102, or 258.
        DWORD word =
            DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
        // Copies the bit pattern, so a negative LONG saved as a DWORD comes back unchanged. Value
        // must be four bytes wide, as DWORD and LONG are.
        std::memcpy(value, &word, sizeof(word));
        return S_OK;
    }

    static void StoreLittleEndian(BYTE* out, DWORD value) {
        for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
    }
};

// Persistence in a storage: the same bytes as the stream form, kept in the
// storage's stream "Contents".
template <class T>
class PersistStorageImpl : public IPersistStorage {
public:
    STDMETHOD(GetClassID)(CLSID* classId) override { return StreamForm()->GetClassID(classId); }
    STDMETHOD(IsDirty)() override { return StreamForm()->IsDirty(); }
    STDMETHOD(InitNew)(IStorage*) override { return StreamForm()->InitNew(); }

    STDMETHOD(Load)(IStorage* storage) override {
        if (!storage) return E_POINTER;
        ComPtr<IStream> stream;
        // Streams inside a storage must be opened with exclusive sharing.
        LOBRIX_RETURN_IF_FAILED(storage->OpenStream(
            kStreamName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()));
        return StreamForm()->Load(stream.get());
    }

    STDMETHOD(Save)(IStorage* storage, BOOL sameAsLoad) override {
        if (!storage) return E_POINTER;
        ComPtr<IStream> stream;
        // STGM_CREATE replaces an existing stream of that name, so no bytes of an earlier save
        // remain.
        LOBRIX_RETURN_IF_FAILED(storage->CreateStream(
            kStreamName, STGM_WRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, stream.put()));
        // Saving to the storage the control was loaded from clears the dirty flag; saving a copy
        // elsewhere leaves it set.
        return StreamForm()->Save(stream.get(), sameAsLoad);
    }

    STDMETHOD(SaveCompleted)(IStorage*) override { return S_OK; }
    STDMETHOD(HandsOffStorage)() override { return S_OK; }

protected:
    ~PersistStorageImpl() = default;

private:
    static constexpr wchar_t kStreamName[] = L"Contents";

    IPersistStreamInit* StreamForm() {
        // The stream implementation is a sibling base class, so the cast has to go down to T and
        // up again.
        return static_cast<IPersistStreamInit*>(&static_cast<T&>(*this));
    }
};

}  // namespace lobrix
