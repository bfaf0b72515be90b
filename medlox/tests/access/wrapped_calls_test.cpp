// SPDX-License-Identifier: LGPL-2.1-or-later
// The guarded calls whose function cannot be made to fault through its
// arguments: this program is linked with --wrap on avcodec_find_decoder,
// malloc, posix_memalign (large blocks) and free, so that the next call of
// one of them faults on request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "access/ffmpeg_wrapper.h"
#include "access/guarded_heap.h"
#include "access_test_support.h"
#include "faults.h"

namespace {

enum class Wrapped { kNone, kFindDecoder, kMalloc, kAlignedAlloc, kFree };

// Which wrapped function faults at its next call on this thread.
thread_local Wrapped t_fault_next = Wrapped::kNone;

void FaultIfArmed(Wrapped function) {
    if (t_fault_next == function) {
        t_fault_next = Wrapped::kNone;
        faults::WriteReadOnlyPage();
    }
}

}  // namespace

extern "C" {
const AVCodec* __real_avcodec_find_decoder(enum AVCodecID id);
void* __real_malloc(size_t size);
int __real_posix_memalign(void** block, size_t alignment, size_t size);
void __real_free(void* block);

const AVCodec* __wrap_avcodec_find_decoder(enum AVCodecID id) {
    FaultIfArmed(Wrapped::kFindDecoder);
    return __real_avcodec_find_decoder(id);
}

void* __wrap_malloc(size_t size) {
    FaultIfArmed(Wrapped::kMalloc);
    return __real_malloc(size);
}

int __wrap_posix_memalign(void** block, size_t alignment, size_t size) {
    FaultIfArmed(Wrapped::kAlignedAlloc);
    return __real_posix_memalign(block, alignment, size);
}

void __wrap_free(void* block) {
    FaultIfArmed(Wrapped::kFree);
    __real_free(block);
}
}

namespace {

using namespace access_test;

constexpr int kUntouched = 4242;

struct WrappedRow {
    const char* name;  // printed in the report
    int line;          // expected report line; 0: the wrapper's own
    Wrapped function;
    std::function<bool(int* err)> call;  // the one guarded call; true when it gave its fault result
    int code;
};

TEST(WrappedGuardedCalls, FaultInsideEachCallGivesItsResultCodeAndReport) {
    void* block = malloc(16);
    const WrappedRow rows[] = {
        {"CFFMPEGWrapper::TRY_avcodec_find_decoder", 0, Wrapped::kFindDecoder,
         [](int* err) {
             return CFFMPEGWrapper::TRY_avcodec_find_decoder(AV_CODEC_ID_MPEG4, err) == nullptr;
         },
         -9186},
        {"CVDConvert::DoYV12", 31, Wrapped::kMalloc,
         [](int* err) { return TRY_malloc(64, "CVDConvert::DoYV12", 31, err) == nullptr; }, -9192},
        {"CVDConvert::DoRGB32", 459, Wrapped::kAlignedAlloc,
         [](int* err) {
             return TRY_malloc(1920 * 1080 * 4, "CVDConvert::DoRGB32", 459, err) == nullptr;
         },
         -9192},
        {"CMedlox::ReleaseFrame", 47, Wrapped::kFree,
         [block](int* err) {
             TRY_free(block, "CMedlox::ReleaseFrame", 47, err);
             return true;
         },
         -9192},
    };
    for (const WrappedRow& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        int err = kUntouched;
        t_fault_next = row.function;
        EXPECT_TRUE(row.call(&err));
        EXPECT_EQ(t_fault_next, Wrapped::kNone) << "the wrapped function was not called";
        t_fault_next = Wrapped::kNone;
        EXPECT_EQ(err, row.code);

        std::vector<std::string> texts = log.Texts();
        std::string header = std::string("Exception    : Func: ") + row.name + ",Line: ";
        ASSERT_EQ(texts.size(), 7u);
        ASSERT_EQ(texts[0].rfind(header, 0), 0u) << texts[0];
        int line = atoi(texts[0].c_str() + header.size());
        if (row.line != 0) {
            EXPECT_EQ(line, row.line);
        } else {
            EXPECT_GT(line, 0);
        }
        EXPECT_EQ(texts[1], "Code         : 0xC0000005\r\n");
        EXPECT_EQ(texts[4], "NumberParams : 0x00000002\r\n");
        EXPECT_EQ(texts[5], "Params[00]   : 0x00000001\r\n");
    }
    // The faulted free freed nothing: the block is still the caller's.
    free(block);
}

}  // namespace
