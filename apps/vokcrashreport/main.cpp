// The crash report program: started by a crashing client in the silent and
// zip-only modes, it zips the report files and, in the silent mode, mails
// the zip.
#include "shell/CrashHandler.h"

int main(int argc, char** argv) { return VokD3D::RunCrashReportProgram(argc, argv); }
