// The crash report a game runtime asks for: the shell's crash reporter in
// its mailing mode, with the runtime's log among the report's files. The
// client's application object hands these to the runtime as its
// crash-report hooks.
#pragma once

namespace VokD3D {

class CrashHandler;

// Installs the reporter (mode 0) with the mail settings given; with any of
// them empty no mail is sent. The log path is kept in fixed storage for the
// fault; a longer one than it holds is refused (false, nothing installed).
bool InstallRuntimeCrashReport(const char* logPath, const char* mailServer, const char* mailAddress,
                               const char* subject);
void RemoveRuntimeCrashReport();
// What runs at the fault: adds the kept log to the report; 0.
int RuntimeCrashCallback(CrashHandler* handler);

}  // namespace VokD3D
