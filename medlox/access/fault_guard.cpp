#include "access/fault_guard.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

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

struct sigaction g_previous[kSignalCount];
bool g_handlers_installed = false;

// The alternate stack this thread got from us, taken down at thread exit.
// A thread that already had one (its own, or a sanitizer's) keeps it.
class AltStack {
public:
    AltStack() {
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
            return;
        }
        void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory_ && (current.ss_flags & SS_ONSTACK) == 0) {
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
        case FPE_INTOVF: return kExceptionIntOverflow;
        case FPE_FLTDIV: return kExceptionFltDivideByZero;
        case FPE_FLTOVF: return kExceptionFltOverflow;
        case FPE_FLTUND: return kExceptionFltUnderflow;
        case FPE_FLTRES: return kExceptionFltInexactResult;
        case FPE_FLTINV: return kExceptionFltInvalidOperation;
        case FPE_FLTSUB: return kExceptionArrayBoundsExceeded;
        default: return kExceptionIntDivideByZero;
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
        uintptr_t access = (error_code & 0x10) != 0 || (data_address != 0 && data_address == info->address)
                               ? kAccessExecute
                           : (error_code & 0x2) != 0 ? kAccessWrite
                                                      : kAccessRead;
        info->number_params = 2;
        info->params[0] = access;
        info->params[1] = data_address;
    }
}

// A fault outside any guard goes on as if we were not installed.
void ChainToPrevious(int signal_number, siginfo_t* si, void* uc) {
    int slot = SignalSlot(signal_number);
    const struct sigaction& previous = g_previous[slot];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal_number, si, uc);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal_number);
        return;
    }
    // The default action ends the process. The kernel does not let a
    // processor fault be ignored either, so both end the same way: for a
    // real fault by running the instruction again, for a sent signal now.
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    if (si->si_code <= 0) {
        raise(signal_number);
    }
}

void OnFault(int signal_number, siginfo_t* si, void* uc) {
    GuardFrame* frame = t_armed;
    if (frame == nullptr) {
        ChainToPrevious(signal_number, si, uc);
        return;
    }
    Describe(signal_number, si, static_cast<const ucontext_t*>(uc), &frame->fault);
    // The signal was not blocked (SA_NODEFER) and the mask is otherwise as
    // it was at the fault, so the jump needs no mask restore.
    siglongjmp(frame->env, 1);
}

bool InstallHandlers() {
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action{};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        if (sigaction(kFaultSignals[i], &action, &g_previous[i]) != 0) {
            return false;
        }
        // A sanitizer may keep its own handler and only pretend; read it back.
        struct sigaction installed{};
        if (sigaction(kFaultSignals[i], nullptr, &installed) != 0 || (installed.sa_flags & SA_SIGINFO) == 0 ||
            installed.sa_sigaction != OnFault) {
            return false;
        }
    }
    return true;
}

__attribute__((noinline)) void PrepareThread() {
    static std::once_flag once;
    std::call_once(once, [] { g_handlers_installed = InstallHandlers(); });
    static thread_local AltStack alt_stack;
    (void)alt_stack;
    t_thread_ready = true;
}

}  // namespace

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
