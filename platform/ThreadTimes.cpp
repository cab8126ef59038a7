#include "platform/ThreadTimes.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace vokplat {

int CurrentThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

bool ThreadCpuTimes(int threadId, uint64_t& kernel100ns, uint64_t& user100ns) {
    kernel100ns = user100ns = 0;
    if (threadId <= 0) return false;
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", threadId);
    FILE* f = fopen(path, "re");
    if (!f) return false;
    char line[1024];
    size_t n = fread(line, 1, sizeof line - 1, f);
    fclose(f);
    line[n] = 0;
    // The command name is in parentheses and may hold blanks: fields are
    // counted from the last ")". utime and stime are fields 14 and 15.
    const char* p = strrchr(line, ')');
    if (!p) return false;
    unsigned long long utime = 0, stime = 0;
    if (sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return false;
    long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) ticks = 100;
    user100ns = utime * 10000000ull / static_cast<unsigned long long>(ticks);
    kernel100ns = stime * 10000000ull / static_cast<unsigned long long>(ticks);
    return true;
}

}  // namespace vokplat
