// A program that crashes on purpose, for the crash-reporting tests: it
// installs the handler with its reports going to a given folder and then
// meets the fault its second argument names. The case "dialog" runs the
// report dialog (mode 0) on the script FOLDER/dialog.script and leaves what
// it showed in FOLDER/dialog.shown.
//
// usage: vok_crash_helper FOLDER CASE [REPORT_PROGRAM [EXTRA_FILE]]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/CrashHandler.h"

// The recursion without end is the point of one case.
#pragma GCC diagnostic ignored "-Winfinite-recursion"

using namespace VokD3D;

namespace {

volatile int g_zero = 0;
volatile int* volatile g_null = nullptr;
const char* g_extraFile = nullptr;

__attribute__((noinline, no_sanitize("address", "undefined"))) void CrashWriteNull() { *g_null = 1; }

__attribute__((noinline, no_sanitize("address", "undefined"))) int CrashReadNull() { return *g_null; }

__attribute__((noinline, no_sanitize("undefined"))) int CrashDivide(int a) { return a / g_zero; }

__attribute__((noinline)) int CrashRecurse(int depth) {
    volatile char pad[512];
    pad[depth % 512] = static_cast<char>(depth);
    return CrashRecurse(depth + 1) + pad[(depth + 1) % 512];
}

__attribute__((noinline)) void CrashBreakpoint() { __asm__ volatile("int3"); }

int AddExtra(CrashHandler* h) {
    if (g_extraFile) h->AddFile(g_extraFile, "Program Log");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string which = argv[2];
    int mode = which == "zip" ? 2 : which == "dialog" ? 0 : 3;
    if (argc > 4) g_extraFile = argv[4];
    InstallCrashHandler(mode, &AddExtra, "", "", "");
    CrashHandler* h = GetCrashHandler();
    h->SetReportFolder(argv[1]);
    if (argc > 3) h->SetReportProgram(argv[3]);
    const std::string folder = argv[1];
    if (which == "dialog") {
        h->SetReportScript((folder + "/dialog.script").c_str(), (folder + "/dialog.shown").c_str());
        h->AddRegistryKey("HKCU\\Software\\VOK Game Studio\\game", (folder + "/settings.ini").c_str(), "Settings");
    }
    std::fflush(stdout);
    if (which == "null_write" || which == "zip" || which == "dialog") CrashWriteNull();
    else if (which == "null_read") std::printf("%d\n", CrashReadNull());
    else if (which == "divide") std::printf("%d\n", CrashDivide(7));
    else if (which == "abort") std::abort();
    else if (which == "recurse") std::printf("%d\n", CrashRecurse(0));
    else if (which == "breakpoint") CrashBreakpoint();
    else if (which == "twice") {
        // A report asked for without a fault runs; the fault after it finds
        // the once flag cleared and writes nothing.
        int first = h->OnException(nullptr, "main");
        std::printf("first=%d\n", first);
        std::fflush(stdout);
        std::remove(h->LogPath());
        std::remove(h->DumpPath());
        CrashWriteNull();
    } else if (which == "uninstalled") {
        UninstallCrashHandler();
        CrashWriteNull();
    }
    return 0;
}
