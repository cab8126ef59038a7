// Per-thread facts the operating system keeps: the kernel's id of a thread
// and the processor time it has used.
#pragma once
#include <cstdint>

namespace vokplat {

// The calling thread's kernel id.
int CurrentThreadId();
// Kernel and user time of a thread of this process, in units of 100 ns.
// False when the thread no longer exists.
bool ThreadCpuTimes(int threadId, uint64_t& kernel100ns, uint64_t& user100ns);

}  // namespace vokplat
