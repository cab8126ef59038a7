/*
 * Holds one process-wide hook for pool limit messages, silent until set.
 */
#include "engine/foundation/core/Pool.h"

#include <atomic>

#include "engine/foundation/core/OS.h"

namespace VokD3D {

namespace {
std::atomic<PoolLimitReport> g_report{nullptr};
}  // namespace

void SetPoolLimitReport(PoolLimitReport report) { g_report.store(report); }

void ReportPoolLimit(const char* pool, const char* message) {
    // Loaded once into a local, so a concurrent reset to null cannot fall between test and call.
    if (PoolLimitReport report = g_report.load()) report(pool, message);
}

void ShowPoolLimitInMessageBox(const char* pool, const char* message) { OS_MessageBoxCaption(pool, message); }

}  // namespace VokD3D
