// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access/fault_guard.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];
// Room for our handler and for a chained handler that reports (a sanitizer's).
constexpr size_t kAltStackSize = 256 * 1024;

// One armed guard on this thread's chain of nested guards.
struct GuardFrame {
    sigjmp_buf env;
    GuardFrame* previous;
    ExceptionInfo fault;
};

// Read by the signal handler, so they must not need a lazy TLS allocation:
// initial-exec puts them in the thread's static block.
__attribute__((tls_model("initial-exec"))) thread_local GuardFrame* t_armed = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local bool t_thread_ready = false;

// The handlers each signal had before ours, oldest first: the one found at
// the first install, then each one found in front of ours at a later check.
// Added to under g_install_mutex, read by the signal handler, never changed
// below `count`.
constexpr int kMaxChained = 8;
struct Chain {
    struct sigaction handlers[kMaxChained];
    std::atomic<int> count{0};
};
Chain g_chains[kSignalCount];
std::mutex g_install_mutex;
std::atomic<bool> g_handlers_installed{false};

// This thread's last fault outside a guard on its way down the chain.
struct HandOn {
    int signal_number;
    int si_code;
    void* data_address;
    uintptr_t instruction;
    uintptr_t frame;  // while a handler runs: the frame that called it; 0 once it returned
    int level;        // the chain entry it was last given to; -1 for none
};
__attribute__((tls_model("initial-exec"))) thread_local HandOn t_hand_on = {0, 0, nullptr,
                                                                            0, 0, -1};

// The alternate stack this thread got from us, taken down at thread exit.
// A thread that already had one (its own, or a sanitizer's) keeps it.
class AltStack {
public:
    AltStack() {
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
            return;
        }
        void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            return;
        }
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = kAltStackSize;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(memory, kAltStackSize);
            return;
        }
        memory_ = memory;
    }
    ~AltStack() {
        if (memory_ == nullptr) {
            return;
        }
        stack_t current{};
        // Only take down the stack if it is still ours and not in use.
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory_ &&
            (current.ss_flags & SS_ONSTACK) == 0) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
            munmap(memory_, kAltStackSize);
        }
    }
    AltStack(const AltStack&) = delete;
    AltStack& operator=(const AltStack&) = delete;

private:
    void* memory_ = nullptr;
};

void OnFault(int signal_number, siginfo_t* si, void* uc);

int SignalSlot(int signal_number) {
    for (int i = 0; i < kSignalCount; ++i) {
        if (kFaultSignals[i] == signal_number) {
            return i;
        }
    }
    return -1;
}

uint32_t WindowsCode(int signal_number, int si_code) {
    switch (signal_number) {
        case SIGFPE:
            switch (si_code) {
                case FPE_INTOVF:
                    return kExceptionIntOverflow;
                case FPE_FLTDIV:
                    return kExceptionFltDivideByZero;
                case FPE_FLTOVF:
                    return kExceptionFltOverflow;
                case FPE_FLTUND:
                    return kExceptionFltUnderflow;
                case FPE_FLTRES:
                    return kExceptionFltInexactResult;
                case FPE_FLTINV:
                    return kExceptionFltInvalidOperation;
                case FPE_FLTSUB:
                    return kExceptionArrayBoundsExceeded;
                default:
                    return kExceptionIntDivideByZero;
            }
        case SIGILL:
            return si_code == ILL_PRVOPC || si_code == ILL_PRVREG ? kExceptionPrivilegedInstruction
                                                                  : kExceptionIllegalInstruction;
        default:
            return kExceptionAccessViolation;
    }
}

void Describe(int signal_number, const siginfo_t* si, const ucontext_t* uc, ExceptionInfo* info) {
    memset(info, 0, sizeof *info);
    info->code = WindowsCode(signal_number, si->si_code);
#if defined(__x86_64__)
    info->address = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    uintptr_t error_code = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_ERR]);
#else
    (void)uc;
    uintptr_t error_code = 0;
#endif
    if (info->code == kExceptionAccessViolation) {
        uintptr_t data_address = reinterpret_cast<uintptr_t>(si->si_addr);
        // Page-fault error code: bit 4 instruction fetch, bit 1 write.
        uintptr_t access =
            (error_code & 0x10) != 0 || (data_address != 0 && data_address == info->address)
                ? kAccessExecute
            : (error_code & 0x2) != 0 ? kAccessWrite
                                      : kAccessRead;
        info->number_params = 2;
        info->params[0] = access;
        info->params[1] = data_address;
    }
}

uintptr_t InstructionOf(const void* uc) {
#if defined(__x86_64__)
    return static_cast<uintptr_t>(static_cast<const ucontext_t*>(uc)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)uc;
    return 0;
#endif
}

bool IsOurs(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == OnFault;
}

bool SameHandler(const struct sigaction& a, const struct sigaction& b) {
    if ((a.sa_flags & SA_SIGINFO) != (b.sa_flags & SA_SIGINFO)) {
        return false;
    }
    return (a.sa_flags & SA_SIGINFO) != 0 ? a.sa_sigaction == b.sa_sigaction
                                          : a.sa_handler == b.sa_handler;
}

bool InChain(const Chain& chain, int count, const struct sigaction& handler) {
    for (int i = 0; i < count; ++i) {
        if (SameHandler(chain.handlers[i], handler)) {
            return true;
        }
    }
    return false;
}

bool SameFault(const HandOn& a, const HandOn& b) {
    return a.signal_number == b.signal_number && a.si_code == b.si_code &&
           a.data_address == b.data_address && a.instruction == b.instruction;
}

// The default action ends the process. The kernel does not let a processor
// fault be ignored either, so both end the same way: for a real fault by
// running the instruction again, for a sent signal now.
void EndWithDefaultAction(int signal_number, const siginfo_t* si) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    if (si->si_code <= 0) {
        raise(signal_number);
    }
}

// A fault outside any guard goes to the newest handler we put ours in front
// of, then on down the chain, as if we were not installed. A handler that
// hands the fault to the one it replaced reaches us again from below its
// own frame: the fault then goes on to the handler before it, never back to
// it. A handler we put ours in front of later that returns without curing
// the fault (as one that puts back the handler it replaced and returns does)
// is taken to pass it on too: the fault, raised again, goes to the one
// before it instead of round in a loop.
void ChainToPrevious(int signal_number, siginfo_t* si, void* uc) {
    const Chain& chain = g_chains[SignalSlot(signal_number)];
    uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    HandOn fault = {signal_number, si->si_code, si->si_addr, InstructionOf(uc), frame, -1};
    const HandOn last = t_hand_on;
    int level = chain.count.load(std::memory_order_acquire) - 1;
    if (last.level >= 0 && SameFault(last, fault)) {
        bool handed_back = last.frame != 0 && frame < last.frame;
        bool raised_again = last.frame == 0 && last.level > 0;
        if (handed_back || raised_again) {
            level = last.level - 1;
        }
    }
    if (level < 0) {
        EndWithDefaultAction(signal_number, si);
        return;
    }
    const struct sigaction& handler = chain.handlers[level];
    bool takes_info = (handler.sa_flags & SA_SIGINFO) != 0;
    if (takes_info ? handler.sa_sigaction == nullptr
                   : handler.sa_handler == SIG_DFL || handler.sa_handler == SIG_IGN) {
        EndWithDefaultAction(signal_number, si);
        return;
    }
    // Called as the kernel would call it: with its mask, and with its own
    // signal blocked unless it asked otherwise.
    sigset_t mask = handler.sa_mask;
    if ((handler.sa_flags & SA_NODEFER) == 0) {
        sigaddset(&mask, signal_number);
    }
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &mask, &before);
    fault.level = level;
    t_hand_on = fault;
    if (takes_info) {
        handler.sa_sigaction(signal_number, si, uc);
    } else {
        handler.sa_handler(signal_number);
    }
    // It returned. Keep the lowest entry the fault got to on its way down.
    if (SameFault(t_hand_on, fault) && t_hand_on.level < fault.level) {
        fault.level = t_hand_on.level;
    }
    fault.frame = 0;
    t_hand_on = fault;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void OnFault(int signal_number, siginfo_t* si, void* uc) {
    GuardFrame* frame = t_armed;
    if (frame == nullptr) {
        ChainToPrevious(signal_number, si, uc);
        return;
    }
    Describe(signal_number, si, static_cast<const ucontext_t*>(uc), &frame->fault);
    // The jump does not restore the signal mask. Delivered to us directly,
    // nothing was blocked (SA_NODEFER); handed on by another handler, the
    // kernel may have blocked the signal for that one, and it would stay
    // blocked. Put back the mask of the moment of the fault.
    pthread_sigmask(SIG_SETMASK, &static_cast<const ucontext_t*>(uc)->uc_sigmask, nullptr);
    siglongjmp(frame->env, 1);
}

// Puts OnFault in front for every fault signal where it is not: at the first
// call, and where a handler installed since has taken its place. What it
// finds there is added to the chain. A handler the chain has no room for is
// left in front.
bool PutHandlersInFront() {
    std::lock_guard<std::mutex> lock(g_install_mutex);
    bool all_in_front = true;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        if (sigaction(kFaultSignals[i], nullptr, &current) != 0) {
            all_in_front = false;
            continue;
        }
        if (IsOurs(current)) {
            continue;
        }
        // The handler found goes into the chain before ours goes in front of
        // it, so that a fault in between has somewhere to go. One already in
        // the chain (put back by its owner) keeps its place.
        Chain& chain = g_chains[i];
        int count = chain.count.load(std::memory_order_relaxed);
        if (!InChain(chain, count, current)) {
            if (count == kMaxChained) {
                all_in_front = false;
                continue;
            }
            chain.handlers[count] = current;
            chain.count.store(count + 1, std::memory_order_release);
        }
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        // A sanitizer may keep its own handler and only pretend; read it back.
        struct sigaction installed {};
        if (sigaction(kFaultSignals[i], &action, nullptr) != 0 ||
            sigaction(kFaultSignals[i], nullptr, &installed) != 0 || !IsOurs(installed)) {
            all_in_front = false;
        }
    }
    g_handlers_installed = all_in_front;
    return all_in_front;
}

__attribute__((noinline)) void PrepareThread() {
    static std::once_flag once;
    std::call_once(once, [] { PutHandlersInFront(); });
    static thread_local AltStack alt_stack;
    (void)alt_stack;
    t_thread_ready = true;
}

}  // namespace

bool ReinstallFaultHandlers() { return PutHandlersInFront(); }

bool FaultGuardAvailable() {
    if (!t_thread_ready) {
        PrepareThread();
    }
    return g_handlers_installed;
}

bool RunGuarded(void (*call)(void*), void* context, ExceptionInfo* info) {
    if (__builtin_expect(!t_thread_ready, 0)) {
        PrepareThread();
    }
    GuardFrame frame;
    frame.previous = t_armed;
    // No mask save: that would be a system call on every guarded call.
    if (sigsetjmp(frame.env, 0) != 0) {
        t_armed = frame.previous;
        if (info != nullptr) {
            *info = frame.fault;
        }
        return false;
    }
    t_armed = &frame;
    call(context);
    t_armed = frame.previous;
    return true;
}
