// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access/fault_injection.h"

#include <sys/mman.h>

namespace fault_injection {

// Lets a test count the guarded calls of its thread and make a planned one fail. A
// ScopedFaultInjection publishes its own ThreadState through t_state; Due reads that pointer and
// passes counted kinds to CountCall, whose true result makes the guarded caller run RaiseFault or,
// for TRY_malloc, return null. The state belongs to one thread, while the page RaiseFault writes
// to is shared by the process.
__thread ThreadState* t_state __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

struct Named {
    Kind kind;
    const char* name;
};

constexpr Named kNames[] = {
    {Kind::kOpenInput, "CFFMPEGWrapper::TRY_av_open_input_file"},
    {Kind::kFindStreamInfo, "CFFMPEGWrapper::TRY_av_find_stream_info"},
    {Kind::kFindDecoder, "CFFMPEGWrapper::TRY_avcodec_find_decoder"},
    {Kind::kCodecOpen, "CFFMPEGWrapper::TRY_avcodec_open"},
    {Kind::kCodecClose, "CFFMPEGWrapper::TRY_avcodec_close"},
    {Kind::kDecodeAudio, "CFFMPEGWrapper::TRY_avcodec_decode_audio2"},
    {Kind::kDecodeVideo, "CFFMPEGWrapper::TRY_avcodec_decode_video"},
    {Kind::kReadFrame, "CFFMPEGWrapper::TRY_av_read_frame"},
    {Kind::kSeekFrame, "CFFMPEGWrapper::TRY_av_seek_frame"},
    {Kind::kCloseInput, "CFFMPEGWrapper::TRY_av_close_input_file"},
    {Kind::kFreePacket, "TRY_av_free_packet"},
    {Kind::kFlushBuffers, "TRY_avcodec_flush_buffers"},
    {Kind::kMalloc, "TRY_malloc"},
};

volatile char* ReadOnlyPage() {
    // The initializer runs once, so a failed mmap is remembered as null and not tried again.
    static void* page = [] {
        void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return mapped == MAP_FAILED ? nullptr : mapped;
    }();
    return static_cast<volatile char*>(page);
}

}  // namespace

const char* KindName(Kind kind) {
    for (const Named& named : kNames) {
        if (named.kind == kind) {
            return named.name;
        }
    }
    return "";
}

bool CountCall(ThreadState* state, Kind kind) {
    if (static_cast<int>(kind) < 0 || static_cast<int>(kind) >= kKindCount) {
        return false;
    }
    // Counting comes before the comparison, so the first call is 1 and a fail_at of 0 matches
    // nothing.
    uint64_t count = ++state->calls[static_cast<int>(kind)];
    if (kind != state->fail_kind || count != state->fail_at) {
        return false;
    }
    ++state->injected;
    if (state->before_failure != nullptr) {
        state->before_failure(state->before_failure_context);
    }
    return true;
}

void RaiseFault() {
    volatile char* page = ReadOnlyPage();
    if (page == nullptr) {
        __builtin_trap();  // no page to fault on: an illegal instruction instead
    }
#if defined(__x86_64__)
    // A store the sanitizers do not see: it never happens, so threads that
    // fault at once do not race on the page.
    asm volatile("movb $1, (%0)" : : "r"(page) : "memory");
#else
    *page = 1;
#endif
}

ScopedFaultInjection::ScopedFaultInjection() : state_(), previous_(t_state) {
    // The zeroed state would name kOpenInput; CountCall turns kCount away, so no kind is chosen
    // until FailAt.
    state_.fail_kind = Kind::kCount;
    ReadOnlyPage();  // made now, never while a call is guarded
    t_state = &state_;
}

// Nested scopes must end in reverse order, on the thread that made them, or the wrong state is put
// back.
ScopedFaultInjection::~ScopedFaultInjection() { t_state = previous_; }

void ScopedFaultInjection::FailAt(Kind kind, uint64_t n) {
    state_.fail_kind = kind;
    // Compared by equality with the running count: after three calls, planning 3 does nothing and
    // 4 fails the next one.
    state_.fail_at = n;
}

void ScopedFaultInjection::BeforeFailure(void (*hook)(void*), void* context) {
    state_.before_failure = hook;
    state_.before_failure_context = context;
}

uint64_t ScopedFaultInjection::Calls(Kind kind) const {
    int index = static_cast<int>(kind);
    return index >= 0 && index < kKindCount ? state_.calls[index] : 0;
}

}  // namespace fault_injection
