/*
 * Keeps the runtime's log path in static storage and registers a callback that adds it to the
 * report at the fault; the path must be copied before the handler is installed.
 */
#include "shell/RuntimeCrashReport.h"

#include <cstring>

#include "shell/CrashHandler.h"

namespace VokD3D {

namespace {
// Read inside the signal handler: fixed storage, no allocation.
char g_runtimeLog[CrashHandler::kPathSize] = {};
}  // namespace

bool InstallRuntimeCrashReport(const char* logPath, const char* mailServer, const char* mailAddress,
                               const char* subject) {
    const char* log = logPath ? logPath : "";
    // Equal length is refused too, as the terminating zero needs a place.
    if (std::strlen(log) >= sizeof g_runtimeLog) return false;
    std::strcpy(g_runtimeLog, log);
    const bool mail = mailServer && *mailServer && mailAddress && *mailAddress && subject && *subject;
    InstallCrashHandler(0, RuntimeCrashCallback, mail ? mailServer : "", mail ? mailAddress : "",
                        subject && *subject ? subject : "CrashReport");
    return true;
}

void RemoveRuntimeCrashReport() { UninstallCrashHandler(); }

int RuntimeCrashCallback(CrashHandler* handler) {
    // An empty path, which a null one becomes, adds no file.
    if (handler && g_runtimeLog[0]) handler->AddFile(g_runtimeLog, "虚拟机错误报告");
    return 0;
}

}  // namespace VokD3D
