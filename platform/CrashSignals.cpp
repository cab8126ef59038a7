/*
 * Turns a fault signal into a FaultInfo, hands it to the one installed handler, then lets the
 * default action take over. InstallFaultHandlers prepares the alternate stack, the handler pointer
 * and the saved actions that OnSignal and UninstallFaultHandlers rely on; these are plain globals
 * without a lock, so installing and uninstalling must not overlap. The Safe calls are thin
 * wrappers over system calls, meant for the handler, while GatherProcessFacts does lookups that
 * may allocate or lock and so has to run beforehand.
 */
#include "platform/CrashSignals.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/KeyboardLayout.h"

extern char** environ;

namespace vokplat {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
// Room for the handler's own frames and the report's buffers on stack.
constexpr size_t kAltStackSize = 256 * 1024;

FaultHandler g_handler = nullptr;
// Entry i holds the action that kSignals[i] had before installation, so both arrays must keep the
// same order.
struct sigaction g_previous[kSignalCount];
bool g_installed = false;
void* g_altStack = nullptr;

void FillContext(FaultInfo& info, const ucontext_t* uc) {
    // This compares only the number of registers, 23 on x86-64; the order of FaultRegister has to
    // be kept by hand, as the loop copies by index.
    static_assert(NGREG == FAULT_REGISTER_COUNT, "register order follows the kernel's");
    for (int i = 0; i < FAULT_REGISTER_COUNT; ++i) info.regs[i] = static_cast<uint64_t>(uc->uc_mcontext.gregs[i]);
    info.hasContext = true;
}

void OnSignal(int sig, siginfo_t* si, void* context) {
    // The calls below may change errno, which the interrupted code could still be about to read.
    int saved = errno;
    FaultInfo info;
    info.signal = sig;
    info.code = si ? si->si_code : 0;
    info.address = si ? reinterpret_cast<uint64_t>(si->si_addr) : 0;
    // Linux gives codes of zero or less to signals sent by kill, tgkill or raise, and positive
    // ones to those the kernel raises for a fault.
    info.userSent = si && si->si_code <= 0;
    info.pid = static_cast<int>(getpid());
    info.tid = static_cast<int>(syscall(SYS_gettid));
    if (context) FillContext(info, static_cast<const ucontext_t*>(context));
    if (g_handler) g_handler(info);
    // The game's keyboard layout must not outlive it on the display.
    RestorePlayerKeyboardLayoutAfterFault();
    // Pass the signal on to its default action: a fault from an instruction
    // repeats when the handler returns, a raised one is delivered again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    errno = saved;
    // The signal is blocked while its handler runs, so the raised one stays pending and is
    // delivered, with the default action, once this function returns.
    if (info.userSent || sig == SIGABRT) raise(sig);
}

}  // namespace

bool IsIntegerDivideByZero(const FaultInfo& info) {
    return info.signal == SIGFPE && !info.userSent && info.code == FPE_INTDIV;
}

// Only a processor fault counts, since a sent SIGFPE has no arithmetic cause. When the answer is
// false, kind is left untouched.
bool IsFloatFault(const FaultInfo& info, int* kind) {
    if (info.signal != SIGFPE || info.userSent) return false;
    int k = 0;
    switch (info.code) {
    case FPE_FLTDIV: k = 1; break;
    case FPE_FLTOVF: k = 2; break;
    case FPE_FLTUND: k = 3; break;
    case FPE_FLTRES: k = 4; break;
    case FPE_FLTINV: k = 5; break;
    default: return false;
    }
    if (kind) *kind = k;
    return true;
}

bool InstallFaultHandlers(FaultHandler handler) {
    // Installing twice without this would save OnSignal itself as the previous action, and the
    // original actions would be lost.
    if (g_installed) UninstallFaultHandlers();
    // The stack is mapped once and kept through uninstalling, so a later install uses it again.
    if (!g_altStack) {
        void* p = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        g_altStack = p;
    }
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = kAltStackSize;
    ss.ss_flags = 0;
    if (sigaltstack(&ss, nullptr) != 0) return false;
    // Set before the first sigaction, so a fault during the loop below already finds its handler.
    g_handler = handler;
    struct sigaction sa {};
    sa.sa_sigaction = OnSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // All the listed signals are blocked while one is handled, so they do not nest. A processor
    // fault inside the handler then ends the process at once, because the kernel does not hold
    // back a blocked fault.
    for (int i = 0; i < kSignalCount; ++i) sigaddset(&sa.sa_mask, kSignals[i]);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
    g_installed = true;
    return true;
}

void UninstallFaultHandlers() {
    if (!g_installed) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_handler = nullptr;
    g_installed = false;
}

// Signal, code and address stay as the caller set them. The instruction pointer recorded lies
// inside this function, so a stack walk starts one frame below the caller.
void CaptureContext(FaultInfo& info) {
    ucontext_t uc;
    if (getcontext(&uc) == 0) FillContext(info, &uc);
    info.pid = static_cast<int>(getpid());
    info.tid = static_cast<int>(syscall(SYS_gettid));
}

int SafeCreatePrivateFile(const char* path) {
    if (!path || !*path) return -1;
    // The result is not needed: a missing file is fine, and if an old one could not be removed,
    // O_EXCL makes the open fail.
    unlink(path);
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool SafeWrite(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    // write may take only part of the data, so the loop goes on from where it stopped; a size of 0
    // succeeds without a call.
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void SafeClose(int fd) {
    if (fd >= 0) close(fd);
}

// No terminating zero is added; a caller wanting text must leave room for one. A count equal to
// capacity may mean that the file goes on.
long SafeReadFile(const char* path, char* buffer, size_t capacity) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t total = 0;
    while (total < capacity) {
        ssize_t n = read(fd, buffer + total, capacity - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<size_t>(n);
    }
    close(fd);
    return static_cast<long>(total);
}

bool SafeFileReadable(const char* path) {
    if (!path || !*path) return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular;
}

bool SafeFileStat(const char* path, int64_t& size, int64_t& modified) {
    struct stat st {};
    if (!path || stat(path, &st) != 0) return false;
    size = static_cast<int64_t>(st.st_size);
    modified = static_cast<int64_t>(st.st_mtime);
    return true;
}

int64_t SafeTimeNow() { return static_cast<int64_t>(time(nullptr)); }
int SafeProcessId() { return static_cast<int>(getpid()); }
int SafeThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

int SafeSpawn(const char* path, char* const argv[]) {
    // The raw system call: the library's fork runs handlers that may take
    // locks the crashed thread holds.
    long pid = syscall(SYS_fork);
    if (pid < 0) return -1;
    if (pid == 0) {
        // Detach from the crashing process's session so it outlives it.
        setsid();
        execve(path, argv, environ);
        // Reached only when execve fails. _exit skips the exit handlers and buffer flushing
        // inherited from the parent, which still sees a valid pid.
        _exit(127);
    }
    return static_cast<int>(pid);
}

void GatherProcessFacts(ProcessFacts& facts) {
    // The zeroed bytes also end the strings: each copy below stops at least one byte short of its
    // field, and readlink adds no terminator itself.
    memset(&facts, 0, sizeof facts);
    ssize_t n = readlink("/proc/self/exe", facts.executable, sizeof facts.executable - 1);
    if (n <= 0) strcpy(facts.executable, "Unknown");
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
        strncpy(facts.user, found->pw_name, sizeof facts.user - 1);
    else strcpy(facts.user, "Unknown");
    struct utsname u {};
    if (uname(&u) == 0) {
        strncpy(facts.system, u.sysname, sizeof facts.system - 1);
        strncpy(facts.release, u.release, sizeof facts.release - 1);
    }
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    facts.processors = cpus > 0 ? static_cast<int>(cpus) : 1;
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    facts.utcOffsetSeconds = local.tm_gmtoff;
}

}  // namespace vokplat
