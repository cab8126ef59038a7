// What crash reporting needs of the operating system: handlers for the fault
// signals on an alternate stack (a stack overflow still reports), the fault
// and its registers, and file and memory calls that are safe inside a
// signal handler (no allocation, no locks, no buffered output).
#pragma once
#include <cstddef>
#include <cstdint>

namespace vokplat {

// x86-64 registers in the kernel's signal-context order.
enum FaultRegister {
    FREG_R8,
    FREG_R9,
    FREG_R10,
    FREG_R11,
    FREG_R12,
    FREG_R13,
    FREG_R14,
    FREG_R15,
    FREG_RDI,
    FREG_RSI,
    FREG_RBP,
    FREG_RBX,
    FREG_RDX,
    FREG_RAX,
    FREG_RCX,
    FREG_RSP,
    FREG_RIP,
    FREG_EFL,
    FREG_CSGSFS,
    FREG_ERR,
    FREG_TRAPNO,
    FREG_OLDMASK,
    FREG_CR2,
    FAULT_REGISTER_COUNT
};

struct FaultInfo {
    int signal = 0;
    int code = 0;          // the signal's si_code
    uint64_t address = 0;  // the faulting address (si_addr)
    bool hasContext = false;
    bool userSent = false;  // sent by kill or raise, not by the processor
    uint64_t regs[FAULT_REGISTER_COUNT] = {};
    int pid = 0;
    int tid = 0;
};

// Names of the signal numbers and si_code values the report needs.
enum {
    FAULT_SIGSEGV = 11,
    FAULT_SIGBUS = 7,
    FAULT_SIGFPE = 8,
    FAULT_SIGILL = 4,
    FAULT_SIGABRT = 6,
    FAULT_SIGTRAP = 5,
};
bool IsIntegerDivideByZero(const FaultInfo& info);
bool IsFloatFault(const FaultInfo& info, int* kind);  // kind: 1 div, 2 overflow, 3 underflow, 4 inexact, 5 invalid

using FaultHandler = void (*)(const FaultInfo& info);

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an
// alternate stack of the calling thread, keeping the previous actions.
// Breakpoint traps (SIGTRAP) are left to their own handling. After the
// handler returns, the signal is raised again with its default action, so
// the process ends as it would have without a report.
bool InstallFaultHandlers(FaultHandler handler);
// Restores the previous actions.
void UninstallFaultHandlers();

// The calling thread's registers, for a report asked for without a fault.
void CaptureContext(FaultInfo& info);

// ---- calls safe inside a signal handler ----------------------------------
// A new file, readable and writable by this user only: an existing file of
// that name is removed first, and a link is not followed. -1 on failure.
int SafeCreatePrivateFile(const char* path);
bool SafeWrite(int fd, const void* data, size_t size);
void SafeClose(int fd);
// Reads up to capacity bytes of a file; the count read, or -1.
long SafeReadFile(const char* path, char* buffer, size_t capacity);
bool SafeFileReadable(const char* path);
bool SafeFileStat(const char* path, int64_t& size, int64_t& modified);
int64_t SafeTimeNow();
int SafeProcessId();
int SafeThreadId();
// Starts a program with an argument vector (no shell) from inside a signal
// handler; it runs on after this process ends. The child's pid or -1.
int SafeSpawn(const char* path, char* const argv[]);

// ---- facts gathered at install time (not safe in a handler) --------------
struct ProcessFacts {
    char executable[1024];  // the program's path, or "Unknown"
    char user[128];         // the user name, or "Unknown"
    char system[256];       // kernel name and release
    char release[128];
    int processors;
    long utcOffsetSeconds;  // local time minus UTC now
};
void GatherProcessFacts(ProcessFacts& facts);

}  // namespace vokplat
