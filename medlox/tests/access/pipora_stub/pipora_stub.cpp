// SPDX-License-Identifier: LGPL-2.1-or-later
// A stand-in for the stream I/O library, for tests only.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "medlox/stream_io.h"
#include "pipora_control.h"

namespace pipora_stub {
namespace {

// State shared by the manager, its streams and the control functions. Code in this file touches it
// only with the mutex held. The outstanding set holds the streams handed out and not yet released,
// and decides whether a pointer may be deleted.
struct Registry {
    std::mutex mutex;
    std::map<int, StreamSpec> specs;
    std::map<int, LastOpen> last_opens;
    std::set<IIOStream*> outstanding;
    // Streams a faulted call never gave back: kept, never freed.
    std::vector<IIOStream*> abandoned;
    // The outstanding field in here stays 0; GetCounts fills it in from the size of the set.
    Counts counts;
    int create_result = 0;
};

// Built at the first call, which the language makes safe between threads.
Registry& registry() {
    static Registry instance;
    return instance;
}

// Touches a page that cannot be read: a real processor fault.
void Fault() {
    // Mapped once and kept, so that later faults hit the same page.
    static void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
}

// Deleted as themselves only: the interfaces have no virtual destructor.
class Stream final : public IIOStream {
public:
    explicit Stream(int ioid) : ioid_(ioid) {}

    int Open(const char* url, bool live) override {
        // Spec() locks the registry itself, and the mutex is not recursive: it has to be called
        // before the block below takes the lock.
        StreamSpec spec = Spec();
        {
            std::lock_guard<std::mutex> guard(registry().mutex);
            // Counted before a fault or failure is acted out, so opens and last_opens include
            // attempts that did not succeed.
            registry().counts.opens++;
            registry().last_opens[ioid_] = LastOpen{url, live};
        }
        // Raised with the registry unlocked. A fault that never returns here would otherwise leave
        // the mutex held and block every later call.
        if (spec.fault_in_open) {
            Fault();
        }
        if (spec.open_result != 0) {
            return spec.open_result;
        }
        if (spec.serve_opened_file) {
            std::ifstream in(url, std::ios::binary);
            if (!in) {
                return -2;
            }
            std::ostringstream content;
            content << in.rdbuf();
            data_ = content.str();
        } else {
            // The bytes are copied at this moment. A later UpdateStream changes results, delays
            // and fault switches of an open stream, but not the data it serves.
            data_ = spec.data;
        }
        position_ = 0;
        return 0;
    }

    void Close() override {
        StreamSpec spec = Spec();
        // Comes before the count, so a Close that faults does not show up in closes.
        if (spec.fault_in_close) {
            Fault();
        }
        std::lock_guard<std::mutex> guard(registry().mutex);
        registry().counts.closes++;
    }

    int GetSize(int64_t* size) override {
        *size = static_cast<int64_t>(data_.size());
        // The size has been stored by now whatever the result is, even a negative one.
        return Spec().size_result;
    }

    int Read(unsigned char* buffer, int size, int* bytes_read) override {
        StreamSpec spec = Spec();
        if (spec.fault_in_read) {
            Fault();
        }
        if (spec.read_delay_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(spec.read_delay_ms));
        }
        // A failing read leaves the buffer, the byte count and the position as they were.
        if (spec.read_result != 0) {
            return spec.read_result;
        }
        // Cannot wrap: Read and Seek keep the position between 0 and the data size. At the end
        // nothing is left, and the read succeeds with 0 bytes. Six bytes read four at a time give
        // 4, 2 and then 0.
        size_t left = data_.size() - static_cast<size_t>(position_);
        size_t count = std::min(left, static_cast<size_t>(size));
        if (spec.max_read > 0) {
            count = std::min(count, static_cast<size_t>(spec.max_read));
        }
        memcpy(buffer, data_.data() + position_, count);
        position_ += static_cast<int64_t>(count);
        *bytes_read = static_cast<int>(count);
        return 0;
    }

    int Seek(int64_t position, int whence, int64_t* new_position) override {
        StreamSpec spec = Spec();
        if (spec.fault_in_seek) {
            Fault();
        }
        if (spec.seek_result != 0) {
            return spec.seek_result;
        }
        // Any other whence counts from the start. With 10 bytes, -2 from SEEK_END gives 10 - 2 =
        // 8.
        int64_t base = whence == SEEK_CUR   ? position_
                       : whence == SEEK_END ? static_cast<int64_t>(data_.size())
                                            : 0;
        int64_t target = base + position;
        // The position just past the last byte is allowed. A refused target leaves the position
        // and the caller's variable unchanged.
        if (target < 0 || target > static_cast<int64_t>(data_.size())) {
            return -1;
        }
        position_ = target;
        *new_position = target;
        return 0;
    }

    int IsStreamed() override { return Spec().streamed ? 1 : 0; }

    int ioid() const { return ioid_; }

private:
    // Returns a copy, looked up anew at each call, which is how an open stream sees an updated
    // spec. A stream whose identifier is gone after Reset gets the defaults.
    StreamSpec Spec() const {
        std::lock_guard<std::mutex> guard(registry().mutex);
        auto found = registry().specs.find(ioid_);
        return found != registry().specs.end() ? found->second : StreamSpec{};
    }

    int ioid_;
    std::string data_;
    int64_t position_ = 0;
};

// Creates the streams and deletes them on release; callers only borrow them.
class Manager final : public IIOManager {
public:
    IIOStream* GetStream(int ioid) override {
        std::lock_guard<std::mutex> guard(registry().mutex);
        // An unregistered identifier gives null and is not counted in gets.
        if (registry().specs.count(ioid) == 0) {
            return nullptr;
        }
        auto* stream = new Stream(ioid);
        registry().outstanding.insert(stream);
        registry().counts.gets++;
        return stream;
    }

    void ReleaseStream(IIOStream* stream) override {
        std::lock_guard<std::mutex> guard(registry().mutex);
        // The pointer is looked up before it is used, so null, an unknown stream or one already
        // released is only counted and never dereferenced.
        if (registry().outstanding.erase(stream) == 0) {
            registry().counts.bad_releases++;
            return;
        }
        registry().counts.releases++;
        delete static_cast<Stream*>(stream);
    }

    void ReleaseStreamById(int ioid) override {
        std::lock_guard<std::mutex> guard(registry().mutex);
        // With several streams of one identifier out, the first in the set's pointer order goes,
        // which need not be the oldest.
        for (IIOStream* stream : registry().outstanding) {
            if (static_cast<Stream*>(stream)->ioid() == ioid) {
                // Erasing ends the validity of the loop's iterator, so the function has to return
                // without another step.
                registry().outstanding.erase(stream);
                registry().counts.releases_by_id++;
                delete static_cast<Stream*>(stream);
                return;
            }
        }
        registry().counts.bad_releases++;
    }
};

}  // namespace

// Brings the registry back to its starting state between tests. A stream still out moves to the
// abandoned list, so releasing it afterwards counts as a bad release.
void Reset() {
    std::lock_guard<std::mutex> guard(registry().mutex);
    registry().specs.clear();
    registry().last_opens.clear();
    registry().counts = Counts{};
    registry().create_result = 0;
    // Streams still out (after a caught fault) stay alive: nothing may free
    // what a faulted call was using.
    registry().abandoned.insert(registry().abandoned.end(), registry().outstanding.begin(),
                                registry().outstanding.end());
    registry().outstanding.clear();
}

// Replaces an earlier spec of the same identifier; counts and the last open stay.
void AddStream(int ioid, const StreamSpec& spec) {
    std::lock_guard<std::mutex> guard(registry().mutex);
    registry().specs[ioid] = spec;
}

void UpdateStream(int ioid, const StreamSpec& spec) { AddStream(ioid, spec); }

Counts GetCounts() {
    std::lock_guard<std::mutex> guard(registry().mutex);
    Counts counts = registry().counts;
    counts.outstanding = static_cast<int>(registry().outstanding.size());
    return counts;
}

LastOpen GetLastOpen(int ioid) {
    std::lock_guard<std::mutex> guard(registry().mutex);
    // An identifier never opened since the last Reset gives an empty text and live false.
    auto found = registry().last_opens.find(ioid);
    return found != registry().last_opens.end() ? found->second : LastOpen{};
}

void SetCreateResult(int result) {
    std::lock_guard<std::mutex> guard(registry().mutex);
    registry().create_result = result;
}

}  // namespace pipora_stub

// Hands out the same manager each time; the caller must not delete it. On failure the caller's
// pointer is not written.
extern "C" PIPORA_STUB_API int CreateIOManager(IIOManager** manager) {
    static pipora_stub::Manager instance;
    int result;
    {
        std::lock_guard<std::mutex> guard(pipora_stub::registry().mutex);
        result = pipora_stub::registry().create_result;
    }
    if (result != 0) {
        return result;
    }
    *manager = &instance;
    return 0;
}
