// The crash guard (faults inside a guarded run become an exception report and a
// way back) and reads that cannot fault.
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/win32.h"

namespace {

// ---- Exception guard ----

sigjmp_buf guardJump;
// 1 only while RunGuarded is inside body. FaultHandler clears it before it calls the filter, and a
// fault that finds it 0 goes to the signal's default action.
volatile sig_atomic_t guardActive = 0;
ExceptionFilter guardFilter = nullptr;
const char* guardPlace = nullptr;
constexpr int kGuardSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
// Runs parallel to kGuardSignals: entry i holds the action that was in place for signal i before
// the guard, so RemoveGuard can put it back.
struct sigaction savedActions[sizeof kGuardSignals / sizeof kGuardSignals[0]];
// Allocated by the first InstallGuard and kept for later runs. A fault from an exhausted stack
// leaves no room there for the handler's frame, so the handler needs a stack of its own.
void* altStack = nullptr;
constexpr size_t kAltStackSize = 1 << 18;

// Picks the exception code from the signal and its si_code. The final 0 is not reached for the
// signals in kGuardSignals.
uint32_t ExceptionCodeFor(int sig, const siginfo_t* si, uint64_t sp) {
    switch (sig) {
    case SIGSEGV: {
        uint64_t addr = reinterpret_cast<uint64_t>(si->si_addr);
        // The smaller value is taken from the larger, so the unsigned difference cannot wrap. A
        // fault 4096 bytes below sp counts as a stack overflow, one 1 MiB away as an access
        // violation.
        uint64_t distance = addr > sp ? addr - sp : sp - addr;
        return distance < 65536 ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS:
        return si->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
        return (si->si_code == ILL_PRVOPC || si->si_code == ILL_PRVREG) ? EXCEPTION_PRIV_INSTRUCTION
                                                                         : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
        switch (si->si_code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
        }
    case SIGTRAP:
        return si->si_code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    default: return 0;
    }
}

// The context is zeroed first, so on other processors than x86-64 Rip and Rsp stay 0, and
// FaultHandler takes the address from si_addr instead.
void FillContext(const ucontext_t* uc, CONTEXT* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    ctx->ContextFlags = 0x10000B;  // control, integer and floating-point parts
    ctx->Rax = static_cast<uint64_t>(g[REG_RAX]);
    ctx->Rbx = static_cast<uint64_t>(g[REG_RBX]);
    ctx->Rcx = static_cast<uint64_t>(g[REG_RCX]);
    ctx->Rdx = static_cast<uint64_t>(g[REG_RDX]);
    ctx->Rsi = static_cast<uint64_t>(g[REG_RSI]);
    ctx->Rdi = static_cast<uint64_t>(g[REG_RDI]);
    ctx->Rsp = static_cast<uint64_t>(g[REG_RSP]);
    ctx->Rbp = static_cast<uint64_t>(g[REG_RBP]);
    ctx->Rip = static_cast<uint64_t>(g[REG_RIP]);
    ctx->EFlags = static_cast<uint64_t>(g[REG_EFL]);
    // One register slot packs 16-bit selectors, CS lowest, then GS, then FS: a value of 0x33 gives
    // SegCs 0x33 and leaves the other two 0.
    uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
    ctx->SegCs = csgsfs & 0xFFFF;
    ctx->SegGs = (csgsfs >> 16) & 0xFFFF;
    ctx->SegFs = (csgsfs >> 32) & 0xFFFF;
#else
    (void)uc;
#endif
}

void FaultHandler(int sig, siginfo_t* si, void* ucv) {
    // With no guarded run the default action comes back. A signal that was sent (si_code 0 or
    // less) or a trap would not happen again on return, so it is raised anew; it stays blocked
    // until this handler returns and then takes effect.
    if (!guardActive || !guardFilter) {
        signal(sig, SIG_DFL);
        if (si->si_code <= 0 || sig == SIGTRAP) raise(sig);
        return;  // a hardware fault repeats and ends the process
    }
    guardActive = 0;  // a fault inside the filter ends the process
    CONTEXT ctx;
    FillContext(static_cast<ucontext_t*>(ucv), &ctx);
    EXCEPTION_RECORD rec{ExceptionCodeFor(sig, si, ctx.Rsp), reinterpret_cast<void*>(ctx.Rip)};
    if (!ctx.Rip) rec.ExceptionAddress = si->si_addr;
    EXCEPTION_POINTERS info{&rec, &ctx};
    // The jump leaves the handler and lands in RunGuarded's sigsetjmp with the value 1. Any other
    // answer from the filter falls through to the default action below.
    if (guardFilter(&info, guardPlace) == EXCEPTION_EXECUTE_HANDLER) siglongjmp(guardJump, 1);
    signal(sig, SIG_DFL);
    if (si->si_code <= 0 || sig == SIGTRAP) raise(sig);
}

void InstallGuard() {
    if (!altStack) {
        altStack = std::malloc(kAltStackSize);
        stack_t ss{};
        ss.ss_sp = altStack;
        ss.ss_size = kAltStackSize;
        ss.ss_flags = 0;
        sigaltstack(&ss, nullptr);
    }
    for (size_t i = 0; i < sizeof kGuardSignals / sizeof kGuardSignals[0]; ++i) {
        struct sigaction sa{};
        sa.sa_sigaction = FaultHandler;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        // No further signals are blocked while the handler runs, so a fault of another kind inside
        // the filter enters FaultHandler again and finds guardActive at 0.
        sigemptyset(&sa.sa_mask);
        sigaction(kGuardSignals[i], &sa, &savedActions[i]);
    }
}

// Restores the saved actions but leaves the alternate stack registered for the next run.
void RemoveGuard() {
    for (size_t i = 0; i < sizeof kGuardSignals / sizeof kGuardSignals[0]; ++i)
        sigaction(kGuardSignals[i], &savedActions[i], nullptr);
}

// Read end, then write end; both stay -1 until the first ProbeRead opens them, and later calls use
// the same pair.
int probePipe[2] = {-1, -1};

// A write to a pipe whose reader has gone (the lobby process) fails with an error
// the caller sees, instead of ending the program with a signal.
struct IgnoreBrokenPipes {
    IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }
} ignoreBrokenPipes;

}  // namespace

// Returns false when body ran to its end, true when a fault cut it short and the filter chose to
// go on. The jump back runs no destructors for body's frames, so what they held stays held. There
// is one jump buffer, filter and place for the whole program, so guarded runs must not nest or
// overlap.
bool RunGuarded(void (*body)(void*), void* arg, ExceptionFilter filter, const char* place) {
    guardFilter = filter;
    guardPlace = place;
    InstallGuard();
    // The jump target must be set before guardActive becomes 1. The second argument saves the
    // signal mask: the fault's signal is blocked inside the handler, and without the restore it
    // would stay blocked after the jump.
    if (sigsetjmp(guardJump, 1) != 0) {
        guardActive = 0;
        RemoveGuard();
        return true;
    }
    guardActive = 1;
    body(arg);
    guardActive = 0;
    RemoveGuard();
    return false;
}

// Copies size bytes through a pipe, so a bad address makes a system call fail and raises no
// signal. On false, out may already hold the chunks that came before the bad one.
bool ProbeRead(const void* address, void* out, size_t size) {
    if (probePipe[0] < 0 && ::pipe2(probePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* dst = static_cast<unsigned char*>(out);
    const auto* src = static_cast<const unsigned char*>(address);
    while (size > 0) {
        // Each chunk is read back before the next is written, so the pipe does not fill up: 10000
        // bytes go as 4096, 4096 and 1808. A short write is fine too, as the loop moves on by w.
        size_t chunk = size < 4096 ? size : 4096;
        // The kernel copies from our address space and answers EFAULT instead of faulting.
        long w = ::syscall(SYS_write, probePipe[1], src, chunk);
        if (w <= 0) return false;
        long r = ::syscall(SYS_read, probePipe[0], dst, static_cast<size_t>(w));
        if (r != w) return false;
        src += w;
        dst += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

// Returns 1 for unreadable and 0 for readable. Null is bad even with size 0, while another address
// with size 0 passes untested. The bytes land in a scratch buffer and are dropped: 600 bytes are
// probed as 256, 256 and 88.
int IsBadReadPtr(const void* address, size_t size) {
    if (!address) return 1;
    unsigned char scratch[256];
    const auto* at = static_cast<const unsigned char*>(address);
    while (size > 0) {
        size_t chunk = size < sizeof scratch ? size : sizeof scratch;
        if (!ProbeRead(at, scratch, chunk)) return 1;
        at += chunk;
        size -= chunk;
    }
    return 0;
}
