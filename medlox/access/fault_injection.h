// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

// A switch for tests: makes one chosen guarded call on the calling thread
// fail the way it fails for real. The n-th TRY_malloc returns null, as an
// allocation that failed; the n-th guarded FFmpeg call of a kind raises a
// real processor fault inside its guard, just before FFmpeg is entered, so
// the whole recovery runs: the report, the fault code, the fault result and
// whatever the caller abandons. While a ScopedFaultInjection lives on a
// thread, the calls of every kind made on that thread are counted, so a test
// can first learn how many there are. Other threads are not affected.
//
// Nothing here is exported from the shipped library. With no injection on
// the thread, a guarded call pays one thread-local load and one branch.
namespace fault_injection {

enum class Kind : int {
    kOpenInput,
    kFindStreamInfo,
    kFindDecoder,
    kCodecOpen,
    kCodecClose,
    kDecodeAudio,
    kDecodeVideo,
    kReadFrame,
    kSeekFrame,
    kCloseInput,
    kFreePacket,
    kFlushBuffers,
    kMalloc,
    kCount,
    // Not counted and not injectable (GuardedCall, TRY_free).
    kUncounted,
};
constexpr int kKindCount = static_cast<int>(Kind::kCount);

// The guarded call's name: the name its reports print for the calls of
// CFFMPEGWrapper ("CFFMPEGWrapper::TRY_av_read_frame"), else the function
// ("TRY_av_free_packet", "TRY_avcodec_flush_buffers", "TRY_malloc").
const char* KindName(Kind kind);

struct ThreadState {
    uint64_t calls[kKindCount];
    Kind fail_kind;
    uint64_t fail_at;  // the count of fail_kind at which it fails; 0 for none
    uint64_t injected;
    void (*before_failure)(void*);
    void* before_failure_context;
};

// This thread's injection, null when there is none. Read by every guarded
// call, so it lives in the thread's static TLS block, and is __thread so
// that no reader checks for a dynamic initializer first.
extern __thread ThreadState* t_state __attribute__((tls_model("initial-exec")));

// Counts the call and tells whether it must fail.
bool CountCall(ThreadState* state, Kind kind);

// The check on the guarded call's path.
inline bool Due(Kind kind) {
    ThreadState* state = t_state;
    if (__builtin_expect(state == nullptr, 1) || kind == Kind::kUncounted) {
        return false;
    }
    return CountCall(state, kind);
}

// A write to a read-only page: SIGSEGV, reported as an access violation.
[[gnu::noinline]] void RaiseFault();

// Counting, and at most one planned failure, on the calling thread for the
// object's lifetime. Nested ones hide the outer one until they end.
class ScopedFaultInjection {
public:
    ScopedFaultInjection();
    ~ScopedFaultInjection();
    ScopedFaultInjection(const ScopedFaultInjection&) = delete;
    ScopedFaultInjection& operator=(const ScopedFaultInjection&) = delete;

    // The n-th call of `kind` counted from the start (1 is the first) fails;
    // 0 plans no failure.
    void FailAt(Kind kind, uint64_t n);
    // Called on this thread just before the planned failure, with what the
    // failing call is about to work on still in place.
    void BeforeFailure(void (*hook)(void*), void* context);
    // Calls of `kind` made so far on this thread.
    uint64_t Calls(Kind kind) const;
    // Failures made so far (0 or 1).
    uint64_t Injected() const { return state_.injected; }

private:
    ThreadState state_;
    ThreadState* previous_;
};

}  // namespace fault_injection
